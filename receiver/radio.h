#pragma once
#include "receiver/state.h"

#include <thread>

// Prepares the receiver state: lock, ring, magnitude table, CRC table, ICAO
// filter and converter. Ends the process on a failure it cannot pass.
void modesInit();

// Releases what modesInit allocated (ring, tables, lock). Threads must be gone.
void modesFree();

// The receiver thread's body: set-up, reader start, loop. Returns 0.
int RadioThread();

// One pass of the periodic work: filter generation swap every 60 s and the
// aircraft table's expiry pass.
void backgroundStep();

// Test support: the next background step swaps the filter at once.
void backgroundStepReset();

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
};
