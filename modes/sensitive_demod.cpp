#include "modes/sensitive_demod.h"

#include "base/log.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/demod_detail.h"
#include "modes/icao_filter.h"

#include <algorithm>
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
// (between the second and third pulse, and after the fourth before the data).
// Bit i set for each position base+i (i < 64) that passes. Reads m[base .. base+81].
uint64_t softPreambleMask(const uint16_t* m, int base)
{
    uint64_t mask = 0;
#if defined(__SSE2__)
    for (int i = 0; i < 64; i += 8) {
        const uint16_t* a = m + base + i;
        auto at = [a](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)); };
        // Means halved so that the sums stay below 32768 for signed compares.
        const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(at(1), 3), _mm_srli_epi16(at(3), 3)),
                                           _mm_add_epi16(_mm_srli_epi16(at(9), 3), _mm_srli_epi16(at(11), 3)));
        const __m128i low = _mm_add_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(at(5), 5), _mm_srli_epi16(at(6), 5)),
                          _mm_add_epi16(_mm_srli_epi16(at(7), 5), _mm_srli_epi16(at(8), 5))),
            _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(at(14), 5), _mm_srli_epi16(at(15), 5)),
                          _mm_add_epi16(_mm_srli_epi16(at(16), 5), _mm_srli_epi16(at(17), 5))));
        // mean(high) > 2 * mean(low)  <=>  high > 4 * low here.
        const __m128i low2 = _mm_adds_epu16(low, low);
        const __m128i limit = _mm_adds_epu16(low2, low2);
        const __m128i fail = _mm_cmpeq_epi16(_mm_subs_epu16(high, limit), _mm_setzero_si128());
        const __m128i pass = _mm_andnot_si128(fail, _mm_set1_epi16(-1));
        const uint32_t bits = uint32_t(_mm_movemask_epi8(_mm_packs_epi16(pass, _mm_setzero_si128()))) & 0xFF;
        mask |= uint64_t(bits) << i;
    }
#else
    for (int i = 0; i < 64; ++i) {
        const uint16_t* a = m + base + i;
        const int32_t high = (a[1] >> 3) + (a[3] >> 3) + (a[9] >> 3) + (a[11] >> 3);
        const int32_t low = (a[5] >> 5) + (a[6] >> 5) + (a[7] >> 5) + (a[8] >> 5) + (a[14] >> 5) +
                            (a[15] >> 5) + (a[16] >> 5) + (a[17] >> 5);
        if (high > 4 * low)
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

// Whether the preamble at j stands out at least as much as at its two
// neighbours: a reply passes the soft test at several positions in a row,
// and the five alignments of the best of them cover it.
inline bool softPeak(const uint16_t* m, int j)
{
    const PreambleLevels here = levelsAt(m + j), before = levelsAt(m + j - 1), after = levelsAt(m + j + 1);
    return here.high * before.low >= before.high * here.low && here.high * after.low >= after.high * here.low;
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
constexpr bool nearPureParity(int df)
{
    for (int target : {11, 17, 18})
        if (__builtin_popcount(unsigned(df ^ target)) <= 1)
            return true;
    return false;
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
// the first five bits are no near DF 11/17/18, or when the first 16 bits'
// mean confidence is not above `quiet16` / 16: noise, not a reply.
bool sliceFull(const uint16_t* m, int j, int t, int64_t quiet16, Sliced& s)
{
    std::memset(s.frame, 0, sizeof s.frame);
    s.strength = 0;
    for (int k = 0; k < 112; ++k) {
        if (k == 5 && !nearPureParity(s.frame[0] >> 3))
            return false;
        // Noise mostly fails at eight bits already; a reply's bits vary
        // more over eight, hence the lower bar there.
        if ((k == 8 && 5 * s.strength <= quiet16 * 2) || (k == 16 && s.strength <= quiet16))
            return false;
        const int offset = 95 + t + 12 * k;
        const uint16_t* a = m + j + offset / 5;
        const int32_t* w = kWeights[offset % 5];
        const int32_t v = w[0] * a[0] + w[1] * a[1] + w[2] * a[2] + w[3] * a[3];
        if (v > 0)
            s.frame[k / 8] |= uint8_t(0x80 >> (k % 8));
        if (k < 56)
            s.strength += std::abs(v);
    }
    return true;
}

// Whether the first 56 bits of alignment t at j decide as clearly as those
// of a reply do (the test sliceFull makes of the first 16). Noise that
// passes the preamble test and makes an address/parity reply with the
// address of a known aircraft fails it.
bool standsOut(const uint16_t* m, int j, int t)
{
    int64_t strength = 0;
    for (int k = 0; k < 56; ++k) {
        const int offset = 95 + t + 12 * k;
        const uint16_t* a = m + j + offset / 5;
        const int32_t* w = kWeights[offset % 5];
        strength += std::abs(w[0] * a[0] + w[1] * a[1] + w[2] * a[2] + w[3] * a[3]);
    }
    return strength > 56 * 12 * levelsAt(m + j).low / 16;
}

// DF 11, 17 and 18: parity that carries nothing but itself.
bool pureParityFormat(const uint8_t* frame)
{
    const int df = frame[0] >> 3;
    return df == 11 || df == 17 || df == 18;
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
void sliceSequence(const uint16_t* m, int j, int t, float floor, Sliced& s)
{
    // Pulse amplitude from the first pass's decisions: each bit has one chip on.
    float onSum = 0, onSquares = 0;
    for (int k = 0; k < 112; ++k) {
        const int offset = 95 + t + 12 * k, p = offset % 5;
        const uint16_t* a = m + j + offset / 5;
        const int chip = bitOf(s.frame, k) ? p : p + 6;
        for (int i = 0; i < 4; ++i) {
            const float c = float(overlapFifths(chip, chip + 6, i)) * 0.2f;
            onSum += c * float(a[i]);
            onSquares += c * c;
        }
    }
    const float pulse = std::max(onSum / onSquares, floor);

    // expected[p][prev][bit][i]: sample i of a bit at phase p; samples[p]: how many.
    float expected[5][2][2][3];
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
                    expected[p][prev][bit][i] = std::sqrt(amplitude * amplitude + floor * floor);
                }
    }
    // The misfit of bit k's samples for a (previous, this) pair.
    auto misfit = [&](int k, int prev, int bit) {
        const int offset = 95 + t + 12 * k, p = offset % 5;
        const uint16_t* a = m + j + offset / 5;
        float e = 0;
        for (int i = 0; i < samples[p]; ++i) {
            const float d = float(a[i]) - expected[p][prev][bit][i];
            e += d * d;
        }
        return e;
    };

    // The preamble's quiet end comes before the first bit: as after a 1.
    float cost[2] = {misfit(0, 1, 0), misfit(0, 1, 1)};
    uint8_t from[112][2];
    from[0][0] = from[0][1] = 1;
    for (int k = 1; k < 112; ++k) {
        float next[2];
        for (int bit = 0; bit < 2; ++bit) {
            const float via0 = cost[0] + misfit(k, 0, bit), via1 = cost[1] + misfit(k, 1, bit);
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
        float keep = misfit(k, prev, bits[k]), change = misfit(k, prev, !bits[k]);
        if (k < 111) {
            keep += misfit(k + 1, bits[k], bits[k + 1]);
            change += misfit(k + 1, !bits[k], bits[k + 1]);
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

// The fewest flips (0, 1 or 2) that give this alignment a pure-parity frame
// with a zero residual (DF 17/18, or DF 11 with interrogator code 0), applied
// to s.frame; -1 when there are none.
int correct(Sliced& s)
{
    const uint32_t r112 = crcResidual(s.frame, 112);
    const uint32_t r56 = crcResidual(s.frame, 56);
    if (r112 == 0 && pureParityLong(s.frame))
        return 0;
    if (r56 == 0 && pureParityShort(s.frame)) {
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
    b = sensitive::bitForSyndrome(r56, 56);
    if (b >= 0) {
        flip(s.frame, b);
        if (pureParityShort(s.frame)) {
            std::memset(s.frame + 7, 0, 7);
            return 1;
        }
        flip(s.frame, b);
    }

    // Two flips, both among the least confident bits of a long frame: the
    // first among the kWeakFirst weakest, the second among the kWeakSecond.
    int weakest[kWeakFirst];
    int found = 0;
    for (int k = 0; k < 112; ++k) {
        const float c = s.confidence[k];
        if (found == kWeakFirst && c >= s.confidence[weakest[kWeakFirst - 1]])
            continue;
        int at = found < kWeakFirst ? found++ : kWeakFirst - 1;
        while (at > 0 && s.confidence[weakest[at - 1]] > c) {
            weakest[at] = weakest[at - 1];
            --at;
        }
        weakest[at] = k;
    }
    for (int i = 0; i < found; ++i) {
        const int a = weakest[i];
        const int second = sensitive::bitForSyndrome(r112 ^ sensitive::syndromeOfBit(a, 112), 112);
        if (second < 0 || second == a)
            continue;
        int weaker = 0;
        for (int k = 0; k < 112; ++k)
            weaker += s.confidence[k] < s.confidence[second];
        if (weaker >= kWeakSecond)
            continue;
        flip(s.frame, a);
        flip(s.frame, second);
        if (pureParityLong(s.frame))
            return 2;
        flip(s.frame, a);
        flip(s.frame, second);
    }
    return -1;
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

void SensitiveDemodulator::rememberUnpassed(uint32_t address)
{
    unpassed_[unpassedNext_] = {samples_, address, true};
    unpassedNext_ = (unpassedNext_ + 1) % kUnpassed;
}

bool SensitiveDemodulator::wasUnpassed(uint32_t address) const
{
    for (const Unpassed& u : unpassed_)
        if (u.used && u.address == address && u.at + kHoldSamples >= samples_)
            return true;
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
    slot->at = samples_;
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
        if (samples_ - h.at <= kHoldSamples)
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
    if (strict) {
        uint8_t best[14];
        int score;
        const int t = demod::bestCandidate(m, j, best, &score, filter);
        if (t >= 0 && (pureParityFormat(best) || standsOut(m, j, t))) {
            logCandidate(log, score, best);
            ModesMessage mm;
            std::memset(&mm, 0, sizeof mm);
            // Scored and decoded as by the default path.
            if (decodeModesFrame(&mm, best, filter) < 0)
                return -1;
            sink.onMessage(mm);
            const int df = mm.downlinkFormat;
            if (heldUsed_ > 0 && (df == 11 || df == 17 || df == 18))
                releaseHeld(mm.announcedAddress, filter, sink, log);
            return j + frameBitsOf(best) * 12 / 5 + 1;
        }
    }

    if (!soft || (!strict && j > 0 && !softPeak(m, j)))
        return -1;
    // Pure parity only: the fewest flips over the alignments tried, the
    // strongest alignment among equals.
    Sliced best;
    best.strength = 0;
    int bestFlips = 3;
    uint32_t vouching[2];
    int vouchers = 0;
    // A bit of a reply decides by about five pulse amplitudes, noise by
    // less than three times the noise's mean: ask for six.
    const int64_t low = levelsAt(m + j).low;
    const int64_t quiet16 = 12 * low;
    // The quiet samples' mean: the noise's mean magnitude.
    const float floor = float(low) / 8.0f;
    // A soft peak may sit one sample late when two positions tie: its
    // alignments start two fifths of a sample earlier. The two alignments
    // the preamble favours get the plain pass; a clean frame needs no more,
    // else the sequence decision (dearer), the stronger first.
    Sliced sliced[2];
    int alignment[2];
    int passed = 0;
    int chosen[2];
    const int choices = bestAlignments(m, j, strict ? 4 : 2, chosen);
    for (int c = 0; c < choices; ++c) {
        const int t = chosen[c];
        Sliced& s = sliced[passed];
        if (!sliceFull(m, j, t, quiet16, s))
            continue;
        alignment[passed++] = t;
        if (cleanPureParity(s.frame) && (bestFlips > 0 || s.strength > best.strength)) {
            bestFlips = 0;
            best = s;
        }
    }
    if (bestFlips > 0 && passed > 0) {
        int order[2] = {0, 1};
        if (passed == 2 && sliced[1].strength > sliced[0].strength)
            std::swap(order[0], order[1]);
        for (int n = 0; n < passed; ++n) {
            Sliced& candidate = sliced[order[n]];
            sliceSequence(m, j, alignment[order[n]], floor, candidate);
            const int flips = correct(candidate);
            if (flips < 0) {
                if (pureParityLong(candidate.frame))
                    vouching[vouchers++] = frameBits(candidate.frame, 9, 32);
                continue;
            }
            if (flips < bestFlips || (flips == bestFlips && candidate.strength > best.strength)) {
                bestFlips = flips;
                best = candidate;
            }
        }
    }
    if (bestFlips > 2) {
        // Too many wrong bits to pass, but a squitter whose address bits
        // came through clean still vouches for a frame held from that address.
        for (int v = 0; v < vouchers; ++v) {
            if (isHeld(vouching[v])) {
                releaseHeld(vouching[v], filter, sink, log);
                return -1;
            }
        }
        for (int v = 0; v < vouchers; ++v)
            rememberUnpassed(vouching[v]);
        return -1;
    }

    logCandidate(log, -3 - bestFlips, best.frame);
    const uint32_t address = frameBits(best.frame, 9, 32);
    if (bestFlips == 0 || filter.lookup(address)) {
        deliver(best.frame, bestFlips, filter, sink, log);
    } else {
        // A corrected frame from an address not heard lately: only a second
        // frame from it makes it count.
        if (isHeld(address) || wasUnpassed(address)) {
            deliver(best.frame, bestFlips, filter, sink, log);
        } else {
            hold(best.frame, address, bestFlips);
            log.text("\nheld");
        }
    }
    return j + frameBitsOf(best.frame) * 12 / 5 + 1;
}

void SensitiveDemodulator::demodulate(const MagBuffer& slot, IcaoFilter& filter, ModesMessageSink& sink,
                                      DiagnosticLog& log)
{
    const uint16_t* m = slot.data;
    const int length = static_cast<int>(slot.length);
    if (!m || length <= 0)
        return;

    // The default path's positions, and those whose preamble stands out.
    uint64_t shape = 0, soft = 0;
    demod::scanPositions(
        m, length,
        [&](int base, uint64_t wordShape) {
            shape = wordShape;
            soft = softPreambleMask(m, base);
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
}
