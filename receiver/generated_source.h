#pragma once
#include "receiver/samples.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class SampleRing;

// A signal made while it is received (the demo's simulated sky): the
// samples a stick would deliver, one block at a time.
class SampleGenerator {
public:
    virtual ~SampleGenerator() = default;
    // Fills `bytes` bytes of cu8 samples (8-bit unsigned I/Q at 2.4 MHz),
    // the next stretch of the signal. False when the signal has ended
    // (nothing was written).
    virtual bool generate(uint8_t* out, size_t bytes) = 0;
    // What the signal is, for the receiver's status page.
    virtual std::string description() const = 0;
};

// Plays a generator into the sample ring through the same block path the
// stick uses, paced at the sample rate or as fast as the receiver takes it.
class GeneratedReader {
public:
    // The reader thread's body: marks the ring's source finished when the
    // generator ends (unless it was stopped first).
    void run(SampleRing& ring, const SampleSource& source);
    bool finished() const { return done_.load(); }

private:
    std::atomic<bool> done_{false};
};
