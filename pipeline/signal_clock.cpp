/*
 * Drives a manual clock by demodulated samples and plays recordings on it.
 */
#include "pipeline/signal_clock.h"

#include "pipeline/radio.h"

SignalClock::SignalClock(uint64_t startMs) : clock_(startMs), startMs_(startMs) {}

void SignalClock::advance(const MagBuffer& slot)
{
    samples_ += slot.length + slot.droppedSamples;
    // Taken from the running total rather than added per slot, so rounding never builds up: at 2.4
    // MHz, 240000 samples make 100 ms.
    clock_.set(startMs_ + static_cast<uint64_t>(static_cast<double>(samples_) * 1000.0 / kSampleRate));
}

void SignalClock::attach(ReceiverOptions& options)
{
    options.clock = &clock_;
    auto previous = std::move(options.slotObserver);
    options.slotObserver = [this, previous = std::move(previous)](const MagBuffer& slot) {
        advance(slot);
        if (previous)
            previous(slot);
    };
}

std::vector<Aircraft> playRecordingOnSignalClock(const SampleSource& source, ReceiverOptions options)
{
    SampleSource once = source;
    once.realtime = false;
    once.loop = false;
    SignalClock signal(nowMilliseconds());
    signal.attach(options);
    // signal is declared before radio, so it outlives the receiver whose slot observer calls it.
    CRadio radio(once, std::move(options));
    radio.waitFinished();
    return radio.aircraftSnapshot();
}
