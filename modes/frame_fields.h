#pragma once
#include <cstdint>

// Bits first..last (1-based, from the most significant bit of byte 0) of a
// frame. Callers pass spans of at most five bytes, mostly constant, which
// the compiler unrolls.
inline uint32_t frameField(const uint8_t* d, int first, int last)
{
    const int firstByte = (first - 1) >> 3;
    const int lastByte = (last - 1) >> 3;
    uint64_t v = 0;
    for (int i = firstByte; i <= lastByte; ++i)
        v = (v << 8) | d[i];
    v >>= 7 - ((last - 1) & 7);
    return uint32_t(v & ((uint64_t(1) << (last - first + 1)) - 1));
}
