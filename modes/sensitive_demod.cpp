#include "modes/sensitive_demod.h"

#include "base/log.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/demod_detail.h"
#include "modes/icao_filter.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sensitive {

namespace {

// Open-addressed table from syndrome to bit position for one frame length.
struct SyndromeTable {
    static constexpr int kSlots = 512; // power of two, well above 112 entries
    uint32_t syndrome[kSlots];
    int16_t bit[kSlots];
    uint32_t ofBit[112];

    explicit SyndromeTable(int bits)
    {
        std::fill(std::begin(bit), std::end(bit), int16_t(-1));
        std::fill(std::begin(syndrome), std::end(syndrome), 0u);
        for (int b = 0; b < bits; ++b) {
            uint8_t frame[14] = {};
            frame[b / 8] = uint8_t(0x80 >> (b % 8));
            const uint32_t s = crcResidual(frame, bits);
            ofBit[b] = s;
            int slot = int(hash(s));
            while (bit[slot] >= 0)
                slot = (slot + 1) & (kSlots - 1);
            syndrome[slot] = s;
            bit[slot] = int16_t(b);
        }
    }

    static uint32_t hash(uint32_t s) { return (s * 2654435761u) >> 23; }

    int find(uint32_t s) const
    {
        for (int slot = int(hash(s));; slot = (slot + 1) & (kSlots - 1)) {
            if (bit[slot] < 0)
                return -1;
            if (syndrome[slot] == s)
                return bit[slot];
        }
    }
};

const SyndromeTable& table(int bits)
{
    static const SyndromeTable short56(56), long112(112);
    return bits == 56 ? short56 : long112;
}

} // namespace

int bitForSyndrome(uint32_t syndrome, int bits)
{
    if (syndrome == 0)
        return -1;
    return table(bits).find(syndrome);
}

uint32_t syndromeOfBit(int bit, int bits) { return table(bits).ofBit[bit]; }

} // namespace sensitive

namespace {

// A preamble stands out where the mean of its four pulse samples is more
// than twice the mean of eight samples that are quiet in every alignment
// (between the second and third pulse, and after the fourth before the data):
// with samples scaled down by 16, where their difference (pulses less
// quiet) is above 0. A reply passes at several positions in a row; the one
// where it stands out most (no less than at both neighbours) is the
// candidate, and the alignments tried from it cover the reply.
// Besides, the pulses' mean must be above `pulseFloor` (as a sum of four
// samples scaled down by 16): far above the noise's mean, as only a reply's
// pulses are, and seldom four noise samples at once.
// Bit i set for each position base+i (i < 64) that is such a candidate.
// Reads m[base-1 .. base+103] (from m[base] when base is 0).
uint64_t softPreambleMask(const uint16_t* m, int base, int16_t pulseFloor)
{
    // contrast[x]: the difference at position base - 1 + x.
    alignas(16) int16_t contrast[80];
    const int first = base > 0 ? base - 1 : base;
    const int into = base > 0 ? 0 : 1;
    contrast[0] = INT16_MIN;
#if defined(__SSE2__)
    // Sums shared by neighbouring positions: scaled samples b, pairs two
    // apart (pulses 1+3, 9+11), pairs side by side, and fours of them (quiet).
    alignas(16) int16_t scaled[104], apart[88], beside[96], four[88];
    auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto store = [](int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (int x = 0; x < 104; x += 8)
        store(scaled + x, _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + first + x)), 4));
    for (int x = 0; x < 88; x += 8)
        store(apart + x, _mm_add_epi16(load(scaled + x), load(scaled + x + 2)));
    // The pulses first: where none is loud, the quiet samples need no sums.
    __m128i high[9];
    __m128i anyLoud = _mm_setzero_si128();
    const __m128i floorVec = _mm_set1_epi16(pulseFloor);
    for (int v = 0; v < 9; ++v) {
        high[v] = _mm_add_epi16(load(apart + 8 * v + 1), load(apart + 8 * v + 9));
        anyLoud = _mm_or_si128(anyLoud, _mm_cmpgt_epi16(high[v], floorVec));
    }
    if (_mm_movemask_epi8(anyLoud) == 0)
        return 0;
    for (int x = 0; x < 96; x += 8)
        store(beside + x, _mm_add_epi16(load(scaled + x), load(scaled + x + 1)));
    for (int x = 0; x < 88; x += 8)
        store(four + x, _mm_add_epi16(load(beside + x), load(beside + x + 2)));
    for (int v = 0; v < 9; ++v) {
        const __m128i low = _mm_add_epi16(load(four + 8 * v + 5), load(four + 8 * v + 14));
        const __m128i loud = _mm_cmpgt_epi16(high[v], floorVec);
        store(contrast + into + 8 * v, _mm_or_si128(_mm_and_si128(loud, _mm_sub_epi16(high[v], low)),
                                                    _mm_andnot_si128(loud, _mm_set1_epi16(-1))));
    }
    uint64_t mask = 0;
    for (int i = 0; i < 64; i += 8) {
        auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(contrast + i + k)); };
        const __m128i here = at(1);
        const __m128i pass = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(at(0), here), _mm_cmpgt_epi16(at(2), here)),
                                              _mm_cmpgt_epi16(here, _mm_setzero_si128()));
        const uint32_t bits = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(pass, _mm_setzero_si128()))) & 0xFF;
        mask |= uint64_t(bits) << i;
    }
#else
    for (int v = 0; v < 72; ++v) {
        const uint16_t* a = m + first + v;
        auto at = [a](int k) { return int32_t(a[k] >> 4); };
        const int32_t high = at(1) + at(3) + at(9) + at(11);
        contrast[into + v] =
            high > pulseFloor
                ? int16_t(high - (at(5) + at(6) + at(7) + at(8) + at(14) + at(15) + at(16) + at(17)))
                : int16_t(-1);
    }
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        const int16_t here = contrast[i + 1];
        if (here > 0 && here >= contrast[i] && here >= contrast[i + 2])
            mask |= uint64_t{1} << i;
    }
#endif
    return mask;
}

// The soft preamble's pulse and quiet sums at position j.
struct PreambleLevels {
    int64_t high, low;
};

inline PreambleLevels levelsAt(const uint16_t* a)
{
    return {int64_t(a[1]) + a[3] + a[9] + a[11],
            int64_t(a[5]) + a[6] + a[7] + a[8] + a[14] + a[15] + a[16] + a[17] + 1};
}

// One alignment sliced to all 112 bits, with each bit's confidence.
struct Sliced {
    uint8_t frame[14];
    float confidence[112];
    int64_t strength; // sum of the plain decisions' confidences over the first 56 bits
};

// The bit decision's sample weights for each fifth-of-a-sample phase.
constexpr int32_t kWeights[5][4] = {{5, -3, -2, 0}, {4, -1, -3, 0}, {3, 1, -4, 0}, {2, 3, -5, 0}, {1, 5, -5, -1}};

// Whether a downlink format is at most one wrong bit away from DF 11, 17 or 18.
constexpr uint32_t nearPureParityMask()
{
    uint32_t mask = 0;
    for (int df = 0; df < 32; ++df)
        for (int target : {11, 17, 18}) {
            const int differ = df ^ target;
            if ((differ & (differ - 1)) == 0)
                mask |= uint32_t{1} << df;
        }
    return mask;
}
constexpr bool nearPureParity(int df) { return (nearPureParityMask() >> df) & 1; }

// Whether the samples of the first eight bits (each with one chip of
// pulse) are on average a fifth louder than the preamble's quiet samples.
// Noise that made a preamble seldom goes on like that.
inline bool dataFollows(const uint16_t* m, int j)
{
    const uint16_t* a = m + j;
    int32_t data = 0;
    for (int k = 19; k < 39; ++k)
        data += a[k];
    const int32_t quiet = int32_t(a[5]) + a[6] + a[7] + a[8] + a[14] + a[15] + a[16] + a[17];
    // mean(data) > 1.2 mean(quiet)  <=>  8 data > 24 quiet
    return 4 * int64_t(data) > 12 * int64_t(quiet);
}

// The alignments (t from `first` to 8) whose four preamble pulses, weighed
// by how much of each sample they cover, add up to most: the best and the
// better of its neighbours, into chosen[]; returns how many (1 or 2).
int bestAlignments(const uint16_t* m, int j, int first, int* chosen)
{
    int32_t sum[9] = {};
    for (int t = first; t <= 8; ++t) {
        for (int pulse : {0, 12, 42, 54}) {
            const int f = t - 1 + pulse;
            const uint16_t* a = m + j + f / 5;
            sum[t] += (5 - f % 5) * int32_t(a[0]) + (f % 5 + 1) * int32_t(a[1]);
        }
    }
    int best = first;
    for (int t = first + 1; t <= 8; ++t)
        if (sum[t] > sum[best])
            best = t;
    chosen[0] = best;
    if (best == first && best < 8) {
        chosen[1] = best + 1;
    } else if (best == 8) {
        chosen[1] = best - 1;
    } else {
        chosen[1] = sum[best - 1] >= sum[best + 1] ? best - 1 : best + 1;
    }
    return 2;
}

// Slices alignment t at j bit by bit (the first pass); false (early) when
// the first five bits are no near DF 11/17/18, or when the first ten or
// fifteen bits' mean confidence is not above `quiet16` / 16: noise, not a
// reply (noise mostly fails at ten bits already; a reply's bits vary more
// over ten, hence the lower bar there).
bool sliceFull(const uint16_t* m, int j, int t, int64_t quiet16, Sliced& s)
{
    // Five bits span twelve samples: bit 5g + r is read like bit r, 12g
    // samples later.
    const uint16_t* at[5];
    const int32_t* w[5];
    for (int r = 0; r < 5; ++r) {
        const int offset = 95 + t + 12 * r;
        at[r] = m + j + offset / 5;
        w[r] = kWeights[offset % 5];
    }
    std::memset(s.frame, 0, sizeof s.frame);
    int64_t strength = 0;
    for (int g = 0, k = 0; k < 112; ++g) {
        if ((g == 1 && !nearPureParity(s.frame[0] >> 3)) || (g == 2 && 2 * strength <= quiet16) ||
            (g == 3 && 16 * strength <= 15 * quiet16))
            return false;
        for (int r = 0; r < 5 && k < 112; ++r, ++k) {
            const uint16_t* a = at[r] + 12 * g;
            const int32_t* wr = w[r];
            const int32_t v = wr[0] * a[0] + wr[1] * a[1] + wr[2] * a[2] + wr[3] * a[3];
            if (v > 0)
                s.frame[k / 8] |= uint8_t(0x80 >> (k % 8));
            if (k < 56)
                strength += std::abs(v);
        }
    }
    s.strength = strength;
    return true;
}

// The first 56 bits' strength (sum of the plain decisions' confidences)
// of alignment t at j.
int64_t strength56(const uint16_t* m, int j, int t)
{
    int64_t strength = 0;
    for (int k = 0; k < 56; ++k) {
        const int offset = 95 + t + 12 * k;
        const uint16_t* a = m + j + offset / 5;
        const int32_t* w = kWeights[offset % 5];
        strength += std::abs(w[0] * a[0] + w[1] * a[1] + w[2] * a[2] + w[3] * a[3]);
    }
    return strength;
}

inline bool bitOf(const uint8_t* frame, int k) { return (frame[k / 8] >> (7 - k % 8)) & 1; }

// Fifths of a sample that [a, b) and sample i's [5i, 5i+5) share.
constexpr int overlapFifths(int a, int b, int i) { return std::max(0, std::min(b, 5 * i + 5) - std::max(a, 5 * i)); }

// The second pass: the bits again, decided as a sequence. At 1.2 samples
// per chip a sample often holds the end of one bit's chip and the start of
// the next bit's, so a lone decision reads its neighbour's pulse as noise.
// Each sample's expected magnitude follows from the bit before and the bit
// itself (a pulse of amplitude `pulse` over noise of mean `floor`); the
// sequence closest to the samples wins (Viterbi over two states), and each
// bit's confidence is how much worse its flip would fit. Bit k starts at
// fifth 95 + t + 12k after j; its samples are those that end inside it.
// Fifths of sample i (0..3) that the chip of a bit at phase p covers: its
// first chip when the bit is 1, its second when 0.
struct ChipCover {
    int8_t fifths[5][2][4];
    constexpr ChipCover() : fifths{}
    {
        for (int p = 0; p < 5; ++p)
            for (int i = 0; i < 4; ++i) {
                fifths[p][1][i] = int8_t(overlapFifths(p, p + 6, i));
                fifths[p][0][i] = int8_t(overlapFifths(p + 6, p + 12, i));
            }
    }
};
constexpr ChipCover kChipCover;

void sliceSequence(const uint16_t* m, int j, int t, float floor, Sliced& s)
{
    // Bit k's first sample and phase (five bits span twelve samples).
    const uint16_t* at[112];
    uint8_t phase[112];
    for (int k = 0; k < 112; ++k) {
        const int offset = 95 + t + 12 * k;
        at[k] = m + j + offset / 5;
        phase[k] = uint8_t(offset % 5);
    }

    // Pulse amplitude from the first pass's decisions: each bit has one chip on.
    int64_t onSum = 0, onSquares = 0;
    for (int k = 0; k < 112; ++k) {
        const int8_t* c = kChipCover.fifths[phase[k]][bitOf(s.frame, k)];
        const uint16_t* a = at[k];
        onSum += c[0] * a[0] + c[1] * a[1] + c[2] * a[2] + c[3] * a[3];
        onSquares += c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3];
    }
    // In fifths: sum(c/5 * a) / sum((c/5)^2) = 5 * sum(c a) / sum(c^2).
    const float pulse = std::max(5.0f * float(onSum) / float(onSquares), floor);

    // expected[p][i][branch]: sample i of a bit at phase p for the branch
    // 2 * previous bit + bit; samples[p]: how many samples the bit has.
    alignas(16) float expected[5][3][4];
    int samples[5];
    for (int p = 0; p < 5; ++p) {
        samples[p] = (p + 12) / 5;
        for (int prev = 0; prev < 2; ++prev)
            for (int bit = 0; bit < 2; ++bit)
                for (int i = 0; i < 3; ++i) {
                    int cover = bit ? overlapFifths(p, p + 6, i) : overlapFifths(p + 6, p + 12, i);
                    if (!prev)
                        cover += overlapFifths(p - 6, p, i);
                    const float amplitude = pulse * float(cover) * 0.2f;
                    expected[p][i][2 * prev + bit] = std::sqrt(amplitude * amplitude + floor * floor);
                }
    }
    // The misfit of bit k's samples for each (previous, this) pair.
    alignas(16) float misfit[112][2][2];
    for (int k = 0; k < 112; ++k) {
        const int p = phase[k];
        const uint16_t* a = at[k];
#if defined(__SSE2__)
        __m128 e = _mm_setzero_ps();
        for (int i = 0; i < samples[p]; ++i) {
            const __m128 d = _mm_sub_ps(_mm_set1_ps(float(a[i])), _mm_load_ps(expected[p][i]));
            e = _mm_add_ps(e, _mm_mul_ps(d, d));
        }
        _mm_store_ps(&misfit[k][0][0], e);
#else
        for (int branch = 0; branch < 4; ++branch) {
            float e = 0;
            for (int i = 0; i < samples[p]; ++i) {
                const float d = float(a[i]) - expected[p][i][branch];
                e += d * d;
            }
            misfit[k][branch / 2][branch % 2] = e;
        }
#endif
    }

    // The preamble's quiet end comes before the first bit: as after a 1.
    float cost[2] = {misfit[0][1][0], misfit[0][1][1]};
    uint8_t from[112][2];
    from[0][0] = from[0][1] = 1;
    for (int k = 1; k < 112; ++k) {
        float next[2];
        for (int bit = 0; bit < 2; ++bit) {
            const float via0 = cost[0] + misfit[k][0][bit], via1 = cost[1] + misfit[k][1][bit];
            from[k][bit] = via1 < via0;
            next[bit] = std::min(via0, via1);
        }
        cost[0] = next[0];
        cost[1] = next[1];
    }
    uint8_t bits[113];
    bits[112] = 0;
    int bit = cost[1] < cost[0];
    for (int k = 111; k >= 0; --k) {
        bits[k] = uint8_t(bit);
        bit = from[k][bit];
    }
    std::memset(s.frame, 0, sizeof s.frame);
    for (int k = 0; k < 112; ++k) {
        if (bits[k])
            s.frame[k / 8] |= uint8_t(0x80 >> (k % 8));
        // A flip changes how this bit's samples and the next bit's fit.
        const int prev = k > 0 ? bits[k - 1] : 1;
        float keep = misfit[k][prev][bits[k]], change = misfit[k][prev][!bits[k]];
        if (k < 111) {
            keep += misfit[k + 1][bits[k]][bits[k + 1]];
            change += misfit[k + 1][!bits[k]][bits[k + 1]];
        }
        s.confidence[k] = change - keep;
    }
}

inline void flip(uint8_t* frame, int bit) { frame[bit / 8] ^= uint8_t(0x80 >> (bit % 8)); }

bool pureParityLong(const uint8_t* frame)
{
    const int df = frame[0] >> 3;
    return df == 17 || df == 18;
}

bool pureParityShort(const uint8_t* frame) { return (frame[0] >> 3) == 11; }

// How many of a frame's least confident bits a second flip may come from
// in DF 17/18, and how many of them a first flip is tried on.
constexpr int kWeakFirst = 12;
constexpr int kWeakSecond = 30;
constexpr int kWeakPair = 10;

// The kWeakSecond-th smallest confidence of a frame's bits outside
// keepFirst .. keepLast-1: fewer than kWeakSecond of them are weaker than a
// bit at or below it.
float weakLimitOf(const float* confidence, int keepFirst = 0, int keepLast = 0)
{
    float sorted[112];
    int candidates = 0;
    for (int b = 0; b < 112; ++b)
        if (b < keepFirst || b >= keepLast)
            sorted[candidates++] = confidence[b];
    std::nth_element(sorted, sorted + kWeakSecond - 1, sorted + candidates);
    return sorted[kWeakSecond - 1];
}

// Flips that clear the residual r112 of a long frame and keep it a DF
// 17/18, all among its least confident bits: two (the first among the
// kWeakFirst weakest, the second among the kWeakSecond), else, when `most`
// is 3, three (two among the kWeakPair weakest, the third among the
// kWeakSecond). Bits keepFirst .. keepLast-1 are never flipped. Applied to
// frame; how many bits were flipped, or -1.
int weakFlips(uint8_t* frame, const float* confidence, uint32_t r112, int keepFirst, int keepLast, int most)
{
    auto kept = [&](int k) { return k >= keepFirst && k < keepLast; };
    int weakest[kWeakFirst];
    int found = 0;
    for (int k = 0; k < 112; ++k) {
        if (kept(k))
            continue;
        const float c = confidence[k];
        if (found == kWeakFirst && c >= confidence[weakest[kWeakFirst - 1]])
            continue;
        int at = found < kWeakFirst ? found++ : kWeakFirst - 1;
        while (at > 0 && confidence[weakest[at - 1]] > c) {
            weakest[at] = weakest[at - 1];
            --at;
        }
        weakest[at] = k;
    }
    // The weak limit is wanted only once a last bit turns up, which is seldom.
    float weakLimit = 0;
    bool limitKnown = false;
    auto weak = [&](int k) {
        if (!limitKnown) {
            limitKnown = true;
            weakLimit = weakLimitOf(confidence, keepFirst, keepLast);
        }
        return !kept(k) && confidence[k] <= weakLimit;
    };
    // The last bit is the one whose flip clears what the others leave.
    auto tryLast = [&](uint32_t residual, int a, int b) {
        const int last = sensitive::bitForSyndrome(residual, 112);
        if (last < 0 || last == a || last == b || !weak(last))
            return false;
        flip(frame, last);
        if (pureParityLong(frame))
            return true;
        flip(frame, last);
        return false;
    };
    for (int i = 0; i < found; ++i) {
        const int a = weakest[i];
        flip(frame, a);
        if (tryLast(r112 ^ sensitive::syndromeOfBit(a, 112), a, a))
            return 2;
        flip(frame, a);
    }
    if (most < 3)
        return -1;
    const int pairFrom = std::min(found, kWeakPair);
    for (int i = 0; i < pairFrom; ++i)
        for (int k = i + 1; k < pairFrom; ++k) {
            const int a = weakest[i], b = weakest[k];
            flip(frame, a);
            flip(frame, b);
            if (tryLast(r112 ^ sensitive::syndromeOfBit(a, 112) ^ sensitive::syndromeOfBit(b, 112), a, b))
                return 3;
            flip(frame, a);
            flip(frame, b);
        }
    return -1;
}

// The fewest flips (0 to 3) that give this alignment a pure-parity frame
// with a zero residual (DF 17/18, or DF 11 with interrogator code 0), applied
// to s.frame; -1 when there are none.
int correct(Sliced& s, bool twoFlips = true)
{
    const uint32_t r112 = crcResidual(s.frame, 112);
    // Only a DF 11, or a frame one flip away from one, can pass as short.
    const int df11 = (s.frame[0] >> 3) ^ 11;
    const bool mayBeShort = (df11 & (df11 - 1)) == 0;
    const uint32_t r56 = mayBeShort ? crcResidual(s.frame, 56) : 0;
    if (r112 == 0 && pureParityLong(s.frame))
        return 0;
    if (mayBeShort && r56 == 0 && pureParityShort(s.frame)) {
        std::memset(s.frame + 7, 0, 7);
        return 0;
    }
    int b = sensitive::bitForSyndrome(r112, 112);
    if (b >= 0) {
        flip(s.frame, b);
        if (pureParityLong(s.frame))
            return 1;
        flip(s.frame, b);
    }
    b = mayBeShort ? sensitive::bitForSyndrome(r56, 56) : -1;
    if (b >= 0) {
        flip(s.frame, b);
        if (pureParityShort(s.frame)) {
            std::memset(s.frame + 7, 0, 7);
            return 1;
        }
        flip(s.frame, b);
    }
    if (!twoFlips)
        return -1;
    return weakFlips(s.frame, s.confidence, r112, 0, 0, 3);
}

// A DF 17/18 or DF 11 (interrogator code 0) frame that passes as sliced.
bool cleanPureParity(uint8_t* frame)
{
    if (pureParityLong(frame) && crcResidual(frame, 112) == 0)
        return true;
    if (pureParityShort(frame) && crcResidual(frame, 56) == 0) {
        std::memset(frame + 7, 0, 7);
        return true;
    }
    return false;
}

// How many address bits a failed squitter may have wrong and still be read
// as from the address of a corrected frame.
constexpr int kAidedAddressBits = 3;

// A long frame that failed parity read again as from `address`: its
// address bits (frame bits 8..31) set to it, then one wrong bit elsewhere by
// the syndrome, or two or three among the least confident. With the bits'
// `confidence` known, up to kAidedAddressBits address bits may differ, each
// among the least confident; without, none. The frame in `out`; the bits
// changed in all, or -1.
int aidedCorrection(const uint8_t* frame, const float* confidence, uint32_t address, uint8_t* out)
{
    if (!pureParityLong(frame))
        return -1;
    const uint32_t differ = frameBits(frame, 9, 32) ^ address;
    const int addressFlips = std::popcount(differ);
    if (addressFlips > (confidence ? kAidedAddressBits : 0))
        return -1;
    if (addressFlips > 0) {
        // Noise in a bit that came out wrong left it unsure; a bit read
        // surely wrong is another address.
        const float weakLimit = weakLimitOf(confidence);
        for (int k = 8; k < 32; ++k)
            if (((differ >> (31 - k)) & 1) && confidence[k] > weakLimit)
                return -1;
    }
    std::memcpy(out, frame, 14);
    out[1] = uint8_t(address >> 16);
    out[2] = uint8_t(address >> 8);
    out[3] = uint8_t(address);
    const uint32_t r112 = crcResidual(out, 112);
    if (r112 == 0)
        return addressFlips;
    const int b = sensitive::bitForSyndrome(r112, 112);
    if (b >= 0 && (b < 8 || b >= 32)) {
        flip(out, b);
        if (pureParityLong(out))
            return addressFlips + 1;
        flip(out, b);
    }
    if (!confidence)
        return -1;
    const int flips = weakFlips(out, confidence, r112, 8, 32, 3);
    return flips < 0 ? -1 : addressFlips + flips;
}

int frameBitsOf(const uint8_t* frame) { return (frame[0] & 0x80) ? 112 : 56; }

void logCandidate(DiagnosticLog& log, int score, const uint8_t* frame)
{
    uint8_t dump[30] = {};
    std::memcpy(dump, frame, 14);
    log.text("\nbestscore ");
    log.number(score);
    log.text("\nmsglen ");
    log.number(frameBitsOf(frame));
    log.text("\nbestmsg ");
    log.frame(dump);
}

} // namespace

SensitiveDemodulator::SensitiveDemodulator()
{
    // Build the syndrome tables now rather than on the first weak reply.
    sensitive::bitForSyndrome(1, 56);
}

int SensitiveDemodulator::heldCount() const { return heldUsed_; }

int64_t SensitiveDemodulator::noiseLimit() const
{
    // Strengths over the first 56 bits, as multiples of 56 noise means: a
    // reply of 9 dB comes to at least 5.4, noise that looks like one to at
    // most about 3.3. Below 4.5 even a frame whose parity passes is taken
    // for noise.
    return int64_t(4.5f * 56 * noiseFloor_);
}

void SensitiveDemodulator::rememberUnpassed(const uint8_t* frame, const float* confidence)
{
    Unpassed& u = unpassed_[unpassedNext_];
    unpassedNext_ = (unpassedNext_ + 1) % kUnpassed;
    u.at = here();
    u.used = true;
    u.sure = confidence != nullptr;
    std::memcpy(u.frame, frame, 14);
    if (confidence)
        std::copy(confidence, confidence + 112, u.confidence);
}

int SensitiveDemodulator::unpassedFrom(uint32_t address, uint8_t* partner, int* partnerFlips)
{
    int found = 0;
    for (Unpassed& u : unpassed_) {
        // The same reply read at another position is no second frame.
        if (!u.used || here() - u.at > kHoldSamples || here() - u.at < kReplySamples)
            continue;
        const int flips = aidedCorrection(u.frame, u.sure ? u.confidence : nullptr, address, partner);
        if (flips >= 0) {
            // Delivered now: it must not come again with the next frame.
            u.used = false;
            *partnerFlips = flips;
            return 2;
        }
        if (frameBits(u.frame, 9, 32) == address)
            found = 1;
    }
    return found;
}

bool SensitiveDemodulator::releaseByAided(const uint8_t* frame, const float* confidence, IcaoFilter& filter,
                                          ModesMessageSink& sink, DiagnosticLog& log)
{
    for (const Held& h : held_) {
        if (!h.used || here() - h.at > kHoldSamples || here() - h.at < kReplySamples)
            continue;
        uint8_t aided[14];
        const int flips = aidedCorrection(frame, confidence, h.address, aided);
        if (flips >= 0) {
            // Delivering it releases the held frames of its address.
            deliver(aided, flips, filter, sink, log);
            return true;
        }
    }
    return false;
}

bool SensitiveDemodulator::isHeld(uint32_t address) const
{
    for (const Held& h : held_)
        if (h.used && h.address == address)
            return true;
    return false;
}

void SensitiveDemodulator::hold(const uint8_t* frame, uint32_t address, int corrected)
{
    Held* slot = nullptr;
    for (Held& h : held_) {
        if (!h.used) {
            slot = &h;
            break;
        }
        if (!slot || h.at < slot->at)
            slot = &h;
    }
    if (!slot->used)
        ++heldUsed_;
    slot->used = true;
    slot->at = here();
    slot->address = address;
    slot->corrected = corrected;
    std::memcpy(slot->frame, frame, 14);
}

void SensitiveDemodulator::releaseHeld(uint32_t address, IcaoFilter& filter, ModesMessageSink& sink,
                                       DiagnosticLog& log)
{
    for (Held& h : held_) {
        if (!h.used || h.address != address)
            continue;
        h.used = false;
        --heldUsed_;
        if (here() - h.at <= kHoldSamples)
            deliver(h.frame, h.corrected, filter, sink, log);
    }
}

void SensitiveDemodulator::deliver(const uint8_t* frame, int corrected, IcaoFilter& filter, ModesMessageSink& sink,
                                   DiagnosticLog& log)
{
    ModesMessage mm;
    std::memset(&mm, 0, sizeof mm);
    if (decodeModesFrame(&mm, frame, filter) < 0)
        return;
    mm.correctedBits = corrected;
    mm.slotPosition = position_;
    mm.signalLevel = preambleLevel(preamble_);
    if (corrected > 0) {
        log.text("\ncorrected ");
        log.number(corrected);
    }
    sink.onMessage(mm);
    const int df = mm.downlinkFormat;
    if (heldUsed_ > 0 && (df == 11 || df == 17 || df == 18))
        releaseHeld(mm.announcedAddress, filter, sink, log);
}

int SensitiveDemodulator::tryPosition(const uint16_t* m, int j, bool strict, bool soft, IcaoFilter& filter,
                                      ModesMessageSink& sink, DiagnosticLog& log)
{
    position_ = j;
    preamble_ = m + j;
    if (strict) {
        uint8_t best[14];
        int score;
        const int t = demod::bestCandidate(m, j, best, &score, filter);
        // Noise passes the preamble test now and then, and once in many
        // millions its bits pass parity too (or match the address of a
        // known aircraft): the default path takes such frames, this one
        // asks that the bits stand out from the noise as a reply's do.
        if (t >= 0 && strength56(m, j, t) >= noiseLimit()) {
            logCandidate(log, score, best);
            ModesMessage mm;
            std::memset(&mm, 0, sizeof mm);
            // Scored and decoded as by the default path.
            if (decodeModesFrame(&mm, best, filter) < 0)
                return -1;
            mm.slotPosition = position_;
            mm.signalLevel = preambleLevel(preamble_);
            sink.onMessage(mm);
            const int df = mm.downlinkFormat;
            if (heldUsed_ > 0 && (df == 11 || df == 17 || df == 18))
                releaseHeld(mm.announcedAddress, filter, sink, log);
            return j + frameBitsOf(best) * 12 / 5 + 1;
        }
    }

    if (!soft || !dataFollows(m, j))
        return -1;
    // Inside a reply that failed, only a preamble that stands out more (a
    // better start) is worth another try; the reply's own pulses make many.
    const PreambleLevels levels = levelsAt(m + j);
    const int64_t contrast = levels.high * 2 - levels.low;
    if (j < failedUntil_ && contrast <= failedContrast_)
        return -1;
    // Pure parity only: the fewest flips over the alignments tried, the
    // strongest alignment among equals.
    Sliced best;
    best.strength = 0;
    bool triedSequence = false;
    int bestFlips = 4;
    // A bit of a reply decides by about five pulse amplitudes, noise by
    // less than three times the noise's mean: ask for six.
    const int64_t low = levels.low;
    const int64_t quiet16 = 12 * low;
    // The quiet samples' mean: the noise's mean magnitude.
    const float floor = float(low) / 8.0f;
    // A soft peak may sit one sample late when two positions tie: its
    // alignments start two fifths of a sample earlier. The two alignments
    // the preamble favours get the plain pass; a clean frame needs no more,
    // else the sequence decision (dearer), the stronger first.
    Sliced sliced[2];
    bool sequenced[2] = {false, false};
    int alignment[2];
    int passed = 0;
    int chosen[2];
    const int choices = bestAlignments(m, j, strict ? 4 : 2, chosen);
    const int64_t noiseLimit = this->noiseLimit();
    for (int c = 0; c < choices; ++c) {
        const int t = chosen[c];
        Sliced& s = sliced[passed];
        if (!sliceFull(m, j, t, quiet16, s))
            continue;
        alignment[passed++] = t;
        if (s.strength >= noiseLimit && cleanPureParity(s.frame)) {
            bestFlips = 0;
            best = s;
            break;
        }
    }
    if (bestFlips > 0 && passed > 0) {
        // Below about 7 dB the sequence decision rarely brings a frame
        // through; noise stays below half of this.
        const int64_t hopeless = int64_t(5.5f * 56 * noiseFloor_);
        // About 17 dB and up.
        const int64_t clearLimit = int64_t(18.0f * 56 * noiseFloor_);
        int order[2] = {0, 1};
        if (passed == 2 && sliced[1].strength > sliced[0].strength)
            std::swap(order[0], order[1]);
        for (int n = 0; n < passed; ++n) {
            Sliced& candidate = sliced[order[n]];
            if (candidate.strength < hopeless)
                break;
            triedSequence = true;
            // A reply this clear was sliced as well as it can be: one wrong
            // bit may be fixed, no more. Mostly it is some other alignment of
            // a reply that passes elsewhere.
            const bool clear = candidate.strength >= clearLimit;
            if (!clear)
                sliceSequence(m, j, alignment[order[n]], floor, candidate);
            const int flips = correct(candidate, !clear);
            sequenced[order[n]] = !clear;
            if (flips < 0)
                continue;
            if (flips < bestFlips || (flips == bestFlips && candidate.strength > best.strength)) {
                bestFlips = flips;
                best = candidate;
            }
            if (bestFlips <= 1)
                break;
        }
    }
    if (bestFlips > 3) {
        // A reply too weak to pass: inside it only a preamble that stands
        // out more gets another try (the default path's positions all do).
        if (triedSequence) {
            failedUntil_ = j + 112 * 12 / 5;
            failedContrast_ = contrast;
        }
        // Too many wrong bits to pass, but a squitter from the address of a
        // held frame still vouches for it: read as from that address it may
        // pass, else its address bits may have come through clean.
        for (int n = 0; n < passed; ++n) {
            const Sliced& c = sliced[n];
            if (!pureParityLong(c.frame))
                continue;
            const float* confidence = sequenced[n] ? c.confidence : nullptr;
            if (heldUsed_ > 0) {
                if (releaseByAided(c.frame, confidence, filter, sink, log))
                    return j + 112 * 12 / 5 + 1;
                const uint32_t address = frameBits(c.frame, 9, 32);
                if (isHeld(address)) {
                    releaseHeld(address, filter, sink, log);
                    return -1;
                }
            }
            rememberUnpassed(c.frame, confidence);
        }
        return -1;
    }

    logCandidate(log, -3 - bestFlips, best.frame);
    const uint32_t address = frameBits(best.frame, 9, 32);
    if (bestFlips == 0 || filter.lookup(address)) {
        deliver(best.frame, bestFlips, filter, sink, log);
    } else {
        // A corrected frame from an address not heard lately: only a second
        // frame from it makes it count.
        uint8_t partner[14];
        int partnerFlips = 0;
        const int unpassed = isHeld(address) ? 0 : unpassedFrom(address, partner, &partnerFlips);
        if (isHeld(address) || unpassed > 0) {
            deliver(best.frame, bestFlips, filter, sink, log);
            if (unpassed == 2)
                deliver(partner, partnerFlips, filter, sink, log);
        } else {
            hold(best.frame, address, bestFlips);
            log.text("\nheld");
        }
    }
    return j + frameBitsOf(best.frame) * 12 / 5 + 1;
}

void SensitiveDemodulator::updateNoiseFloor(const uint16_t* m, int length)
{
    // The mean magnitude with the loud samples (replies) clipped at three
    // times the last slot's mean (noise rarely goes there), from every
    // sixteenth run of eight samples.
    const uint32_t clip = noiseFloor_ > 0 ? uint32_t(std::min(65535.0f, 3.0f * noiseFloor_)) : 65535u;
    uint64_t sum = 0;
    uint32_t count = 0;
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi16(INT16_MIN);
    const __m128i top = _mm_xor_si128(_mm_set1_epi16(int16_t(uint16_t(clip))), bias);
    for (int i = 0; i + 8 <= length; i += 128) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i)), bias);
        const __m128i clipped = _mm_xor_si128(_mm_min_epi16(v, top), bias);
        // Pairs of unsigned 16-bit values summed into 32-bit lanes.
        const __m128i sums = _mm_madd_epi16(_mm_srli_epi16(clipped, 1), _mm_set1_epi16(1));
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        sum += 2 * (uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3]);
        count += 8;
    }
#else
    for (int i = 0; i + 8 <= length; i += 128)
        for (int k = i; k < i + 8; ++k) {
            sum += std::min<uint32_t>(m[k], clip);
            ++count;
        }
#endif
    if (count > 0)
        noiseFloor_ = float(double(sum) / count);
}

void SensitiveDemodulator::demodulate(const MagBuffer& slot, IcaoFilter& filter, ModesMessageSink& sink,
                                      DiagnosticLog& log)
{
    const uint16_t* m = slot.data;
    const int length = static_cast<int>(slot.length);
    if (!m || length <= 0)
        return;

    updateNoiseFloor(m, length);
    // A reply's pulses stand out from the noise's mean magnitude by about
    // the amplitude; at 9 dB that is about three times the mean. Ask for
    // 1.8 times: four noise samples together reach it about once in a
    // thousand positions.
    const int16_t pulseFloor = int16_t(std::min(32000.0f, 4.0f * 1.8f * noiseFloor_ / 16.0f));

    // The default path's positions, and those whose preamble stands out.
    uint64_t shape = 0, soft = 0;
    demod::scanPositions(
        m, length,
        [&](int base, uint64_t wordShape) {
            shape = wordShape;
            soft = softPreambleMask(m, base, pulseFloor);
            return shape | soft;
        },
        [&](int base, int i) {
            const int j = base + i;
            const bool strict = ((shape >> i) & 1) && demod::preambleAt(m, j);
            if (!strict && !((soft >> i) & 1))
                return -1;
            return tryPosition(m, j, strict, (soft >> i) & 1, filter, sink, log);
        });
    samples_ += static_cast<uint64_t>(length);
    failedUntil_ = std::max(0, failedUntil_ - length);
}
