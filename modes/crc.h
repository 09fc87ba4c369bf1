#pragma once
#include <array>
#include <cstdint>

// Remainders of each byte value under the 25-bit parity generator 0x1FFF409,
// built by the compiler.
constexpr std::array<uint32_t, 256> makeCrcByteTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 16;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x800000) ? (c << 1) ^ 0xFFF409 : c << 1;
        table[i] = c & 0xFFFFFF;
    }
    return table;
}
inline constexpr std::array<uint32_t, 256> crcByteTable = makeCrcByteTable();

// CRC over the data bits of a frame of `bits` bits (56 or 112) XOR its own
// last 24 bits.
uint32_t crcResidual(const uint8_t* frame, int bits);

// Writes the frame's last 24 bits so that its residual becomes `overlay`
// (0 for a clean frame, the address for an address/parity reply).
void crcSetParity(uint8_t* frame, int bits, uint32_t overlay);
