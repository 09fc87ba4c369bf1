/*
 * Finds soft preamble candidates in a window of 64 positions and ranks the alignments to try at
 * one of them. softPreambleMask computes, for 72 positions in a row starting one before base, the
 * pulse sum less the quiet sum of samples scaled down by 16. It keeps the positions whose contrast
 * is positive and no lower than at either neighbour, and the SSE2 and scalar branches build that
 * same mask. bestAlignments weighs the four preamble pulses for each alignment and returns the
 * strongest alignment and its stronger neighbour.
 */
#include "modes/soft_preamble.h"

#include "modes/demod_detail.h"

#include <climits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sensitive {

uint64_t softPreambleMask(const uint16_t* m, int base, int16_t pulseFloor)
{
    // contrast[x]: the difference at position base - 1 + x.
    alignas(16) int16_t contrast[80];
    // With base 0 there is no sample before it, so contrast fills from index 1, and index 0 keeps
    // INT16_MIN so position base's left neighbour never outweighs it.
    const int first = base > 0 ? base - 1 : base;
    const int into = base > 0 ? 0 : 1;
    contrast[0] = INT16_MIN;
#if defined(__SSE2__)
    // Sums shared by neighbouring positions: scaled samples b, pairs two
    // apart (pulses 1+3, 9+11), pairs side by side, and fours of them (quiet).
    alignas(16) int16_t scaled[104], apart[88], beside[96], four[88];
    auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto store = [](int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    // Scaling by 16 keeps every sum inside int16: four pulse samples reach at most 4 × 4095 =
    // 16380, and eight quiet ones reach 32760.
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
    // When no pulse sum in the window is above the floor, the mask is empty and the quiet sums are
    // skipped.
    if (_mm_movemask_epi8(anyLoud) == 0)
        return 0;
    for (int x = 0; x < 96; x += 8)
        store(beside + x, _mm_add_epi16(load(scaled + x), load(scaled + x + 1)));
    for (int x = 0; x < 88; x += 8)
        store(four + x, _mm_add_epi16(load(beside + x), load(beside + x + 2)));
    for (int v = 0; v < 9; ++v) {
        const __m128i low = _mm_add_epi16(load(four + 8 * v + 5), load(four + 8 * v + 14));
        const __m128i loud = _mm_cmpgt_epi16(high[v], floorVec);
        // For example, pulses of 50 each (scaled) give high 200, and quiet samples of 10 give low
        // 80, so the contrast is 120. A position that is not loud gets -1: it is never positive,
        // so it is never a candidate, and it never beats a neighbour's positive contrast.
        store(contrast + into + 8 * v, _mm_or_si128(_mm_and_si128(loud, _mm_sub_epi16(high[v], low)),
                                                    _mm_andnot_si128(loud, _mm_set1_epi16(-1))));
    }
    uint64_t mask = 0;
    for (int i = 0; i < 64; i += 8) {
        auto at = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(contrast + i + k)); };
        const __m128i here = at(1);
        // A position passes when it is positive and neither neighbour is strictly greater, so both
        // positions on an equal plateau are set; bit i reads contrast[i + 1], which is position
        // base + i.
        const __m128i pass = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(at(0), here), _mm_cmpgt_epi16(at(2), here)),
                                              _mm_cmpgt_epi16(here, _mm_setzero_si128()));
        // The pack turns each 16-bit lane of 0 or -1 into a byte, and the low eight movemask bits
        // are the eight positions.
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

std::array<int, 2> bestAlignments(const uint16_t* m, int j, int first)
{
    int32_t sum[9] = {};
    for (int t = first; t <= 8; ++t) {
        // The pulses lie 0, 12, 42 and 54 fifths after demod::pulseFifths(t). A six-fifth chip at
        // f covers 5 - f%5 fifths of sample f/5 and the rest of the next sample: f = 7 weighs
        // samples 1 and 2 by 3 each, and f = 10 weighs sample 2 by 5 and sample 3 by 1.
        for (int pulse : {0, 12, 42, 54}) {
            const int f = demod::pulseFifths(t) + pulse;
            const uint16_t* a = m + j + f / 5;
            sum[t] += (5 - f % 5) * int32_t(a[0]) + (f % 5 + 1) * int32_t(a[1]);
        }
    }
    int best = first;
    // The comparison is strict, so a tie keeps the lower t.
    for (int t = first + 1; t <= 8; ++t)
        if (sum[t] > sum[best])
            best = t;
    // At the lower end only best + 1 is a neighbour, and at 8 only 7 is (first is below 8).
    // Otherwise the neighbour with the larger sum is taken, the lower one on a tie.
    if (best == first && best < 8)
        return {best, best + 1};
    if (best == 8)
        return {best, best - 1};
    return {best, sum[best - 1] >= sum[best + 1] ? best - 1 : best + 1};
}

} // namespace sensitive
