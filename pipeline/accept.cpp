#include "pipeline/accept.h"

#include "base/log.h"
#include "tracking/aircraft.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<AcceptObserver> observerFunction{nullptr};
std::atomic<void*> observerContext{nullptr};
std::atomic<bool> loggingEnabled{true};
} // namespace

void acceptModesMessage(const ModesMessage& mm)
{
    aircraftUpdateFromMessage(mm);
    if (loggingEnabled.load(std::memory_order_relaxed))
        logModesMessage(mm);
    if (AcceptObserver observer = observerFunction.load(std::memory_order_acquire))
        observer(mm, observerContext.load(std::memory_order_acquire));
}

void logModesMessage(const ModesMessage& mm)
{
    char text[250];
    if (mm.hasSquawk) {
        std::snprintf(text, sizeof text, "  Squawk:        %04x\n", unsigned(mm.squawk));
        logText(text);
    }
    if (mm.hasCallsign) {
        std::snprintf(text, sizeof text, "  Ident:         %.8s\n", mm.callsign);
        logText(text);
    }
}

void setAcceptObserver(AcceptObserver observer, void* context)
{
    // The context goes first so that a reader that sees the new observer
    // also sees its context.
    observerFunction.store(nullptr, std::memory_order_release);
    observerContext.store(context, std::memory_order_release);
    observerFunction.store(observer, std::memory_order_release);
}

void setAcceptLogging(bool enabled) { loggingEnabled.store(enabled, std::memory_order_relaxed); }

bool acceptLogging() { return loggingEnabled.load(std::memory_order_relaxed); }

ModesMessageSink& acceptanceSink()
{
    struct Sink : ModesMessageSink {
        void onMessage(const ModesMessage& mm) override { acceptModesMessage(mm); }
    };
    static Sink sink;
    return sink;
}
