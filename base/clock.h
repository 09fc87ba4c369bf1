#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

// All receiver and aircraft timing reads this one clock, so tests and replays
// can drive hours of traffic without waiting for them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t nowMilliseconds() = 0;
};

// Milliseconds since 1970-01-01 00:00 UTC from the installed clock.
uint64_t nowMilliseconds();

// The installed clock (or the system clock) as a Clock, for the objects that
// take one and were given none.
Clock& processClock();

// Installs a clock; nullptr restores the system clock. Returns the previous one
// (nullptr when it was the system clock). Not owned.
Clock* setClock(Clock* clock);

// A clock that only moves when told to; safe to read from any thread.
class ManualClock : public Clock {
public:
    explicit ManualClock(uint64_t start = 0) : now_(start) {}
    uint64_t nowMilliseconds() override { return now_.load(std::memory_order_relaxed); }
    void set(uint64_t ms) { now_.store(ms, std::memory_order_relaxed); }
    void advance(uint64_t ms) { now_.fetch_add(ms, std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> now_;
};

// Installs a clock for the lifetime of a scope (tests, the command-line tool).
class ScopedClock {
public:
    explicit ScopedClock(Clock* clock) : previous_(setClock(clock)) {}
    ~ScopedClock() { setClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// An absolute CLOCK_REALTIME deadline `ms` milliseconds from now, for the
// timed waits on dataReady.
timespec wallClockDeadline(uint64_t ms);
