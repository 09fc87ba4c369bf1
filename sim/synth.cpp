/*
 * Turns Mode S frames into noisy 8-bit I/Q samples in two stages. SynthScheduler places the frames
 * one at a time in order of start, drawing spacing, overlap, SNR and carrier phase from its seeded
 * generator. SynthRenderer keeps the replies that can still reach unrendered samples and renders
 * them chunk by chunk, integrating each 0.5 us pulse over the sample periods it covers and adding
 * Gaussian noise before quantising. synthStream interleaves the two stages, so memory does not
 * grow with the signal's length, while synthSchedule and synthRender split them for tests. Every
 * reply that starts before a chunk's end must be added before that chunk is rendered.
 */
#include "sim/synth.h"

#include "receiver/magnitude.h"

#include <algorithm>
#include <cmath>

namespace {

// Samples per render chunk (262144); the output buffers hold twice this in bytes.
constexpr size_t kChunk = 1 << 18;

// Pulses of one reply, in microseconds from its start: four preamble pulses,
// then one per bit (first half for 1, second half for 0). Each lasts 0.5 us.
template <typename F>
void forEachPulse(const std::vector<uint8_t>& frame, F&& pulse)
{
    // Preamble pulse starts in microseconds; data bits begin at 8 us, one per microsecond.
    static const double kPreamble[4] = {0.0, 1.0, 3.5, 4.5};
    for (double p : kPreamble)
        pulse(p);
    const int bits = static_cast<int>(frame.size()) * 8;
    for (int k = 0; k < bits; ++k) {
        // Bits are read most significant first within each byte, byte 0 first.
        const bool one = (frame[k / 8] >> (7 - k % 8)) & 1;
        // Bit k starts at 8 + k us; a 1 pulses in the first half and a 0 at +0.5 us.
        pulse(8.0 + k + (one ? 0.0 : 0.5));
    }
}

// Adds a pulse covering [t0, t1) samples, integrated over each sample period
// (the stick's filtering and decimation seen as a boxcar), into [first, first+count).
template <typename Add>
void integratePulse(double t0, double t1, int64_t first, int64_t count, Add&& add)
{
    // Sample k covers [k, k+1); a pulse from 2.4 to 3.6 gives samples 2 and 3 a cover of 0.6 each.
    int64_t k0 = static_cast<int64_t>(std::floor(t0));
    const int64_t k1 = static_cast<int64_t>(std::ceil(t1));
    for (int64_t k = k0; k < k1; ++k) {
        // Samples outside this chunk are skipped, so a pulse that straddles two chunks is split
        // between the two calls.
        if (k < first || k >= first + count)
            continue;
        const double cover = std::min(t1, double(k + 1)) - std::max(t0, double(k));
        if (cover > 0)
            add(k - first, cover);
    }
}


} // namespace

// A 14-byte reply spans (8 + 112) us, which is 288 samples; a 7-byte reply spans (8 + 56) us,
// which is 153.6 samples.
double synthReplySamples(int bytes) { return (8.0 + bytes * 8) * kSynthSamplesPerUs; }

double synthAmplitudeForSnr(double snrDb, double noiseSigma)
{
    // Complex noise power is 2 sigma squared, so amplitude squared over it equals the linear SNR;
    // 20 dB at sigma 3 gives 3 * sqrt(200), about 42.4 LSB.
    const double sigma = noiseSigma > 0 ? noiseSigma : 3.0;
    return sigma * std::sqrt(2.0 * std::pow(10.0, snrDb / 10.0));
}

// ---------------------------------------------------------------------------
// Scheduling

SynthScheduler::SynthScheduler(std::vector<std::vector<uint8_t>> frames, const SynthOptions& options)
    : frames_(std::move(frames)),
      options_(options),
      rng_(options.seed ^ 0x5CEDULL),
      lead_(options.leadSeconds * kSynthSampleRate),
      end_(options.duration > 0 ? options.duration * kSynthSampleRate : 0.0),
      meanSpacing_(options.rate > 0 ? kSynthSampleRate / options.rate : 2400.0),
      cursor_(lead_),
      lastEnd_(lead_)
{
    // With no frames, next() returns false at once instead of indexing an empty vector.
    done_ = frames_.empty();
}

bool SynthScheduler::next(SynthReply& r)
{
    if (done_)
        return false;
    // Replies that do not overlap keep a small guard after the previous one.
    const double guard = 2.0 * kSynthSamplesPerUs;
    // Frames cycle by modulo, which is how a duration repeats them.
    const auto& frame = frames_[index_ % frames_.size()];
    const double length = synthReplySamples(static_cast<int>(frame.size()));
    r = SynthReply{};
    r.frame = frame;
    // An overlapped reply starts 10 to 90 per cent of the way into the previous one; the first
    // reply never overlaps.
    if (previousStart_ >= 0 && options_.overlap > 0 && rng_.uniform() < options_.overlap) {
        r.start = previousStart_ + rng_.uniform(0.1, 0.9) * previousLength_;
        r.overlapped = true;
    } else {
        // Exponential spacing around the mean, less what the reply itself takes.
        const double slack = std::max(0.0, meanSpacing_ - length - guard);
        // The first reply lands uniformly within one slack after the lead, and later ones get an
        // exponential gap. At rate 1000 with 14 bytes, slack is 2400 - 288 - 4.8 = 2107.2 samples.
        r.start = cursor_ + (previousStart_ < 0 ? rng_.uniform() * slack : rng_.exponential(slack));
    }
    // With a duration, a reply that would end inside the trailing lead ends the schedule and is
    // dropped.
    if (end_ > 0 && r.start + length + lead_ > end_) {
        done_ = true;
        return false;
    }
    // Equal bounds take no random draw, so the draws that follow differ from those made with a
    // range.
    r.snrDb = options_.snrMinDb == options_.snrMaxDb ? options_.snrMinDb
                                                     : rng_.uniform(options_.snrMinDb, options_.snrMaxDb);
    r.amplitude = synthAmplitudeForSnr(r.snrDb, options_.noiseSigma);
    r.phase = rng_.uniform(0, 2 * M_PI);
    // Each reply starts after the one before (inside it, or after its end
    // and guard), so the stream is already in order of start.
    previousStart_ = r.start;
    previousLength_ = length;
    // The max keeps the cursor from moving back when an overlapped reply ends before the previous
    // reply's end plus guard.
    cursor_ = std::max(cursor_, r.start + length + guard);
    lastEnd_ = std::max(lastEnd_, r.start + length);
    ++index_;
    // Without a duration, each frame is placed once and the schedule stops after the last.
    if (end_ <= 0 && index_ >= frames_.size())
        done_ = true; // this one is the last
    return true;
}

uint64_t SynthScheduler::totalSamples() const
{
    // With a duration the length is fixed; otherwise it is the latest reply end plus a trailing
    // lead, rounded up.
    const double total = end_ > 0 ? end_ : lastEnd_ + lead_;
    return static_cast<uint64_t>(std::ceil(total));
}

// ---------------------------------------------------------------------------
// Rendering

SynthRenderer::SynthRenderer(const SynthOptions& options) : options_(options), noise_(options.seed)
{
    // The table is filled from its own seed, apart from the per-sample generator: 32768 normal
    // pairs.
    if (options_.fastNoise && options_.noiseSigma > 0) {
        noiseTable_.resize(1 << 16);
        SimRandom table(options.seed ^ 0x7AB1EULL);
        for (size_t k = 0; k < noiseTable_.size(); k += 2) {
            double a, b;
            table.normalPair(a, b);
            noiseTable_[k] = static_cast<float>(a);
            noiseTable_[k + 1] = static_cast<float>(b);
        }
    }
}

void SynthRenderer::add(SynthReply reply) { pending_.push_back(std::move(reply)); }

double SynthRenderer::nextNoise()
{
    if (noiseBitsLeft_ == 0) {
        // One 64-bit draw yields four 16-bit table indexes, taken from the low bits up.
        noiseBits_ = noise_.next();
        noiseBitsLeft_ = 4;
    }
    const double v = noiseTable_[noiseBits_ & 0xFFFF];
    noiseBits_ >>= 16;
    --noiseBitsLeft_;
    return v;
}

void SynthRenderer::render(uint8_t* out, size_t total)
{
    // The longest reply's span, used to tell when a pending reply can no longer reach this chunk.
    const double maxReply = synthReplySamples(14);
    for (size_t done = 0; done < total;) {
        const size_t count = std::min(kChunk, total - done);
        const uint64_t base = position_;
        i_.assign(count, 0.0);
        q_.assign(count, 0.0);
        // Replies are in order of start, so front ones are dropped once even a 14-byte reply from
        // their start would end before this chunk; the extra sample covers a fractional end.
        while (!pending_.empty() && pending_.front().start + maxReply + 1 < double(base))
            pending_.pop_front();
        for (const SynthReply& reply : pending_) {
            // Later replies start even later, so none of them reaches this chunk.
            if (reply.start >= double(base + count))
                break;
            // The carrier phase is fixed for the whole reply, so each pulse adds the same I/Q
            // vector scaled by its cover.
            const double ci = reply.amplitude * std::cos(reply.phase);
            const double cq = reply.amplitude * std::sin(reply.phase);
            forEachPulse(reply.frame, [&](double us) {
                const double t0 = reply.start + us * kSynthSamplesPerUs;
                integratePulse(t0, t0 + 0.5 * kSynthSamplesPerUs, static_cast<int64_t>(base),
                               static_cast<int64_t>(count), [&](int64_t k, double cover) {
                                   i_[k] += ci * cover;
                                   q_[k] += cq * cover;
                               });
            });
        }
        // Byte b stands for b - 127.5: take the nearest and clip like the stick's ADC.
        auto quantise = [](double x) {
            // x = 0 gives 128 and x = -0.6 gives 127; values past about plus or minus 127.5 clip
            // to 0 or 255.
            const double b = std::floor(x + 128.0);
            return static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
        };
        uint8_t* o = out + 2 * done;
        const double sigma = options_.noiseSigma;
        for (size_t k = 0; k < count; ++k) {
            double ni = 0, nq = 0;
            if (sigma > 0) {
                // Without the table, each sample gets its own normal pair from the seeded
                // generator.
                if (noiseTable_.empty()) {
                    noise_.normalPair(ni, nq);
                } else {
                    ni = nextNoise();
                    nq = nextNoise();
                }
                ni *= sigma;
                nq *= sigma;
            }
            o[2 * k] = quantise(i_[k] + ni);
            o[2 * k + 1] = quantise(q_[k] + nq);
        }
        position_ += count;
        done += count;
    }
}

uint64_t synthStream(const std::vector<std::vector<uint8_t>>& frames, const SynthOptions& options,
                     const std::function<void(const uint8_t* bytes, size_t count)>& sink,
                     const std::function<void(const SynthReply&)>& onReply)
{
    SynthScheduler scheduler(frames, options);
    SynthRenderer renderer(options);
    std::vector<uint8_t> out(2 * kChunk);
    SynthReply next;
    // One reply is fetched ahead so that its start can be compared against each chunk's end.
    bool more = scheduler.next(next);
    for (;;) {
        const uint64_t base = renderer.position();
        // Every reply that starts before this chunk's end is added now, which meets the renderer's
        // precondition.
        while (more && next.start < double(base + kChunk)) {
            if (onReply)
                onReply(next);
            renderer.add(std::move(next));
            more = scheduler.next(next);
        }
        // A reply beyond this chunk means the signal goes on past it.
        const uint64_t total = scheduler.totalSamples();
        // While replies remain, a full chunk is rendered; after the last one, only what is left up
        // to the scheduler's length.
        const uint64_t count = more ? kChunk : std::min<uint64_t>(kChunk, total > base ? total - base : 0);
        if (count == 0)
            return std::max(total, base);
        renderer.render(out.data(), count);
        sink(out.data(), static_cast<size_t>(2 * count));
    }
}

std::vector<SynthReply> synthSchedule(const std::vector<std::vector<uint8_t>>& frames,
                                      const SynthOptions& options, uint64_t* totalSamples)
{
    std::vector<SynthReply> replies;
    SynthScheduler scheduler(frames, options);
    for (SynthReply r; scheduler.next(r);)
        replies.push_back(std::move(r));
    if (totalSamples)
        *totalSamples = scheduler.totalSamples();
    return replies;
}

void synthRender(const std::vector<SynthReply>& replies, uint64_t totalSamples, const SynthOptions& options,
                 const std::function<void(const uint8_t* bytes, size_t count)>& sink)
{
    SynthRenderer renderer(options);
    std::vector<uint8_t> out(2 * kChunk);
    size_t next = 0;
    for (uint64_t base = 0; base < totalSamples; base += kChunk) {
        const uint64_t count = std::min<uint64_t>(kChunk, totalSamples - base);
        // Replies are fed up to this chunk's end, which requires the vector to be in order of
        // start.
        while (next < replies.size() && replies[next].start < double(base + count))
            renderer.add(replies[next++]);
        renderer.render(out.data(), count);
        sink(out.data(), static_cast<size_t>(2 * count));
    }
}

std::vector<uint8_t> synthRenderToMemory(const std::vector<SynthReply>& replies,
                                         uint64_t totalSamples, const SynthOptions& options)
{
    std::vector<uint8_t> bytes;
    // The reserve covers two bytes per sample, so the vector does not regrow while chunks are
    // appended.
    bytes.reserve(2 * totalSamples);
    synthRender(replies, totalSamples, options,
                [&](const uint8_t* b, size_t n) { bytes.insert(bytes.end(), b, b + n); });
    return bytes;
}

void synthAddEnvelope(std::vector<double>& envelope, const SynthReply& reply)
{
    // Same pulse shape as the renderer, but with no carrier phase, noise or quantisation; pulses
    // past the vector's end are skipped.
    forEachPulse(reply.frame, [&](double us) {
        const double t0 = reply.start + us * kSynthSamplesPerUs;
        integratePulse(t0, t0 + 0.5 * kSynthSamplesPerUs, 0, static_cast<int64_t>(envelope.size()),
                       [&](int64_t k, double cover) { envelope[k] += reply.amplitude * cover; });
    });
}

void synthMagnitudes(const uint8_t* iq, size_t samples, uint16_t* out)
{
    // The table is built on the first call and reused by later calls.
    static const MagnitudeTable table;
    for (size_t k = 0; k < samples; ++k)
        out[k] = table[static_cast<size_t>(iq[2 * k + 1]) * 256 + iq[2 * k]];
}
