#pragma once
#include "modes/message_detail.h"

#include <cstdint>

// How far a decoded value can be trusted; the order matters.
enum class FieldOrigin : int32_t {
    None = 0,
    ModeS = 1,
    ModeSChecked = 2,
    Tisb = 3,
    Adsb = 4,
};

// Bit 24 of an address: not an ICAO aircraft address.
constexpr uint32_t kNonIcaoMarker = 0x1000000;

// One decoded Mode S reply. Built zero-filled, filled by decodeModesFrame.
struct ModesMessage {
    uint8_t frame[14];
    int32_t bitCount;
    int32_t downlinkFormat;
    uint32_t residual;
    uint32_t address;
    FieldOrigin origin;
    int32_t interrogatorId;
    uint32_t announcedAddress;
    int32_t altitudeCode;
    int32_t controlField;
    int32_t identityCode;
    uint8_t commB[7];
    uint8_t extSquitter[7];
    unsigned hasAltitude : 1;
    unsigned hasHeading : 1;
    unsigned hasSpeed : 1;
    unsigned hasSquawk : 1;
    unsigned hasCallsign : 1;
    unsigned hasCpr : 1;
    unsigned cprOdd : 1;
    int32_t esType;
    int32_t esSubtype;
    int32_t altitude;     // feet
    int32_t altitudeKind; // 0 barometric, 1 geometric
    int32_t heading;      // degrees 0..359
    int32_t speed;        // knots
    int32_t speedKind;    // 0 ground speed, 1 indicated airspeed, 2 true airspeed
    int32_t squawk;       // four octal digits in four nibbles
    char callsign[9];
    int32_t cprKind;      // 0 surface, 1 airborne
    int32_t cprLat;
    int32_t cprLon;
    int32_t cprNucp;
    // Bits the sensitive demodulator flipped to make the parity check (0: as received).
    int32_t correctedBits;
    // Where the demodulator found the reply: its first sample within the
    // slot's magnitudes, and the preamble's strongest magnitude over 256.
    int32_t slotPosition;
    uint8_t signalLevel;
    // The reply's first sample counted from the receiver's start, plus one
    // (0: not known, as for frames from a file or a feed).
    uint64_t sampleTime;
    // Everything else the reply carries (status, vertical rate, category,
    // intent, accuracy, Comm-B); see modes/message_detail.h.
    ModesDetail detail;
};

// The preamble's strongest magnitude, scaled to one byte.
inline uint8_t preambleLevel(const uint16_t* m)
{
    uint16_t peak = 0;
    for (int i = 0; i < 10; ++i)
        peak = m[i] > peak ? m[i] : peak;
    return uint8_t(peak >> 8);
}

enum AltitudeKind : int32_t { AltitudeBarometric = 0, AltitudeGeometric = 1 };
enum SpeedKind : int32_t { SpeedGround = 0, SpeedIndicated = 1, SpeedTrue = 2 };
enum CprKind : int32_t { CprSurface = 0, CprAirborne = 1 };
