#pragma once
// Parity correction of the sensitive path: single-bit syndrome tables and
// the search for the few flips that make a pure-parity frame pass (DF 17/18,
// or DF 11 with interrogator code 0), where nothing but the parity vouches
// for the bits.
#include <cstdint>

namespace sensitive {

// Bits 0..bits-1 (from the first bit of the frame) whose flip gives the
// residual `syndrome`, or -1: the single-bit syndrome tables of 56 and 112
// bit frames.
int bitForSyndrome(uint32_t syndrome, int bits);
// The residual a flip of bit `bit` adds to a frame of `bits` bits.
uint32_t syndromeOfBit(int bit, int bits);

inline void flipBit(uint8_t* frame, int bit) { frame[bit / 8] ^= uint8_t(0x80 >> (bit % 8)); }

inline bool pureParityLong(const uint8_t* frame)
{
    const int df = frame[0] >> 3;
    return df == 17 || df == 18;
}

inline bool pureParityShort(const uint8_t* frame) { return (frame[0] >> 3) == 11; }

// What a correction found no flips for.
constexpr int kUncorrectable = -1;

// How far a correction may go: one wrong bit by the syndrome, or up to
// three, the second and third among the least confident bits (which needs
// each bit's confidence).
enum class FlipReach { OneBit, UpToThree };

// The fewest flips (0 to 3, as `reach` allows) that give a frame of 14
// bytes a pure-parity frame with a zero residual, applied to it (a short
// one has bytes 7..13 cleared); kUncorrectable, the frame as it was, when
// there are none. `confidence` holds the 112 bits' confidences (read only
// for UpToThree).
int correctPureParity(uint8_t* frame, const float* confidence, FlipReach reach);

// Whether a DF 17/18 or DF 11 (interrogator code 0) frame passes as it is;
// a short one that does has bytes 7..13 cleared.
bool cleanPureParity(uint8_t* frame);

// A long frame that failed parity read again as from `address`: its
// address bits (frame bits 8..31) set to it, then one wrong bit elsewhere by
// the syndrome, or two or three among the least confident. With the bits'
// `confidence` known, up to three address bits may differ, each among the
// least confident; without (nullptr), none. The frame in `out`; the bits
// changed in all, or kUncorrectable.
int aidedCorrection(const uint8_t* frame, const float* confidence, uint32_t address, uint8_t* out);

} // namespace sensitive
