#pragma once
// Test-signal generator: Mode S replies rendered as 8-bit unsigned I/Q at
// 2.4 MHz, as an RTL-SDR stick tuned to 1090 MHz would deliver them
// (receiver noise, random carrier phase, clipping and quantisation).
// Replies are scheduled and rendered as a stream, so a signal of any length
// takes the same memory.
#include "sim/frames.h"
#include "sim/random.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

constexpr double kSynthSampleRate = 2400000.0;
// A reply lasts 8 us of preamble plus 1 us per bit.
constexpr double kSynthSamplesPerUs = kSynthSampleRate / 1e6;

struct SynthOptions {
    double snrMinDb = 20.0;   // SNR = pulse power / complex noise power, per sample
    double snrMaxDb = 20.0;   // drawn uniformly in [min, max] per reply
    double rate = 1000.0;     // replies per second of signal (mean)
    uint64_t seed = 1;
    double overlap = 0.0;     // fraction of replies that start inside the previous one
    double duration = 0.0;    // seconds; 0: every frame once. Otherwise frames repeat to fill it
    double noiseSigma = 3.0;  // receiver noise, LSB per component (0: none)
    double leadSeconds = 0.0005; // quiet signal before the first reply and after the last
    // Noise drawn from a table of normal values instead of one Box-Muller
    // pair per sample: several times faster, for signals made in real time.
    bool fastNoise = false;
};

// One reply placed in the signal.
struct SynthReply {
    std::vector<uint8_t> frame; // 7 or 14 bytes
    double start = 0;           // first preamble pulse, in samples from the start (fractional)
    double amplitude = 0;       // pulse amplitude in LSB per I/Q component
    double phase = 0;           // carrier phase, radians
    double snrDb = 0;
    bool overlapped = false;    // starts inside the previous reply
};

// Samples a reply of `bytes` bytes spans (preamble included).
double synthReplySamples(int bytes);
// Amplitude for an SNR at the given noise sigma (sigma 0 uses 3 LSB as the reference).
double synthAmplitudeForSnr(double snrDb, double noiseSigma);

// Places frames in time (rate, spacing, overlap, SNR, phase) from the seed,
// one reply at a time in order of start: the frames once, or repeated to
// fill the duration.
class SynthScheduler {
public:
    SynthScheduler(std::vector<std::vector<uint8_t>> frames, const SynthOptions& options);
    // The next reply; false once there are no more.
    bool next(SynthReply& reply);
    // The signal's length in samples: known from the start with a duration,
    // otherwise once next() has returned false.
    uint64_t totalSamples() const;

private:
    std::vector<std::vector<uint8_t>> frames_;
    SynthOptions options_;
    SimRandom rng_;
    double lead_, end_, meanSpacing_;
    double cursor_;            // earliest start for the next reply
    double previousStart_ = -1, previousLength_ = 0;
    double lastEnd_;           // end of the latest-ending reply so far
    size_t index_ = 0;
    bool done_ = false;
};

// Renders replies handed over in order of start into cu8 samples with noise
// (seeded by options.seed). Only the replies that can still reach samples
// not yet rendered are kept.
class SynthRenderer {
public:
    explicit SynthRenderer(const SynthOptions& options);
    // Every reply that starts before the end of the next render() call must
    // have been added by then.
    void add(SynthReply reply);
    // The next `count` samples, 2 bytes each, into `out`.
    void render(uint8_t* out, size_t count);
    // Samples rendered so far.
    uint64_t position() const { return position_; }
    size_t pending() const { return pending_.size(); }

private:
    double nextNoise();
    SynthOptions options_;
    SimRandom noise_;
    std::vector<float> noiseTable_; // fastNoise: standard normal values
    uint64_t noiseBits_ = 0;
    int noiseBitsLeft_ = 0;
    std::deque<SynthReply> pending_;
    uint64_t position_ = 0;
    std::vector<double> i_, q_;
};

// The whole signal of `frames` as the scheduler places them, handed to
// `sink` in chunks (2 bytes per sample) and each reply to `onReply` (may be
// empty) as it is placed. Returns the signal's length in samples.
uint64_t synthStream(const std::vector<std::vector<uint8_t>>& frames, const SynthOptions& options,
                     const std::function<void(const uint8_t* bytes, size_t count)>& sink,
                     const std::function<void(const SynthReply&)>& onReply = {});

// The scheduler's replies gathered in memory (tests); *totalSamples receives
// the signal's length in samples.
std::vector<SynthReply> synthSchedule(const std::vector<std::vector<uint8_t>>& frames,
                                      const SynthOptions& options, uint64_t* totalSamples);

// Renders replies (in order of start) and quantises to cu8, handing the
// bytes to `sink` in chunks (2 bytes per sample).
void synthRender(const std::vector<SynthReply>& replies, uint64_t totalSamples,
                 const SynthOptions& options,
                 const std::function<void(const uint8_t* bytes, size_t count)>& sink);

// Renders into memory (tests and benchmarks).
std::vector<uint8_t> synthRenderToMemory(const std::vector<SynthReply>& replies,
                                         uint64_t totalSamples, const SynthOptions& options);

// Noise-free magnitudes (envelope in LSB of amplitude 1 units times the
// amplitude) of the replies, for tests that build slots directly.
void synthAddEnvelope(std::vector<double>& envelope, const SynthReply& reply);

// Magnitudes of cu8 samples as the receiver's converter computes them
// (builds its own copy of the receiver's table once; call it while no
// receiver is starting up).
void synthMagnitudes(const uint8_t* iq, size_t samples, uint16_t* out);
