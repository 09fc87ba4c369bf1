/*
 * Routes every millisecond reading through one atomically swapped Clock pointer, falling back to
 * the system clock when none is installed.
 */
#include "base/clock.h"

#include <chrono>
#include <time.h>

namespace {
std::atomic<Clock*> installedClock{nullptr};
}

namespace {
class ProcessClock : public Clock {
public:
    // Forwards to the free function, so processClock() follows whichever clock is installed at
    // each call.
    uint64_t nowMilliseconds() override { return ::nowMilliseconds(); }
};
} // namespace

Clock& processClock()
{
    static ProcessClock clock; // stateless
    return clock;
}

uint64_t nowMilliseconds()
{
    if (Clock* c = installedClock.load(std::memory_order_acquire))
        return c->nowMilliseconds();
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

Clock* setClock(Clock* clock)
{
    return installedClock.exchange(clock, std::memory_order_acq_rel);
}

// Reads CLOCK_REALTIME, not the installed clock, and carries nanoseconds: 999000000 ns plus 500 ms
// gives 499000000 ns and one more second.
timespec wallClockDeadline(uint64_t ms)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}
