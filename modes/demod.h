#pragma once
#include "modes/mode_s.h"
#include "receiver/samples.h"

class DiagnosticLog;
class IcaoFilter;

// Where the demodulator hands each reply it decoded and the decoder accepted.
class ModesMessageSink {
public:
    virtual ~ModesMessageSink() = default;
    virtual void onMessage(const ModesMessage& mm) = 0;
};

// Scans slot positions 0 .. length-1 for Mode S replies, scored and decoded
// against `filter`; accepted replies go to `sink`, every best candidate to
// `log`. Allocates nothing.
void demodulate2400(const MagBuffer& slot, IcaoFilter& filter, ModesMessageSink& sink, DiagnosticLog& log);
