#include "pipeline/background.h"

#include "base/clock.h"
#include "modes/icao_filter.h"
#include "tracking/aircraft.h"

namespace {
constexpr uint64_t kFilterSwapMs = 60000;
}

void BackgroundSchedule::step()
{
    steps_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t now = clock_.nowMilliseconds();
    if (now >= nextFilterSwap_) {
        filter_.swap();
        swaps_.fetch_add(1, std::memory_order_relaxed);
        nextFilterSwap_ = now + kFilterSwapMs;
    }
    aircraft_.periodicUpdate();
}
