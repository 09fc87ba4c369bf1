#pragma once
#include "base/clock.h"
#include "pipeline/receiver.h"
#include "receiver/samples.h"
#include "tracking/aircraft.h"

#include <cstdint>
#include <vector>

// Played as fast as the receiver takes it, a recording still has to age
// aircraft, pair CPR reports and swap the address filter by the time of the
// signal, not by how long the run takes: this clock moves on by each slot's
// length in samples once the slot has been demodulated.
class SignalClock {
public:
    explicit SignalClock(uint64_t startMs);
    Clock* clock() { return &clock_; }
    // Called on the receiver thread after each slot.
    void advance(const MagBuffer& slot);
    // Runs a receiver on this clock: sets the options' clock and slot observer.
    void attach(ReceiverOptions& options);

private:
    ManualClock clock_;
    uint64_t samples_ = 0;
    uint64_t startMs_;
};

// Plays a recording once on its signal's clock (see SignalClock) and returns
// the aircraft table as the whole signal left it.
std::vector<Aircraft> playRecordingOnSignalClock(const SampleSource& source, ReceiverOptions options = {});
