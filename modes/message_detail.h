#pragma once
// What a reply carries beyond the identity, altitude, speed, track, squawk
// and position fields of ModesMessage: status, vertical rate, category,
// intent and accuracy. Filled by decodeModesDetail (modes/decode_detail.cpp)
// for every accepted frame; a value is present when its bit is set in
// `present`. The Comm-B register of a DF 20/21 reply is not decided here:
// that needs what ADS-B said of the aircraft (modes/commb.h, used by the
// aircraft table).
#include <cstdint>

// Which values of a ModesDetail are present (bits of ModesDetail::present).
enum DetailBit : uint32_t {
    DetailFlightStatus = 1u << 0,   // DF 4/5/20/21: flightStatus, alert, spi
    DetailCapability = 1u << 1,     // DF 11/17: capability
    DetailAirGround = 1u << 2,      // onGround (from FS, CA, VS or the squitter type)
    DetailAirAir = 1u << 3,         // DF 0/16: verticalStatus, sensitivityLevel, replyInformation
    DetailVerticalRate = 1u << 4,   // ES velocity: verticalRate, verticalRateSource
    DetailGeoBaroDiff = 1u << 5,    // ES velocity: geoMinusBaro
    DetailAirHeading = 1u << 6,     // ES velocity subtypes 3/4: airHeading
    DetailVelocityAccuracy = 1u << 7, // ES velocity: velocityAccuracy (NUCr / NACv)
    DetailCategory = 1u << 8,       // ES identification: categorySet, categoryCode
    DetailGnssAltitude = 1u << 9,   // ES position types 20..22: gnssAltitude
    DetailSurveillance = 1u << 10,  // ES airborne position: surveillanceStatus, nicSupplementB, alert, spi
    DetailPositionType = 1u << 11,  // ES position: positionType (for the containment radius)
    DetailEmergency = 1u << 12,     // ES type 28/1: emergencyState
    DetailAcasRa = 1u << 13,        // ES type 28/2, DF 16 (ACAS message): ra
    DetailTargetState = 1u << 14,   // ES type 29: target
    DetailOpStatus = 1u << 15,      // ES type 31: op
};

// An ACAS resolution advisory as broadcast or reported.
struct AcasRa {
    uint16_t activeRa;     // ARA, 14 bits
    uint8_t complements;   // RAC, 4 bits
    uint8_t terminated;    // RAT
    uint8_t multipleThreat; // MTE
    uint8_t threatType;    // TTI: 0 none, 1 address, 2 range/bearing/altitude
    uint32_t threatId;     // TID, 26 bits (the threat's address when TTI is 1)
};

// Target state and status (ES type 29). Values without their bit in
// `has` are absent.
struct TargetState {
    enum : uint16_t {
        HasSelectedAltitude = 1 << 0,
        HasBaroSetting = 1 << 1,
        HasSelectedHeading = 1 << 2,
        HasModes = 1 << 3, // autopilot, vnav, altitudeHold, approach, lnav
        HasTcas = 1 << 4,
        HasEmergency = 1 << 5, // version 1 layout only
        HasLayout1Modes = 1 << 6, // altitudeIsMsl, altitudeCapability, verticalMode, horizontalMode, raActive
    };
    uint16_t has;
    uint8_t layout;           // 1: DO-260A (subtype 0), 2: DO-260B (subtype 1)
    uint8_t altitudeSource;   // layout 2: 0 MCP/FCU, 1 FMS; layout 1: vertical data source 1..3
    int32_t selectedAltitude; // feet
    float baroSetting;        // hPa (millibar)
    float selectedHeading;    // degrees 0..360
    uint8_t headingIsTrack;   // layout 1: target is a track angle, not a heading
    uint8_t nacp, nicBaro, sil, silSupplement;
    uint8_t autopilot : 1, vnav : 1, altitudeHold : 1, approach : 1, lnav : 1, tcas : 1;
    uint8_t emergency;        // layout 1: emergency/priority status
    // Layout 1: the target altitude is above mean sea level (not a flight
    // level); what the target altitude can be (0 holding altitude only,
    // 1 or the autopilot panel's, 2 or the FMS/RNAV's); the vertical and
    // horizontal modes (0 unknown, 1 acquiring, 2 capturing or maintaining);
    // an ACAS resolution advisory active.
    uint8_t altitudeIsMsl, altitudeCapability, verticalMode, horizontalMode, raActive;
};

// Aircraft operational status (ES type 31).
struct OpStatus {
    uint8_t surface;     // subtype 1
    uint8_t version;     // 0 DO-260, 1 DO-260A, 2 DO-260B
    uint8_t nicSupplementA, nicSupplementC;
    uint8_t nacp, gva, sil, silSupplement, nicBaro, hrd, sda;
    uint8_t hasLengthWidth;
    uint8_t lengthWidth; // surface: 4-bit length/width code
    uint16_t capability; // capability class bits (16 airborne, 12 surface, first bit highest)
    uint16_t opMode;     // operational mode bits
    // From the capability and mode bits, by version.
    uint8_t acas : 1, cdti : 1, raActive : 1, ident : 1, singleAntenna : 1;
};

struct ModesDetail {
    uint32_t present; // DetailBit
    uint8_t flightStatus;   // FS
    uint8_t capability;     // CA
    uint8_t onGround;       // 1 on the ground, 0 airborne (with DetailAirGround)
    uint8_t alert, spi;     // from FS or the surveillance status
    uint8_t verticalStatus; // VS: 1 on the ground
    uint8_t sensitivityLevel;
    uint8_t replyInformation;
    uint8_t verticalRateSource; // 0 geometric (GNSS), 1 barometric
    uint8_t velocityAccuracy;   // NUCr (version 0) or NACv
    uint8_t categorySet;        // 0..3 for A..D
    uint8_t categoryCode;       // 0..7
    uint8_t surveillanceStatus; // 0 none, 1 permanent alert, 2 temporary alert, 3 SPI
    uint8_t nicSupplementB;
    uint8_t positionType;       // the ES type code of the position
    uint8_t emergencyState;     // 0 none .. 6 downed aircraft
    int16_t verticalRate;       // ft/min, climbing positive
    int16_t geoMinusBaro;       // ft
    float airHeading;           // degrees
    AcasRa ra;
    TargetState target;
    OpStatus op;
};
