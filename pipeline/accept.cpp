/*
 * Passes each accepted message to the listeners in the order they were added: the aircraft table
 * first, then the diagnostic log when one is given, then any others. A message without a sample
 * time is given one from the current slot start and its position in the slot, once setSlotStart
 * has been called. acceptFrame decodes a frame against the address filter and forwards only
 * accepted results.
 */
#include "pipeline/accept.h"

#include "base/log.h"
#include "modes/decode.h"

#include <cstdio>

MessagePath::MessagePath(Clock* clock, DiagnosticLog* messageLog) : aircraft_(clock)
{
    // The table listener goes first, so later listeners, such as the network outputs reading
    // positions, see the table already updated with this message.
    listeners_.push_back(&tableListener_);
    if (messageLog) {
        logListener_.log = messageLog;
        listeners_.push_back(&logListener_);
    }
}

void MessagePath::onMessage(const ModesMessage& mm)
{
    // A copy is stamped, since mm is const. The +1 keeps the stamp nonzero even at slot start 0
    // and position 0, because NetOutputs treats a sampleTime of 0 as having none.
    if (haveSlotStart_ && mm.sampleTime == 0) {
        ModesMessage stamped = mm;
        stamped.sampleTime = slotStart_ + uint64_t(mm.slotPosition) + 1;
        for (MessageListener* listener : listeners_)
            listener->onMessage(stamped);
        return;
    }
    for (MessageListener* listener : listeners_)
        listener->onMessage(mm);
}

DecodeResult MessagePath::acceptFrame(const uint8_t* frame, ModesMessage* mm)
{
    const DecodeResult result = decodeModesFrame(mm, frame, filter_);
    // Only an Accepted result reaches the listeners. Other results are just returned to the
    // caller.
    if (result == DecodeResult::Accepted)
        onMessage(*mm);
    return result;
}

void logModesMessage(DiagnosticLog& log, const ModesMessage& mm)
{
    char text[250];
    if (mm.hasSquawk) {
        // %04x prints the squawk's hex digits, so 0x1200 is logged as "1200". %.8s reads at most
        // eight callsign characters.
        std::snprintf(text, sizeof text, "  Squawk:        %04x\n", unsigned(mm.squawk));
        log.text(text);
    }
    if (mm.hasCallsign) {
        std::snprintf(text, sizeof text, "  Ident:         %.8s\n", mm.callsign);
        log.text(text);
    }
}
