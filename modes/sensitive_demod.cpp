#include "modes/sensitive_demod.h"

#include "base/log.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/demod_detail.h"
#include "modes/icao_filter.h"

#include <algorithm>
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
// than 2.5 times the mean of eight samples that are quiet in every alignment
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
        // mean(high) > kRatio * mean(low)  <=>  high > 2 * kRatio * low here.
        const __m128i low2 = _mm_adds_epu16(low, low);
        const __m128i low4 = _mm_adds_epu16(low2, low2);
        const __m128i limit = _mm_adds_epu16(low4, low);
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
        if (high > 5 * low)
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
    int32_t confidence[112];
    int64_t strength; // sum of confidences over the first 56 bits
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

// Slices alignment t at j; false (early) when the first five bits are no
// near DF 11/17/18, or when the first 16 bits' mean confidence is not above
// `quiet16` / 16: noise, not a reply.
bool sliceFull(const uint16_t* m, int j, int t, int64_t quiet16, Sliced& s)
{
    std::memset(s.frame, 0, sizeof s.frame);
    s.strength = 0;
    for (int k = 0; k < 112; ++k) {
        if (k == 5 && !nearPureParity(s.frame[0] >> 3))
            return false;
        if (k == 16 && s.strength <= quiet16)
            return false;
        const int offset = 95 + t + 12 * k;
        const uint16_t* a = m + j + offset / 5;
        const int32_t* w = kWeights[offset % 5];
        const int32_t v = w[0] * a[0] + w[1] * a[1] + w[2] * a[2] + w[3] * a[3];
        if (v > 0)
            s.frame[k / 8] |= uint8_t(0x80 >> (k % 8));
        s.confidence[k] = std::abs(v);
        if (k < 56)
            s.strength += s.confidence[k];
    }
    return true;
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
constexpr int kWeakFirst = 6;
constexpr int kWeakSecond = 16;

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
        const int32_t c = s.confidence[k];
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
    // A held frame older than a minute of signal no longer vouches for anything.
    constexpr uint64_t kHoldSamples = uint64_t(60) * 2400000;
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
    mm.slotPosition = position_;
    mm.signalLevel = level_;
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
    level_ = preambleLevel(m + j);
    if (strict) {
        uint8_t best[14];
        int score;
        if (demod::bestCandidate(m, j, best, &score, filter) >= 0) {
            logCandidate(log, score, best);
            ModesMessage mm;
            std::memset(&mm, 0, sizeof mm);
            // Scored and decoded as by the default path.
            if (decodeModesFrame(&mm, best, filter) < 0)
                return -1;
            mm.slotPosition = position_;
            mm.signalLevel = level_;
            sink.onMessage(mm);
            const int df = mm.downlinkFormat;
            if (heldUsed_ > 0 && (df == 11 || df == 17 || df == 18))
                releaseHeld(mm.announcedAddress, filter, sink, log);
            return j + frameBitsOf(best) * 12 / 5 + 1;
        }
    }

    if (!soft || (!strict && j > 0 && !softPeak(m, j)))
        return -1;
    // Pure parity only: the fewest flips over the five alignments, the
    // strongest alignment among equals.
    Sliced candidate, best;
    int bestFlips = 3;
    // A bit of a reply decides by about five pulse amplitudes, noise by
    // less than three times the noise's mean: ask for six.
    const int64_t quiet16 = 12 * levelsAt(m + j).low;
    // A soft peak may sit one sample late when two positions tie: its
    // alignments start two fifths of a sample earlier.
    for (int t = strict ? 4 : 2; t <= 8; ++t) {
        if (!sliceFull(m, j, t, quiet16, candidate))
            continue;
        const int flips = correct(candidate);
        if (flips < 0)
            continue;
        if (flips < bestFlips || (flips == bestFlips && candidate.strength > best.strength)) {
            bestFlips = flips;
            best = candidate;
        }
    }
    if (bestFlips > 2)
        return -1;

    logCandidate(log, -3 - bestFlips, best.frame);
    const uint32_t address = frameBits(best.frame, 9, 32);
    if (bestFlips == 0 || filter.lookup(address)) {
        deliver(best.frame, bestFlips, filter, sink, log);
    } else {
        // A corrected frame from an address not heard lately: only a second
        // frame from it makes it count.
        bool paired = false;
        for (const Held& h : held_)
            paired |= h.used && h.address == address;
        if (paired) {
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
