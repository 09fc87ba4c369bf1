#pragma once
#include "modes/mode_s.h"

#include <cstdint>
#include <string>

// The three text and binary forms other programs read Mode S traffic in.

// AVR: "*HEX;\n" with upper-case digits.
void appendAvrLine(std::string& out, const uint8_t* frame, int bytes);

// Beast: 0x1a, type ('1' Mode A/C, '2' 56 bits, '3' 112 bits), the six bytes
// of a 12 MHz counter (most significant first), a signal level byte and the
// frame, every 0x1a after the first byte sent twice. `bytes` is 2, 7 or 14.
void appendBeastFrame(std::string& out, const uint8_t* frame, int bytes, uint64_t ticks12MHz, uint8_t level);

// A local date and time to the millisecond, as BaseStation lines carry it.
struct SbsTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// What the line needs besides the message: when it was heard, and the
// position the aircraft table decoded from it (if it did).
struct SbsContext {
    SbsTime time;
    bool hasPosition = false;
    double lat = 0, lon = 0;
};

// The BaseStation transmission type of a message (1 to 8), or 0 when the
// format has none for it (ADS-B status and operational messages, DF 24...).
int sbsTransmissionType(const ModesMessage& mm);

// Appends one "MSG,..." line of 22 fields ending in "\r\n"; nothing for a
// message without a transmission type. Returns whether it wrote a line.
bool appendSbsLine(std::string& out, const ModesMessage& mm, const SbsContext& context);
