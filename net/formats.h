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

// The BaseStation transmission types ("MSG,<type>,..."); the values are
// those the lines carry.
enum class SbsType : int {
    // The format has none for the message (ADS-B status and operational
    // messages, DF 24...): no line.
    None = 0,
    Identification = 1,       // ES identification and category
    SurfacePosition = 2,      // ES surface position
    AirbornePosition = 3,     // ES airborne position
    AirborneVelocity = 4,     // ES airborne velocity
    SurveillanceAltitude = 5, // DF 4, DF 20
    SurveillanceIdentity = 6, // DF 5, DF 21
    AirToAir = 7,             // DF 0, DF 16
    AllCallReply = 8,         // DF 11
};

// The BaseStation transmission type of a message.
SbsType sbsTransmissionType(const ModesMessage& mm);

// Appends one "MSG,..." line of 22 fields ending in "\r\n"; nothing for a
// message without a transmission type. Returns whether it wrote a line.
// The callsign as a BaseStation field: characters outside A-Z, 0-9 and
// space become spaces, trailing spaces are dropped.
void appendSbsCallsign(std::string& out, const char* callsign);

bool appendSbsLine(std::string& out, const ModesMessage& mm, const SbsContext& context);
