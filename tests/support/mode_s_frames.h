#pragma once
// Builds Mode S frames for tests: fields by bit number, then the parity.
#include "modes/crc.h"

#include <array>
#include <cstdint>
#include <string>

using Frame = std::array<uint8_t, 14>;

// Sets bits first..last (1-based, from the most significant bit of byte 0).
inline void setFrameBits(Frame& f, int first, int last, uint32_t value)
{
    for (int b = last; b >= first; --b, value >>= 1) {
        const int byte = (b - 1) / 8;
        const uint8_t mask = uint8_t(0x80 >> ((b - 1) % 8));
        if (value & 1)
            f[byte] |= mask;
        else
            f[byte] &= uint8_t(~mask);
    }
}

// ME / MB bits are numbered from frame bit 33.
inline void setMeBits(Frame& f, int first, int last, uint32_t value)
{
    setFrameBits(f, 32 + first, 32 + last, value);
}

inline int frameLength(const Frame& f) { return (f[0] & 0x80) ? 112 : 56; }

// Writes the parity field so that the residual becomes `overlay` (0 for a
// clean frame, the address for an address/parity reply).
inline void setParity(Frame& f, uint32_t overlay = 0)
{
    crcSetParity(f.data(), frameLength(f), overlay);
}

// "8D4840D6..." (14 or 28 hex digits) into a zero-padded frame.
inline Frame frameFromHex(const std::string& hex)
{
    Frame f{};
    for (size_t i = 0; i + 1 < hex.size() && i / 2 < f.size(); i += 2)
        f[i / 2] = uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16));
    return f;
}

// A DF 17 (or DF 18 with control field `cf`) frame with the given address,
// ME type code and a clean parity; the caller fills the rest of the ME first
// through `fill` and the parity is computed afterwards.
template <typename Fill>
Frame extendedSquitter(uint32_t address, int type, Fill fill, int df = 17, int cf = 5)
{
    Frame f{};
    setFrameBits(f, 1, 5, uint32_t(df));
    setFrameBits(f, 6, 8, uint32_t(df == 17 ? 5 : cf));
    setFrameBits(f, 9, 32, address);
    setMeBits(f, 1, 5, uint32_t(type));
    fill(f);
    setParity(f);
    return f;
}

// A 56-bit (DF < 16) or 112-bit address/parity reply: `fields` fills bits 6..,
// then the address is overlaid on the parity.
template <typename Fill>
Frame addressParityReply(int df, uint32_t address, Fill fill)
{
    Frame f{};
    setFrameBits(f, 1, 5, uint32_t(df));
    fill(f);
    setParity(f, address);
    return f;
}

// A DF 11 all-call reply with interrogator code `iid`.
inline Frame allCallReply(uint32_t address, uint32_t iid = 0)
{
    Frame f{};
    setFrameBits(f, 1, 5, 11);
    setFrameBits(f, 6, 8, 5);
    setFrameBits(f, 9, 32, address);
    setParity(f, iid);
    return f;
}
