#include "modes/sensitive_demod.h"

#include "base/log.h"
#include "modes/decode.h"
#include "modes/demod_detail.h"
#include "modes/icao_filter.h"
#include "modes/parity_correction.h"
#include "modes/sequence_slicer.h"
#include "modes/soft_preamble.h"

#include <algorithm>
#include <climits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace sensitive;

namespace {

// What tryPosition returns where it found no reply.
constexpr int kNoReply = -1;
// The most flips a soft candidate's correction makes.
constexpr int kMostFlips = 3;

// How an alignment's bits were decided: each bit alone, or as a sequence
// (which also gives each bit's confidence).
enum class Decision : uint8_t { Plain, Sequence };

} // namespace

// A position the soft preamble picked: its levels, the alignments sliced to
// the end, and the best frame they gave. Pure parity only: the fewest flips
// over the alignments tried, the strongest alignment among equals.
struct SensitiveDemodulator::SoftCandidate {
    const uint16_t* m;
    int j;
    PreambleLevels levels;
    // How much the pulses stand out from the quiet samples.
    int64_t contrast;
    Sliced sliced[2];
    int alignment[2];
    Decision decision[2] = {Decision::Plain, Decision::Plain};
    int passed = 0;
    bool triedSequence = false;
    Sliced best;
    int bestFlips = kMostFlips + 1;
};

SensitiveDemodulator::SensitiveDemodulator()
{
    // Build the syndrome tables now rather than on the first weak reply.
    bitForSyndrome(1, 56);
}

int SensitiveDemodulator::heldCount() const { return held_.count(); }

int64_t SensitiveDemodulator::noiseLimit() const
{
    // Strengths over the first 56 bits, as multiples of 56 noise means: a
    // reply of 9 dB comes to at least 5.4, noise that looks like one to at
    // most about 3.3. Below 4.5 even a frame whose parity passes is taken
    // for noise.
    return int64_t(4.5f * 56 * noiseFloor_);
}

bool SensitiveDemodulator::deliver(const uint8_t* frame, int corrected, Output& out)
{
    ModesMessage mm;
    if (!demod::decodeAndDeliver(frame, slot_, position_, corrected, out.filter, out.sink, out.log, mm))
        return false;
    const int df = mm.downlinkFormat;
    if (held_.count() > 0 && (df == 11 || df == 17 || df == 18))
        releaseHeld(mm.announcedAddress, out);
    return true;
}

void SensitiveDemodulator::releaseHeld(uint32_t address, Output& out)
{
    held_.release(address, here(), [&](const uint8_t* frame, int corrected) { deliver(frame, corrected, out); });
}

SensitiveDemodulator::DefaultReading SensitiveDemodulator::readAsDefault(const uint16_t* m, int j, Output& out,
                                                                         int* next)
{
    uint8_t best[14];
    int score;
    const int t = demod::bestCandidate(m, j, best, &score, out.filter);
    // Noise passes the preamble test now and then, and once in many
    // millions its bits pass parity too (or match the address of a
    // known aircraft): the default path takes such frames, this one
    // asks that the bits stand out from the noise as a reply's do.
    if (t < 0 || strength56(m, j, t) < noiseLimit())
        return DefaultReading::Faint;
    demod::logCandidate(out.log, score, best);
    // Scored and decoded as by the default path.
    if (!deliver(best, 0, out))
        return DefaultReading::Refused;
    *next = demod::afterReply(j, demod::replyBits(best[0]));
    return DefaultReading::Delivered;
}

bool SensitiveDemodulator::slicePlainly(SoftCandidate& c, Preambles passed) const
{
    // A bit of a reply decides by about five pulse amplitudes, noise by
    // less than three times the noise's mean: ask for six.
    const int64_t quiet16 = 12 * c.levels.low;
    // A soft peak may sit one sample late when two positions tie: its
    // alignments start two fifths of a sample earlier. The two alignments
    // the preamble favours get the plain pass; a clean frame needs no more,
    // else the sequence decision (dearer), the stronger first.
    const int first = passes(passed, Preambles::Default) ? 4 : 2;
    const int64_t noiseLimit = this->noiseLimit();
    for (const int t : bestAlignments(c.m, c.j, first)) {
        Sliced& s = c.sliced[c.passed];
        if (!slicePlain(c.m, c.j, t, quiet16, s))
            continue;
        c.alignment[c.passed++] = t;
        if (s.strength >= noiseLimit && cleanPureParity(s.frame)) {
            c.bestFlips = 0;
            c.best = s;
            return true;
        }
    }
    return false;
}

void SensitiveDemodulator::decideAsSequence(SoftCandidate& c) const
{
    if (c.passed == 0)
        return;
    // The quiet samples' mean: the noise's mean magnitude.
    const float floor = float(c.levels.low) / 8.0f;
    // Below about 7 dB the sequence decision rarely brings a frame
    // through; noise stays below half of this.
    const int64_t hopeless = int64_t(5.5f * 56 * noiseFloor_);
    // About 17 dB and up.
    const int64_t clearLimit = int64_t(18.0f * 56 * noiseFloor_);
    int order[2] = {0, 1};
    if (c.passed == 2 && c.sliced[1].strength > c.sliced[0].strength)
        std::swap(order[0], order[1]);
    for (int n = 0; n < c.passed; ++n) {
        Sliced& candidate = c.sliced[order[n]];
        if (candidate.strength < hopeless)
            break;
        c.triedSequence = true;
        // A reply this clear was sliced as well as it can be: one wrong
        // bit may be fixed, no more. Mostly it is some other alignment of
        // a reply that passes elsewhere.
        const bool clear = candidate.strength >= clearLimit;
        if (!clear)
            sliceSequence(c.m, c.j, c.alignment[order[n]], floor, candidate);
        const int flips = correctPureParity(candidate.frame, candidate.confidence,
                                            clear ? FlipReach::OneBit : FlipReach::UpToThree);
        c.decision[order[n]] = clear ? Decision::Plain : Decision::Sequence;
        if (flips == kUncorrectable)
            continue;
        if (flips < c.bestFlips || (flips == c.bestFlips && candidate.strength > c.best.strength)) {
            c.bestFlips = flips;
            c.best = candidate;
        }
        if (c.bestFlips <= 1)
            break;
    }
}

int SensitiveDemodulator::onUnpassed(const SoftCandidate& c, Output& out)
{
    // A reply too weak to pass: inside it only a preamble that stands
    // out more gets another try (the default path's positions all do).
    if (c.triedSequence) {
        failedUntil_ = c.j + 112 * 12 / 5;
        failedContrast_ = c.contrast;
    }
    // Too many wrong bits to pass, but a squitter from the address of a
    // held frame still vouches for it: read as from that address it may
    // pass, else its address bits may have come through clean.
    for (int n = 0; n < c.passed; ++n) {
        const Sliced& s = c.sliced[n];
        if (!pureParityLong(s.frame))
            continue;
        const float* confidence = c.decision[n] == Decision::Sequence ? s.confidence : nullptr;
        if (held_.count() > 0) {
            uint8_t aided[14];
            int flips = 0;
            if (held_.readAsHeld(s.frame, confidence, here(), aided, &flips)) {
                // Delivering it releases the held frames of its address.
                deliver(aided, flips, out);
                return demod::afterReply(c.j, 112);
            }
            const uint32_t address = frameBits(s.frame, 9, 32);
            if (held_.holds(address)) {
                releaseHeld(address, out);
                return kNoReply;
            }
        }
        held_.rememberUnpassed(s.frame, confidence, here());
    }
    return kNoReply;
}

int SensitiveDemodulator::deliverOrHold(const SoftCandidate& c, Output& out)
{
    demod::logCandidate(out.log, -3 - c.bestFlips, c.best.frame);
    const uint32_t address = frameBits(c.best.frame, 9, 32);
    if (c.bestFlips == 0 || out.filter.lookup(address)) {
        deliver(c.best.frame, c.bestFlips, out);
    } else {
        // A corrected frame from an address not heard lately: only a second
        // frame from it makes it count.
        uint8_t partner[14];
        int partnerFlips = 0;
        switch (held_.voucherFor(address, here(), partner, &partnerFlips)) {
        case Voucher::None:
            held_.hold(c.best.frame, address, c.bestFlips, here());
            out.log.text("\nheld");
            break;
        case Voucher::Held:
        case Voucher::UnpassedAddress:
            deliver(c.best.frame, c.bestFlips, out);
            break;
        case Voucher::UnpassedFrame:
            deliver(c.best.frame, c.bestFlips, out);
            deliver(partner, partnerFlips, out);
            break;
        }
    }
    return demod::afterReply(c.j, demod::replyBits(c.best.frame[0]));
}

int SensitiveDemodulator::tryPosition(const uint16_t* m, int j, Preambles passed, Output& out)
{
    slot_ = m;
    position_ = j;
    if (passes(passed, Preambles::Default)) {
        int next = kNoReply;
        switch (readAsDefault(m, j, out, &next)) {
        case DefaultReading::Delivered:
            return next;
        case DefaultReading::Refused:
            return kNoReply;
        case DefaultReading::Faint:
            break;
        }
    }

    if (!passes(passed, Preambles::Soft) || !dataFollows(m, j))
        return kNoReply;
    SoftCandidate c;
    c.m = m;
    c.j = j;
    c.levels = levelsAt(m + j);
    c.contrast = c.levels.high * 2 - c.levels.low;
    // Inside a reply that failed, only a preamble that stands out more (a
    // better start) is worth another try; the reply's own pulses make many.
    if (j < failedUntil_ && c.contrast <= failedContrast_)
        return kNoReply;
    c.best.strength = 0;
    if (!slicePlainly(c, passed))
        decideAsSequence(c);
    if (c.bestFlips > kMostFlips)
        return onUnpassed(c, out);
    return deliverOrHold(c, out);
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
    Output out{filter, sink, log};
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
            const bool peak = (soft >> i) & 1;
            if (!strict && !peak)
                return kNoReply;
            return tryPosition(m, j, strict ? (peak ? Preambles::Both : Preambles::Default) : Preambles::Soft, out);
        });
    samples_ += static_cast<uint64_t>(length);
    failedUntil_ = std::max(0, failedUntil_ - length);
}
