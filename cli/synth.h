#pragma once
// Test-signal generator: Mode S replies rendered as an 8-bit unsigned I/Q
// recording at 2.4 MHz, as an RTL-SDR stick tuned to 1090 MHz would deliver
// them (receiver noise, random carrier phase, clipping and quantisation).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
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
};

// One reply placed in the recording.
struct SynthReply {
    std::vector<uint8_t> frame; // 7 or 14 bytes
    double start = 0;           // first preamble pulse, in samples from the start (fractional)
    double amplitude = 0;       // pulse amplitude in LSB per I/Q component
    double phase = 0;           // carrier phase, radians
    double snrDb = 0;
    bool overlapped = false;    // starts inside the previous reply
};

// Parses "*HEX;" or bare hex of 14 or 28 digits (blanks around are ignored).
bool synthParseFrame(const std::string& line, std::vector<uint8_t>& frame);
// Reads frames one per line; blank lines and lines starting with '#' are
// skipped. On a bad line returns false with a message naming it.
bool synthReadFrames(std::istream& in, std::vector<std::vector<uint8_t>>& frames, std::string& error);

// Samples a reply of `bytes` bytes spans (preamble included).
double synthReplySamples(int bytes);
// Amplitude for an SNR at the given noise sigma (sigma 0 uses 3 LSB as the reference).
double synthAmplitudeForSnr(double snrDb, double noiseSigma);

// Places the frames in time (rate, spacing, overlap, SNR, phase) from the
// seed. Returns the replies in order of start; *totalSamples receives the
// recording's length in samples.
std::vector<SynthReply> synthSchedule(const std::vector<std::vector<uint8_t>>& frames,
                                      const SynthOptions& options, uint64_t* totalSamples);

// Renders the replies with noise (seeded by options.seed) and quantises to
// cu8, handing the bytes to `sink` in chunks (2 bytes per sample).
void synthRender(const std::vector<SynthReply>& replies, uint64_t totalSamples,
                 const SynthOptions& options,
                 const std::function<void(const uint8_t* bytes, size_t count)>& sink);

// Renders into memory (tests and benchmarks).
std::vector<uint8_t> synthRenderToMemory(const std::vector<SynthReply>& replies,
                                         uint64_t totalSamples, const SynthOptions& options);

// Noise-free magnitudes (envelope in LSB of amplitude 1 units times the
// amplitude) of the replies, for tests that build slots directly.
void synthAddEnvelope(std::vector<double>& envelope, const SynthReply& reply);

// One truth line per reply: "SAMPLE START SNR HEX" (SAMPLE = floor(START)).
void synthWriteTruth(std::ostream& out, const std::vector<SynthReply>& replies);

std::string synthHex(const std::vector<uint8_t>& frame);

// A frame with its parity field: `data` holds the frame without the last 3
// bytes (4 or 11 bytes); the parity is the CRC of the data XOR `overlay`
// (0 for DF 11/17/18, the aircraft address for address/parity replies).
std::vector<uint8_t> synthBuildFrame(const std::vector<uint8_t>& data, uint32_t overlay = 0);

// An airborne position squitter (DF 17, type 11, barometric altitude in
// 25-ft steps) for a position, encoded in the even or odd CPR format.
std::vector<uint8_t> synthAirbornePosition(uint32_t address, double lat, double lon, int altitudeFeet,
                                           bool odd);

// Magnitudes of cu8 samples as the receiver's converter computes them
// (builds its own copy of the receiver's table once; call it while no
// receiver is starting up).
void synthMagnitudes(const uint8_t* iq, size_t samples, uint16_t* out);
