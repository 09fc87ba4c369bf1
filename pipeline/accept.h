#pragma once
#include "modes/decode.h"
#include "modes/demod.h"
#include "modes/icao_filter.h"
#include "modes/mode_s.h"
#include "tracking/aircraft.h"

#include <cstdint>
#include <vector>

class Clock;
class DiagnosticLog;
class MessagePath;

// Told of every accepted message, on the thread that accepts it.
class MessageListener {
public:
    virtual ~MessageListener() = default;
    virtual void onMessage(const ModesMessage& mm) = 0;
    // Told once which path it listens to, as it is added (before messages flow).
    virtual void attached(MessagePath& path) {}
};

// Writes the verbose lines of a message to the diagnostic log.
void logModesMessage(DiagnosticLog& log, const ModesMessage& mm);

// The path every decoded frame takes, whatever its source (the demodulator,
// a file of frames): the address filter it is decoded against, and the
// acceptance that hands each accepted message to the aircraft table, then
// the diagnostic log (when asked for), then any further listeners.
class MessagePath : public ModesMessageSink {
public:
    // Time comes from `clock` (nullptr: the process clock). Accepted
    // messages write their verbose lines to `messageLog` (nullptr: nowhere).
    explicit MessagePath(Clock* clock = nullptr, DiagnosticLog* messageLog = nullptr);
    MessagePath(const MessagePath&) = delete;
    MessagePath& operator=(const MessagePath&) = delete;

    // Adds a listener after those already there. Add them before messages flow.
    void addListener(MessageListener& listener)
    {
        listeners_.push_back(&listener);
        listener.attached(*this);
    }

    // Acceptance of one decoded message.
    void onMessage(const ModesMessage& mm) override;
    // The count of samples before the slot being demodulated, so that its
    // messages carry their sample time (receiver thread, before each slot).
    void setSlotStart(uint64_t samples)
    {
        slotStart_ = samples;
        haveSlotStart_ = true;
    }
    // A frame from another source: decodes `frame` (14 bytes) into *mm (which
    // must start zero-filled) and accepts it. Returns the decoder's result.
    DecodeResult acceptFrame(const uint8_t* frame, ModesMessage* mm);

    IcaoFilter& filter() { return filter_; }
    AircraftTable& aircraft() { return aircraft_; }
    const AircraftTable& aircraft() const { return aircraft_; }

private:
    class TableListener : public MessageListener {
    public:
        explicit TableListener(AircraftTable& table) : table_(table) {}
        void onMessage(const ModesMessage& mm) override { table_.update(mm); }

    private:
        AircraftTable& table_;
    };
    class LogListener : public MessageListener {
    public:
        DiagnosticLog* log = nullptr;
        void onMessage(const ModesMessage& mm) override { logModesMessage(*log, mm); }
    };

    IcaoFilter filter_;
    AircraftTable aircraft_;
    TableListener tableListener_{aircraft_};
    LogListener logListener_;
    std::vector<MessageListener*> listeners_;
    uint64_t slotStart_ = 0;
    bool haveSlotStart_ = false;
};
