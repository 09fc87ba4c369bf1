#pragma once
#include "modes/mode_s.h"
#include "receiver/state.h"

// Where the demodulator hands each reply it decoded and the decoder accepted.
class ModesMessageSink {
public:
    virtual ~ModesMessageSink() = default;
    virtual void onMessage(const ModesMessage& mm) = 0;
};

// Scans slot positions 0 .. length-1 for Mode S replies; decoded replies go
// to `sink`. Allocates nothing.
void demodulate2400(const MagBuffer& slot, ModesMessageSink& sink);
