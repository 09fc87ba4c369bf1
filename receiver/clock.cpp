/*
 * Gives the process's time in milliseconds: the installed clock when one is set, else system time
 * since the epoch; setClock returns the clock it replaces.
 */
#include "receiver/clock.h"

#include <chrono>

namespace {
std::atomic<Clock*> installedClock{nullptr};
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
