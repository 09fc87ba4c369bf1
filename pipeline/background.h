#pragma once
#include <atomic>
#include <cstdint>

class AircraftTable;
class Clock;
class IcaoFilter;

// The receiver's periodic work: the address filter's generation swap every
// 60 s (the first at the first step) and the aircraft table's expiry pass.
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
    uint64_t nextFilterSwap_ = 0;
    std::atomic<uint64_t> steps_{0};
    std::atomic<uint64_t> swaps_{0};
};
