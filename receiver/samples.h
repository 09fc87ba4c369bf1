#pragma once
#include <cstdint>
#include <memory>
#include <string>

class SampleGenerator;

// One slot of the sample ring: the overlap carried over from the previous
// slot at data[0 .. overlapSamples), then `length` new samples.
struct MagBuffer {
    uint16_t* data = nullptr;    // slotSamples + overlapSamples magnitudes
    uint32_t length = 0;         // new samples in this slot
    uint32_t droppedSamples = 0; // samples lost between the previous slot and this one
};

// Where the reader thread takes its sample blocks from.
struct SampleSource {
    enum class Kind { Stick, Recording, Generated };
    Kind kind = Kind::Stick;
    std::string path;      // Recording: a cu8 file (8-bit unsigned I/Q at 2.4 MHz)
    bool realtime = false; // Recording, Generated: pace blocks at the sample rate (blocks may drop)
    bool loop = false;     // Recording: start over at the end instead of finishing
    // Generated: makes the samples (the demo's simulated sky). Used by the
    // reader thread alone while the receiver runs.
    std::shared_ptr<SampleGenerator> generator;
};

// The stick's sample rate and the sizes the ring is built with.
constexpr double kSampleRate = 2400000.0;
constexpr uint32_t kSdrBlockBytes = 262144;
constexpr uint32_t kSlotSamples = 131072;
constexpr uint32_t kSlotCount = 12;
// A reply is 120 us long: a slot repeats the last 136 us of the one before.
constexpr uint32_t kOverlapSamples = static_cast<uint32_t>(kSampleRate * 0.000136);
