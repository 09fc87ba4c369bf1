/*
 * Runs each step's expiry pass and swaps the filter on a minute grid anchored at the first step.
 */
#include "pipeline/background.h"

#include "base/clock.h"
#include "modes/icao_filter.h"
#include "tracking/aircraft.h"

namespace {
constexpr uint64_t kFilterSwapMs = 60000;
}

void BackgroundSchedule::swap()
{
    filter_.swap();
    swaps_.fetch_add(1, std::memory_order_relaxed);
}

void BackgroundSchedule::step()
{
    steps_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t now = clock_.nowMilliseconds();
    if (!started_) {
        started_ = true;
        lastSwap_ = now;
        swap();
    } else if (now < lastSwap_) {
        lastSwap_ = now;
    } else if (now - lastSwap_ >= kFilterSwapMs) {
        // E.g. lastSwap_ 0, now 150000: swaps is 2, both are made and lastSwap_ becomes 120000, so
        // the next swap is due at 180000.
        const uint64_t swaps = (now - lastSwap_) / kFilterSwapMs;
        for (uint64_t i = 0; i < swaps && i < 2; ++i)
            swap();
        lastSwap_ += swaps * kFilterSwapMs;
    }
    aircraft_.periodicUpdate();
}
