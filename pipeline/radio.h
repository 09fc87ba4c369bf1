#pragma once
#include "pipeline/receiver.h"
#include "tracking/aircraft.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Owns one receiver and its thread: starts the receiver thread on
// construction and stops both receiver threads on destruction; the
// destructor returns only once they have ended.
class CRadio {
public:
    explicit CRadio(const SampleSource& source = SampleSource{}, ReceiverOptions options = {});
    ~CRadio();
    CRadio(const CRadio&) = delete;
    CRadio& operator=(const CRadio&) = delete;

    // True while the receiver thread runs (it ends when stopped or when a
    // recording that does not loop has been played and drained).
    bool running() const;
    // Blocks until the receiver thread has ended by itself.
    void waitFinished();
    // How the receiver thread ended; Stopped while it still runs.
    ReceiverEnd end() const { return end_.load(); }

    // A consistent copy of the aircraft table, newest first (any thread).
    std::vector<Aircraft> aircraftSnapshot() const;
    size_t aircraftCount() const;

    Receiver& receiver() { return receiver_; }

private:
    Receiver receiver_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<ReceiverEnd> end_{ReceiverEnd::Stopped};
    std::mutex joinMutex_;
};
