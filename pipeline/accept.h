#pragma once
#include "modes/demod.h"
#include "modes/mode_s.h"

// Merges an accepted message into the aircraft table, then logs its verbose lines.
void acceptModesMessage(const ModesMessage& mm);
void logModesMessage(const ModesMessage& mm);

// Optional observer told of every accepted message after it was merged
// (the command-line tool prints them). Called on the receiver thread.
using AcceptObserver = void (*)(const ModesMessage& mm, void* context);
void setAcceptObserver(AcceptObserver observer, void* context);

// Whether acceptModesMessage writes the verbose lines to the diagnostic log
// (on by default). Command-line runs that were not asked for a log turn it
// off so that no VKlog.txt is created.
void setAcceptLogging(bool enabled);
bool acceptLogging();

// The demodulator's way into acceptModesMessage.
ModesMessageSink& acceptanceSink();
