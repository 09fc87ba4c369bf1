#pragma once
#include <atomic>
#include <cstdint>

class AircraftTable;
class Clock;
class IcaoFilter;

// The receiver's periodic work, for the receiver thread and for a file of
// frames alike: the address filter's generation swap every 60 s of the
// clock's time (the first at the first step) and the aircraft table's expiry
// pass. A gap in time counts as every swap that would have been made during
// it (after two nothing is left to forget); time going back starts the
// minute afresh.
class BackgroundSchedule {
public:
    BackgroundSchedule(IcaoFilter& filter, AircraftTable& aircraft, Clock& clock)
        : filter_(filter), aircraft_(aircraft), clock_(clock)
    {
    }

    void step();

    // Steps run and filter swaps made so far (readable from any thread).
    uint64_t stepCount() const { return steps_.load(); }
    uint64_t filterSwapCount() const { return swaps_.load(); }

private:
    IcaoFilter& filter_;
    AircraftTable& aircraft_;
    Clock& clock_;
    void swap();

    bool started_ = false;
    uint64_t lastSwap_ = 0;
    std::atomic<uint64_t> steps_{0};
    std::atomic<uint64_t> swaps_{0};
};
