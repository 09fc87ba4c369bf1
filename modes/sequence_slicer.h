#pragma once
// The sensitive path's bit decisions for one alignment of a candidate
// reply: plain, bit by bit (the first pass), and as a sequence, each bit
// with its confidence (the second pass, for weak replies).
#include <cstdint>

namespace sensitive {

// One alignment sliced to all 112 bits, with each bit's confidence (set by
// the sequence decision only).
struct Sliced {
    uint8_t frame[14];
    float confidence[112];
    int64_t strength; // sum of the plain decisions' confidences over the first 56 bits
};

// Slices alignment t at j bit by bit (the first pass); false (early) when
// the first five bits are no near DF 11/17/18, or when the first ten or
// fifteen bits' mean confidence is not above `quiet16` / 16: noise, not a
// reply (noise mostly fails at ten bits already; a reply's bits vary more
// over ten, hence the lower bar there).
bool slicePlain(const uint16_t* m, int j, int t, int64_t quiet16, Sliced& s);

// The first 56 bits' strength (sum of the plain decisions' confidences)
// of alignment t at j.
int64_t strength56(const uint16_t* m, int j, int t);

// The second pass: the bits again, decided as a sequence. At 1.2 samples
// per chip a sample often holds the end of one bit's chip and the start of
// the next bit's, so a lone decision reads its neighbour's pulse as noise.
// Each sample's expected magnitude follows from the bit before and the bit
// itself (a pulse of amplitude `pulse` over noise of mean `floor`); the
// sequence closest to the samples wins (Viterbi over two states), and each
// bit's confidence is how much worse its flip would fit. Bit k starts at
// demod::bitFifths(t, k) after j; its samples are those that end inside it.
void sliceSequence(const uint16_t* m, int j, int t, float floor, Sliced& s);

} // namespace sensitive
