#pragma once
#include "receiver/state.h"

#include <cstdint>
#include <mutex>
#include <cstdint>
#include <ctime>
#include <thread>

// Prepares the receiver state: lock, ring, magnitude table, CRC table, ICAO
// filter and converter. Ends the process on a failure it cannot pass.
void modesInit();

// Releases what modesInit allocated (ring, tables, lock). Threads must be gone.
void modesFree();

// Puts every ModesState field back to its default and sets the sample source
// (what CRadio's constructor does before starting the receiver thread).
// Releases anything a previous run left allocated. No thread may be running.
void modesSetDefaults(const SampleSource& source = SampleSource{});

// The receiver thread's body: set-up, reader start, loop. Returns 0.
int RadioThread();

// One pass of the periodic work: filter generation swap every 60 s and the
// aircraft table's expiry pass.
void backgroundStep();

// Test support: the next background step swaps the filter at once.
void backgroundStepReset();

// Test support: background steps run and filter swaps made so far.
uint64_t backgroundStepCount();
uint64_t backgroundFilterSwapCount();

// Test support: called on the receiver thread after each slot has been
// demodulated (before it is handed back to the reader). nullptr = none.
using SlotObserver = void (*)(const MagBuffer& slot);
void setSlotObserver(SlotObserver observer);

// Starts the receiver thread on construction and stops both receiver threads
// on destruction; the destructor returns only once they have ended.
class CRadio {
public:
    explicit CRadio(const SampleSource& source = SampleSource{});
    ~CRadio();
    CRadio(const CRadio&) = delete;
    CRadio& operator=(const CRadio&) = delete;

    // True while the receiver thread runs (it ends after exitFlag or when a
    // recording that does not loop has been played and drained).
    bool running() const;
    // Blocks until the receiver thread has ended by itself.
    void waitFinished();

private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex joinMutex_;
};
