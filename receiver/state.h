#pragma once
#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>

struct Aircraft;
struct rtlsdr_dev;

// One slot of the sample ring: the overlap carried over from the previous
// slot at data[0 .. overlapSamples), then `length` new samples.
struct MagBuffer {
    uint16_t* data = nullptr;   // slotSamples + overlapSamples magnitudes
    uint32_t length = 0;        // new samples in this slot
    uint32_t droppedSamples = 0; // samples lost between the previous slot and this one
};

// Converts n I/Q byte pairs from `in` into n magnitudes at `out`.
using SampleConverter = void (*)(const uint8_t* in, uint16_t* out, uint32_t n);

// Where the reader thread takes its sample blocks from.
struct SampleSource {
    enum class Kind { Stick, Recording };
    Kind kind = Kind::Stick;
    std::string path;      // Recording: a cu8 file (8-bit unsigned I/Q at 2.4 MHz)
    bool realtime = false; // Recording: pace blocks at the sample rate (blocks may drop)
    bool loop = false;     // Recording: start over at the end instead of finishing
};

// The one process-wide receiver state.
struct ModesState {
    pthread_t readerThread{};
    bool readerStarted = false;
    pthread_mutex_t dataLock;
    pthread_cond_t dataReady;
    std::atomic<bool> dataLockAlive{false}; // false once torn down; the block callback tests it

    uint32_t sdrBlockBytes = 262144;
    uint32_t slotSamples = 131072;
    uint32_t slotCount = 12;
    MagBuffer* ring = nullptr;
    uint32_t writeSlot = 0; // written only by the reader
    uint32_t readSlot = 0;  // written only by the receiver thread
    uint32_t overlapSamples = 326;

    uint16_t* magnitudeTable = nullptr; // 65536 entries, index = Q * 256 + I
    std::atomic<int> exitFlag{0};       // 1 asks both threads to stop
    SampleConverter converter = nullptr;
    int32_t gain = 999999; // tenths of a dB; 999999 = highest offered
    rtlsdr_dev* device = nullptr;
    double sampleRate = 2400000.0;
    Aircraft* aircraftList = nullptr; // guarded by the aircraft table's lock

    // Reader state, guarded by dataLock.
    int was_odd = 0;
    int dropping = 0;

    // Sample source and its end (a finished recording): guarded by dataLock.
    SampleSource source;
    bool sourceFinished = false;
};

extern ModesState Modes;
