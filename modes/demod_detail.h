#pragma once
// Building blocks of the demodulators, exposed for tests and benchmarks and
// shared by the default and the sensitive path.
#include <cstdint>

class DiagnosticLog;
class IcaoFilter;
class ModesMessageSink;
struct ModesMessage;

namespace demod {

// Reply timing in fifths of a sample (at 2.4 MHz a 0.5 us chip is six):
// alignment t puts the first preamble pulse t - 1 fifths after the position;
// the data begin 8 us (96 fifths) after that pulse, a bit every 1 us (12).
constexpr int pulseFifths(int t) { return t - 1; }
constexpr int bitFifths(int t, int k) { return pulseFifths(t) + 96 + 12 * k; }

// Where bit k of alignment t starts: `sample` samples after the position,
// `phase` fifths into that sample.
struct BitStart {
    int sample;
    int phase;
};
constexpr BitStart bitStart(int t, int k) { return {bitFifths(t, k) / 5, bitFifths(t, k) % 5}; }

// Bits of a reply whose first byte is `firstByte` (the long formats set its top bit).
constexpr int replyBits(uint8_t firstByte) { return (firstByte & 0x80) ? 112 : 56; }
// The position after a reply of `bits` bits found at j: where scanning goes on.
constexpr int afterReply(int j, int bits) { return j + bits * 12 / 5 + 1; }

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

// Bit i of lt: m[i] < m[i+1]; of gt: m[i] > m[i+1]; for i = 0..63. Reads m[0..65).
void compareWord(const uint16_t* m, uint64_t& lt, uint64_t& gt);
// Positions i of a word whose neighbour comparisons (from the word and the
// one after it) fit one of the preamble shapes.
uint64_t shapeMask(uint64_t lt0, uint64_t gt0, uint64_t lt1, uint64_t gt1);

// Writes a position's best candidate to the diagnostic log: its score (or,
// from the sensitive path, -3 less the bits it corrected) and its bits.
void logCandidate(DiagnosticLog& log, int score, const uint8_t* frame);

// Decodes `frame` (14 bytes) of a reply found at position j (its preamble at
// m + j) into *mm and, when the decoder accepts it, hands it to `sink` with
// where it was found and its signal level; `corrected` is the count of bits
// flipped to make its parity pass (logged when not 0). Whether it was delivered.
bool decodeAndDeliver(const uint8_t* frame, const uint16_t* m, int j, int corrected, IcaoFilter& filter,
                      ModesMessageSink& sink, DiagnosticLog& log, ModesMessage& mm);

// Walks positions 0 .. length-1 word by word: `screen(base, shape)` turns
// the shape mask of the word at `base` into the positions to try, and
// `tryAt(base, i)` tests position base+i, returning the position after a
// decoded reply (positions before it are skipped) or -1. The comparisons of
// a word read at most 129 samples past its first position, inside the
// look-ahead that follows position length - 1.
template <class Screen, class Try>
inline void scanPositions(const uint16_t* m, int length, Screen&& screen, Try&& tryAt)
{
    int next = 0;
    uint64_t lt0, gt0, lt1, gt1;
    compareWord(m, lt0, gt0);
    for (int base = 0; base < length; base += 64) {
        compareWord(m + base + 64, lt1, gt1);
        uint64_t mask = screen(base, shapeMask(lt0, gt0, lt1, gt1));
        if (length - base < 64)
            mask &= (uint64_t{1} << (length - base)) - 1;
        while (mask) {
            if (next > base) {
                const int skip = next - base;
                mask &= skip >= 64 ? 0 : ~uint64_t{0} << skip;
                if (!mask)
                    break;
            }
            const int i = __builtin_ctzll(mask);
            mask &= mask - 1;
            const int after = tryAt(base, i);
            if (after > 0)
                next = after;
        }
        lt0 = lt1;
        gt0 = gt1;
    }
}

} // namespace demod
