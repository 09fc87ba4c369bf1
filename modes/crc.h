#pragma once
#include <cstdint>

extern uint32_t crcByteTable[256];

// Builds crcByteTable (generator 0xFFF409).
void crcInitTables();

// CRC over the data bits of a frame of `bits` bits (56 or 112) XOR its own
// last 24 bits.
uint32_t crcResidual(const uint8_t* frame, int bits);

// Writes the frame's last 24 bits so that its residual becomes `overlay`
// (0 for a clean frame, the address for an address/parity reply).
void crcSetParity(uint8_t* frame, int bits, uint32_t overlay);
