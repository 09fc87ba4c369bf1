/*
 * Finds Mode S replies in a 2.4 MHz magnitude buffer, decodes them and delivers them. A cheap
 * screen built from neighbour comparisons, 64 positions at a time (compareWord, shapeMask), picks
 * positions. Each of these gets the full preamble test, then slicing at five sub-sample
 * alignments, scoring, decoding and delivery. demodulate2400 drives scanPositions, and for each
 * screened position tryPosition runs preambleAt, bestCandidate, logCandidate and decodeAndDeliver
 * in that order. An accepted reply makes scanning resume after its last bit, and slicing reads
 * into the look-ahead samples that follow the slot.
 */
#include "modes/demod.h"

#include "modes/decode.h"
#include "modes/demod_detail.h"
#include "modes/icao_filter.h"
#include "base/log.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace demod {

namespace {

// The bit decision for a phase known at compile time.
template <int Phase>
inline int32_t sliceValueT(const uint16_t* m, int p)
{
    // Each weight is how many fifths of a sample the first half-bit covers minus how many the
    // second covers. At phase 0 the first 6 fifths take all of m0 and 1 of m1, the second 4 of m1
    // and 2 of m2: 5m0 - 3m1 - 2m2. Phase 4 spills into m3.
    const int32_t m0 = m[p], m1 = m[p + 1], m2 = m[p + 2];
    if constexpr (Phase == 0)
        return 5 * m0 - 3 * m1 - 2 * m2;
    else if constexpr (Phase == 1)
        return 4 * m0 - m1 - 3 * m2;
    else if constexpr (Phase == 2)
        return 3 * m0 + m1 - 4 * m2;
    else if constexpr (Phase == 3)
        return 2 * m0 + 3 * m1 - 5 * m2;
    else
        return m0 + 5 * m1 - 5 * m2 - static_cast<int32_t>(m[p + 3]);
}

} // namespace

int32_t sliceValue(const uint16_t* m, int p, int phase)
{
    // Any phase outside 0..3 is treated as 4.
    switch (phase) {
    case 0:
        return sliceValueT<0>(m, p);
    case 1:
        return sliceValueT<1>(m, p);
    case 2:
        return sliceValueT<2>(m, p);
    case 3:
        return sliceValueT<3>(m, p);
    default:
        return sliceValueT<4>(m, p);
    }
}

int preambleAt(const uint16_t* m, int j)
{
    const uint16_t* a = m + j;
    // A rise at a0→a1 and a fall at a12→a13 are required before any pattern is tried.
    if (!(a[0] < a[1] && a[12] > a[13]))
        return 0;
    const int32_t a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7],
                  a8 = a[8], a9 = a[9], a10 = a[10], a11 = a[11], a12 = a[12];
    int pattern;
    int32_t high, signal, noise;
    // The patterns are checked in order and the first match wins; high is a quarter of the pulse
    // samples' sum and serves as the ceiling for the quiet samples below.
    if (a1 > a2 && a2 < a3 && a3 > a4 && a8 < a9 && a9 > a10 && a10 < a11) {
        pattern = 1;
        high = (a1 + a3 + a9 + a11 + a12) / 4;
        signal = a1 + a3 + a9;
        noise = a5 + a6 + a7;
    } else if (a1 > a2 && a2 < a3 && a3 > a4 && a8 < a9 && a9 > a10 && a11 < a12) {
        pattern = 2;
        high = (a1 + a3 + a9 + a12) / 4;
        signal = a1 + a3 + a9 + a12;
        noise = a5 + a6 + a7 + a8;
    } else if (a1 > a2 && a2 < a3 && a4 > a5 && a8 < a9 && a10 > a11 && a11 < a12) {
        pattern = 3;
        high = (a1 + a3 + a4 + a9 + a10 + a12) / 4;
        signal = a1 + a12;
        noise = a6 + a7;
    } else if (a1 > a2 && a3 < a4 && a4 > a5 && a9 < a10 && a10 > a11 && a11 < a12) {
        pattern = 4;
        high = (a1 + a4 + a10 + a12) / 4;
        signal = a1 + a4 + a10 + a12;
        noise = a5 + a6 + a7 + a8;
    } else if (a2 > a3 && a3 < a4 && a4 > a5 && a9 < a10 && a10 > a11 && a11 < a12) {
        pattern = 5;
        high = (a1 + a2 + a4 + a10 + a12) / 4;
        signal = a4 + a10 + a12;
        noise = a6 + a7 + a8;
    } else {
        return 0;
    }
    // e.g. signal 3000 and noise 2100: 6000 < 6300, so it is rejected.
    if (2 * signal < 3 * noise)
        return 0;
    // The gap samples 5..8 and the samples 14..18 after the preamble must stay below high.
    if (a5 >= high || a6 >= high || a7 >= high || a8 >= high || a[14] >= high || a[15] >= high ||
        a[16] >= high || a[17] >= high || a[18] >= high)
        return 0;
    return pattern;
}

int candidateBytes(uint8_t firstByte)
{
    // The downlink format is the top five bits: known short formats give 7 bytes, known long ones
    // 14, and any other 1, so only the first byte gets sliced (0x8D → DF 17 → 14).
    switch (firstByte >> 3) {
    case 0:
    case 4:
    case 5:
    case 11:
        return 7;
    case 16:
    case 17:
    case 18:
    case 20:
    case 21:
    case 24:
        return 14;
    default:
        return 1;
    }
}

namespace {

// Bit K of alignment T: its sample and phase are known at compile time, so
// every bit is a few multiply-adds.
template <int T, int K>
inline void sliceBitT(const uint16_t* m, int j, uint8_t* out)
{
    constexpr BitStart at = bitStart(T, K);
    // Bits are ORed in, most significant first, so the buffer must start zeroed.
    out[K / 8] |= static_cast<uint8_t>((sliceValueT<at.phase>(m, j + at.sample) > 0 ? 1 : 0) << (7 - K % 8));
}

template <int T, int First, int... I>
inline void sliceRangeT(const uint16_t* m, int j, uint8_t* out, std::integer_sequence<int, I...>)
{
    (sliceBitT<T, First + I>(m, j, out), ...);
}

template <int T>
int sliceCandidateT(const uint16_t* m, int j, uint8_t* out)
{
    // Bytes past the sliced length stay zero, so the candidate can be passed on as 14 bytes.
    std::memset(out, 0, 14);
    sliceRangeT<T, 0>(m, j, out, std::make_integer_sequence<int, 8>{});
    const int bytes = candidateBytes(out[0]);
    if (bytes >= 7)
        sliceRangeT<T, 8>(m, j, out, std::make_integer_sequence<int, 48>{});
    if (bytes == 14)
        sliceRangeT<T, 56>(m, j, out, std::make_integer_sequence<int, 56>{});
    return bytes;
}

} // namespace

int sliceCandidate(const uint16_t* m, int j, int t, uint8_t* out)
{
    // Any t outside 4..7 is treated as 8.
    switch (t) {
    case 4:
        return sliceCandidateT<4>(m, j, out);
    case 5:
        return sliceCandidateT<5>(m, j, out);
    case 6:
        return sliceCandidateT<6>(m, j, out);
    case 7:
        return sliceCandidateT<7>(m, j, out);
    default:
        return sliceCandidateT<8>(m, j, out);
    }
}

int bestCandidate(const uint16_t* m, int j, uint8_t* out, int* score, const IcaoFilter& filter)
{
    // Two buffers are swapped rather than copied: the winner stays in best, and the next slice
    // overwrites spare.
    uint8_t candidates[2][14];
    uint8_t* best = candidates[0];
    uint8_t* spare = candidates[1];
    int bestScore = -2;
    int bestT = -1;
    auto consider = [&](int t, int bytes) {
        // A 1-byte candidate is scored on just 8 bits.
        const int s = scoreModesFrame(spare, bytes * 8, filter);
        // Strictly greater: of equal scores the earlier alignment stays.
        if (s > bestScore) {
            bestScore = s;
            bestT = t;
            std::swap(best, spare);
        }
    };
    consider(4, sliceCandidateT<4>(m, j, spare));
    consider(5, sliceCandidateT<5>(m, j, spare));
    consider(6, sliceCandidateT<6>(m, j, spare));
    consider(7, sliceCandidateT<7>(m, j, spare));
    consider(8, sliceCandidateT<8>(m, j, spare));
    *score = bestScore;
    // out is left untouched here, but *score is still set.
    if (bestScore < 0)
        return -1;
    std::memcpy(out, best, 14);
    return bestT;
}

void compareWord(const uint16_t* m, uint64_t& lt, uint64_t& gt)
{
#if defined(__SSE2__)
    // XOR with 0x8000 maps unsigned order onto signed order so that the signed compare works;
    // packs merges two 8-lane masks into 16 bytes, and movemask gives 16 result bits per step.
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    uint64_t l = 0, g = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i a0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i)), bias);
        const __m128i b0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i + 1)), bias);
        const __m128i a1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i + 8)), bias);
        const __m128i b1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i + 9)), bias);
        const uint32_t gm = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(a0, b0), _mm_cmpgt_epi16(a1, b1))));
        const uint32_t lm = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(b0, a0), _mm_cmpgt_epi16(b1, a1))));
        g |= static_cast<uint64_t>(gm) << i;
        l |= static_cast<uint64_t>(lm) << i;
    }
    lt = l;
    gt = g;
#else
    uint64_t l = 0, g = 0;
    for (int i = 0; i < 64; ++i) {
        l |= static_cast<uint64_t>(m[i] < m[i + 1]) << i;
        g |= static_cast<uint64_t>(m[i] > m[i + 1]) << i;
    }
    lt = l;
    gt = g;
#endif
}

uint64_t shapeMask(uint64_t lt0, uint64_t gt0, uint64_t lt1, uint64_t gt1)
{
    // sh(lo, hi, k) puts the comparison of position i + k at bit i, taking bits from the next
    // word; Gk means m[i+k] > m[i+k+1].
    auto sh = [](uint64_t lo, uint64_t hi, int k) { return (lo >> k) | (hi << (64 - k)); };
    const uint64_t L0 = lt0;
    const uint64_t G1 = sh(gt0, gt1, 1), G2 = sh(gt0, gt1, 2), G3 = sh(gt0, gt1, 3),
                   G4 = sh(gt0, gt1, 4), G9 = sh(gt0, gt1, 9), G10 = sh(gt0, gt1, 10),
                   G12 = sh(gt0, gt1, 12);
    const uint64_t L2 = sh(lt0, lt1, 2), L3 = sh(lt0, lt1, 3), L8 = sh(lt0, lt1, 8),
                   L9 = sh(lt0, lt1, 9), L10 = sh(lt0, lt1, 10), L11 = sh(lt0, lt1, 11);
    const uint64_t p12 = G1 & L2 & G3 & L8 & G9 & (L10 | L11);
    const uint64_t p3 = G1 & L2 & G4 & L8 & G10 & L11;
    const uint64_t p45 = (G1 | G2) & L3 & G4 & L9 & G10 & L11;
    // Exactly the comparisons of preambleAt: L0 & G12 is its rise and fall, p12 covers patterns 1
    // and 2, p3 pattern 3, and p45 patterns 4 and 5.
    return L0 & G12 & (p12 | p3 | p45);
}

void logCandidate(DiagnosticLog& log, int score, const uint8_t* frame)
{
    // The 14 frame bytes are copied into a zeroed 30-byte buffer before it goes to log.frame.
    uint8_t dump[30] = {};
    std::memcpy(dump, frame, 14);
    log.text("\nbestscore ");
    log.number(score);
    log.text("\nmsglen ");
    log.number(replyBits(frame[0]));
    log.text("\nbestmsg ");
    log.frame(dump);
}

bool decodeAndDeliver(const uint8_t* frame, const uint16_t* m, int j, int corrected, IcaoFilter& filter,
                      ModesMessageSink& sink, DiagnosticLog& log, ModesMessage& mm)
{
    // Zeroed because the decoder sets only what the frame carries; the position fields are added
    // only after acceptance.
    std::memset(&mm, 0, sizeof mm);
    if (decodeModesFrame(&mm, frame, filter) != DecodeResult::Accepted)
        return false;
    mm.correctedBits = corrected;
    mm.slotPosition = j;
    // The level is measured at the preamble, m + j.
    mm.signalLevel = preambleLevel(m + j);
    if (corrected > 0) {
        log.text("\ncorrected ");
        log.number(corrected);
    }
    sink.onMessage(mm);
    return true;
}

namespace {

// Tests position j; returns the next position to scan after a reply that was
// decoded and accepted, else -1.
int tryPosition(const uint16_t* m, int j, IcaoFilter& filter, ModesMessageSink& sink, DiagnosticLog& log)
{
    if (!preambleAt(m, j))
        return -1;

    uint8_t best[14];
    int bestScore;
    if (bestCandidate(m, j, best, &bestScore, filter) < 0)
        return -1;
    logCandidate(log, bestScore, best);

    ModesMessage mm;
    if (!decodeAndDeliver(best, m, j, 0, filter, sink, log, mm))
        return -1;
    // e.g. j = 1000 and 112 bits give 1000 + 268 + 1 = 1269.
    return afterReply(j, replyBits(best[0]));
}

} // namespace

uint64_t preambleShapeMask(const uint16_t* m, int base)
{
    // The same mask that scanPositions builds for one word, but computed without carrying state
    // from word to word.
    uint64_t lt0, gt0, lt1, gt1;
    compareWord(m + base, lt0, gt0);
    compareWord(m + base + 64, lt1, gt1);
    return shapeMask(lt0, gt0, lt1, gt1);
}

} // namespace demod

void demodulate2400(const MagBuffer& slot, IcaoFilter& filter, ModesMessageSink& sink, DiagnosticLog& log)
{
    const uint16_t* m = slot.data;
    const int length = static_cast<int>(slot.length);
    // A null or empty buffer produces no output.
    if (!m || length <= 0)
        return;

    // The neighbour comparisons of 64 positions at a time screen out almost
    // every position; the full preamble test runs only where the shape fits.
    demod::scanPositions(
        m, length, [](int, uint64_t shape) { return shape; },
        [&](int base, int i) { return demod::tryPosition(m, base + i, filter, sink, log); });
}
