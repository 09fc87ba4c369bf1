#pragma once
#include "receiver/generated_source.h"
#include "sim/sky.h"
#include "sim/synth.h"

#include <string>
#include <vector>

// The demo's signal: the replies of a simulated sky rendered as the samples
// a stick would deliver, block by block, with receiver noise and each
// reply's strength from its aircraft's range.
class DemoSignal : public SampleGenerator {
public:
    // durationSeconds 0: the signal goes on for ever.
    explicit DemoSignal(const SkyOptions& sky = {}, double durationSeconds = 0);
    bool generate(uint8_t* out, size_t bytes) override;
    std::string description() const override;
    // The sky as the signal has left it (read it only while nothing generates).
    const SimulatedSky& sky() const { return sky_; }
    // Seconds of signal made so far.
    double seconds() const;

private:
    SimulatedSky sky_;
    SynthOptions synth_;
    SynthRenderer renderer_;
    SimRandom rng_;
    std::vector<SkyReply> batch_;
    double cursor_ = 0; // earliest start of the next reply, in samples
    uint64_t endSamples_;
};
