#pragma once
#include "pipeline/aircraft_source.h"
#include "pipeline/receiver.h"
#include "tracking/aircraft.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Owns one receiver and its thread: starts the receiver thread on
// construction and stops both receiver threads on destruction; the
// destructor returns only once they have ended.
class CRadio : public AircraftSource {
public:
    explicit CRadio(const SampleSource& source = SampleSource{}, ReceiverOptions options = {});
    ~CRadio() override;
    CRadio(const CRadio&) = delete;
    CRadio& operator=(const CRadio&) = delete;

    // True while the receiver thread runs (it ends when stopped or when a
    // recording that does not loop has been played and drained).
    bool running() const;
    // Blocks until the receiver thread has ended by itself.
    void waitFinished();
    // How the receiver thread ended; Stopped while it still runs.
    ReceiverEnd end() const { return end_.load(); }

    std::vector<Aircraft> aircraftSnapshot() const override;
    size_t aircraftCount() const override;
    // Running while the receiver thread runs; the radio tells what it does
    // through the host's status lines, so it has no text of its own.
    SourceStatus status() const override;

    Receiver& receiver() { return receiver_; }

private:
    Receiver receiver_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<ReceiverEnd> end_{ReceiverEnd::Stopped};
    std::mutex joinMutex_;
};
