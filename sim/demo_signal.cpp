#include "sim/demo_signal.h"

#include <cmath>
#include <cstdio>

namespace {

SynthOptions demoSynthOptions(uint64_t seed)
{
    SynthOptions options;
    options.seed = seed;
    options.noiseSigma = 3.0;
    options.fastNoise = true; // made in real time, next to the receiver
    return options;
}

} // namespace

DemoSignal::DemoSignal(const SkyOptions& sky, double durationSeconds)
    : sky_(sky),
      synth_(demoSynthOptions(sky.seed)),
      renderer_(synth_),
      rng_(sky.seed ^ 0xD3A0ULL),
      endSamples_(durationSeconds > 0 ? static_cast<uint64_t>(std::ceil(durationSeconds * kSynthSampleRate)) : 0)
{
}

double DemoSignal::seconds() const { return static_cast<double>(renderer_.position()) / kSynthSampleRate; }

bool DemoSignal::generate(uint8_t* out, size_t bytes)
{
    if (endSamples_ && renderer_.position() >= endSamples_)
        return false;
    const size_t samples = bytes / 2;
    const uint64_t end = renderer_.position() + samples;
    batch_.clear();
    sky_.advance(static_cast<double>(end) / kSynthSampleRate, batch_);
    // Transponders answer independently and do collide now and then; here
    // a reply waits for the one before it to end, so the demo shows what
    // the receiver can do with replies it can hear.
    const double guard = 2.0 * kSynthSamplesPerUs;
    for (SkyReply& r : batch_) {
        SynthReply reply;
        reply.start = std::max(r.time * kSynthSampleRate, cursor_);
        reply.snrDb = r.snrDb;
        reply.amplitude = synthAmplitudeForSnr(r.snrDb, synth_.noiseSigma);
        reply.phase = rng_.uniform(0, 2 * M_PI);
        reply.frame = std::move(r.frame);
        cursor_ = reply.start + synthReplySamples(static_cast<int>(reply.frame.size())) + guard;
        renderer_.add(std::move(reply));
    }
    renderer_.render(out, samples);
    if (bytes % 2)
        out[bytes - 1] = 127;
    return true;
}

std::string DemoSignal::description() const
{
    char text[128];
    std::snprintf(text, sizeof text, "the demo: a simulated sky of %d aircraft around %.3f, %.3f",
                  sky_.options().aircraftCount, sky_.options().centreLat, sky_.options().centreLon);
    return text;
}
