/*
 * Computes a frame's parity residual and rewrites its parity so that the residual becomes a chosen
 * overlay.
 */
#include "modes/crc.h"

uint32_t crcResidual(const uint8_t* frame, int bits)
{
    const int n = bits / 8;
    uint32_t rem = 0;
    for (int i = 0; i < n - 3; ++i)
        rem = ((rem << 8) ^ crcByteTable[frame[i] ^ (rem >> 16)]) & 0xFFFFFF;
    const uint32_t parity = (uint32_t(frame[n - 3]) << 16) | (uint32_t(frame[n - 2]) << 8) | frame[n - 1];
    return parity ^ rem;
}

void crcSetParity(uint8_t* frame, int bits, uint32_t overlay)
{
    const int n = bits / 8;
    // With the parity zeroed, the residual is the bare CRC, so XOR with the overlay gives the
    // needed parity.
    frame[n - 3] = frame[n - 2] = frame[n - 1] = 0;
    const uint32_t parity = crcResidual(frame, bits) ^ overlay;
    frame[n - 3] = static_cast<uint8_t>(parity >> 16);
    frame[n - 2] = static_cast<uint8_t>(parity >> 8);
    frame[n - 1] = static_cast<uint8_t>(parity);
}
