#pragma once
// Building blocks of the demodulator, exposed for tests and benchmarks.
#include <cstdint>

class IcaoFilter;

namespace demod {

// Samples a start position may read beyond itself (slicing of 112 bits at the
// latest alignment reads up to m[j+289]).
constexpr int kLookAhead = 290;

// Bit decision for a bit starting at sample p plus phase/5 of a sample:
// 1 when the returned value is above 0.
int32_t sliceValue(const uint16_t* m, int p, int phase);

// The preamble test at position j: 0 when there is none, else the pattern
// number 1..5 that matched and passed the acceptance test.
int preambleAt(const uint16_t* m, int j);

// Slices one candidate for alignment t (4..8) at position j into out[0..14)
// (bytes beyond the candidate are zero). Returns the number of bytes sliced
// (14, 7 or 1, set by the downlink format of the first byte).
int sliceCandidate(const uint16_t* m, int j, int t, uint8_t* out);

// Slices alignments t = 4..8 at position j and scores each; the first of
// the best scores wins. Returns the winning t with its bytes in out[0..14)
// and its score in *score, or -1 (with *score) when the best is negative.
int bestCandidate(const uint16_t* m, int j, uint8_t* out, int* score, const IcaoFilter& filter);

// Bytes a candidate is sliced to for a given first byte.
int candidateBytes(uint8_t firstByte);

// Sets bit i of *out for every position base+i (i < 64) whose adjacent
// comparisons match one of the preamble shapes (before the level checks).
// Reads m[base .. base+129].
uint64_t preambleShapeMask(const uint16_t* m, int base);

} // namespace demod
