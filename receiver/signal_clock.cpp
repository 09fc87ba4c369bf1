/*
 * Drives the receiver's clock from the signal during a one-shot replay, as fast as the receiver
 * takes it. SignalClock counts the samples of each demodulated slot and sets its ManualClock to
 * the start time plus those samples in milliseconds. The inner block destroys the radio before the
 * observer is cleared and the clock scope ends, both before `signal` goes out of scope.
 */
#include "receiver/signal_clock.h"

#include "receiver/clock.h"
#include "receiver/radio.h"

#include <optional>

namespace {

struct SignalClock {
    ManualClock clock;
    uint64_t samples = 0;
    uint64_t startMs = 0;
    double sampleRate = 2400000.0;
};

SignalClock* signalClock = nullptr; // only touched by the receiver thread while a replay runs

void advanceSignalClock(const MagBuffer& slot)
{
    SignalClock* c = signalClock;
    // Dropped samples are counted too, so time lost between slots still moves the clock on.
    c->samples += slot.length + slot.droppedSamples;
    c->clock.set(c->startMs + static_cast<uint64_t>(static_cast<double>(c->samples) * 1000.0 / c->sampleRate));
}

} // namespace

void playRecordingOnSignalClock(const SampleSource& source)
{
    SampleSource once = source;
    once.realtime = false;
    once.loop = false;
    SignalClock signal;
    signal.startMs = nowMilliseconds();
    signal.clock.set(signal.startMs);
    signalClock = &signal;
    {
        ScopedClock useSignalClock(&signal.clock);
        setSlotObserver(advanceSignalClock);
        {
            CRadio radio(once);
            radio.waitFinished();
        }
        setSlotObserver(nullptr);
    }
    signalClock = nullptr;
}
