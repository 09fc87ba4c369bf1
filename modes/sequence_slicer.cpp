#include "modes/sequence_slicer.h"

#include "modes/demod_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sensitive {

namespace {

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

inline bool bitOf(const uint8_t* frame, int k) { return (frame[k / 8] >> (7 - k % 8)) & 1; }

// Fifths of a sample that [a, b) and sample i's [5i, 5i+5) share.
constexpr int overlapFifths(int a, int b, int i) { return std::max(0, std::min(b, 5 * i + 5) - std::max(a, 5 * i)); }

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

} // namespace

bool slicePlain(const uint16_t* m, int j, int t, int64_t quiet16, Sliced& s)
{
    // Five bits span twelve samples: bit 5g + r is read like bit r, 12g
    // samples later.
    const uint16_t* at[5];
    const int32_t* w[5];
    for (int r = 0; r < 5; ++r) {
        const demod::BitStart b = demod::bitStart(t, r);
        at[r] = m + j + b.sample;
        w[r] = kWeights[b.phase];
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

int64_t strength56(const uint16_t* m, int j, int t)
{
    int64_t strength = 0;
    for (int k = 0; k < 56; ++k) {
        const demod::BitStart b = demod::bitStart(t, k);
        const uint16_t* a = m + j + b.sample;
        const int32_t* w = kWeights[b.phase];
        strength += std::abs(w[0] * a[0] + w[1] * a[1] + w[2] * a[2] + w[3] * a[3]);
    }
    return strength;
}

void sliceSequence(const uint16_t* m, int j, int t, float floor, Sliced& s)
{
    // Bit k's first sample and phase (five bits span twelve samples).
    const uint16_t* at[112];
    uint8_t phase[112];
    for (int k = 0; k < 112; ++k) {
        const demod::BitStart b = demod::bitStart(t, k);
        at[k] = m + j + b.sample;
        phase[k] = uint8_t(b.phase);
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

} // namespace sensitive
