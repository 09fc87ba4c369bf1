#pragma once
// Comm-B registers (the MB field of DF 20/21). A reply does not say which
// register it holds: commBInfer tries every register this decoder knows
// against its rules (commb.cpp, one function per register) and keeps one
// only when exactly one fits.
#include <cstdint>

enum CommBRegister : uint8_t {
    CommBNone = 0,
    CommB10, // data link capability
    CommB17, // common-usage GICB capability
    CommB20, // aircraft identification
    CommB30, // ACAS active resolution advisory
    CommB40, // selected vertical intention
    CommB44, // meteorological routine air report
    CommB45, // meteorological hazard report
    CommB50, // track and turn report
    CommB60, // heading and speed report
    CommBRegisterCount,
};

// "1,0", "4,0", ... ("" for CommBNone).
const char* commBRegisterName(uint8_t reg);

// One register's contents. A value is present when its bit is set in `has`;
// the others are not set (readCommB zero-fills them).
struct CommBReading {
    enum Field : uint32_t {
        SubnetworkVersion = 1u << 0, // 1,0
        GicbCapability = 1u << 1,    // 1,7: gicbRegisters
        Identification = 1u << 2,    // 2,0: the callsign (in ModesMessage)
        ResolutionAdvisory = 1u << 3, // 3,0: ra*
        McpAltitude = 1u << 4,       // 4,0
        FmsAltitude = 1u << 5,
        BaroSetting = 1u << 6,
        TargetModes = 1u << 7,       // vnav, altitudeHold, approach
        TargetSource = 1u << 8,
        FigureOfMerit = 1u << 9,     // 4,4
        Wind = 1u << 10,
        Temperature = 1u << 11,      // 4,4 and 4,5
        StaticPressure = 1u << 12,   // 4,4 and 4,5
        Turbulence = 1u << 13,       // 4,4 and 4,5
        Humidity = 1u << 14,
        WindShear = 1u << 15,        // 4,5
        Microburst = 1u << 16,
        Icing = 1u << 17,
        WakeVortex = 1u << 18,
        RadioHeight = 1u << 19,
        RollAngle = 1u << 20,        // 5,0
        TrueTrack = 1u << 21,
        GroundSpeed = 1u << 22,
        TrackRate = 1u << 23,
        TrueAirspeed = 1u << 24,
        MagneticHeading = 1u << 25,  // 6,0
        IndicatedAirspeed = 1u << 26,
        Mach = 1u << 27,
        BaroVerticalRate = 1u << 28,
        InertialVerticalRate = 1u << 29,
    };
    uint8_t reg;
    uint32_t has;
    // 1,0
    uint8_t subnetworkVersion;
    uint8_t identCapability, squitterCapability, sic, gicb, acasRa;
    // 1,0: the continuation flag (the next register, 1,1, holds more), the
    // overlay command capability, the transponder's enhanced protocol, the
    // Mode S specific services capability, the uplink and downlink ELM
    // throughput capability codes, and the data terminal equipment status
    // (one bit per subaddress, bit 41 first).
    uint8_t continuation, overlayCommand, enhancedProtocol, specificServices, uplinkElm, downlinkElm;
    uint16_t dteStatus;
    // 1,7: bit i set when the i-th register of the list (kGicbList) is served.
    uint32_t gicbRegisters;
    // 3,0
    uint16_t raActive;
    uint8_t raComplements, raTerminated, raMultipleThreat, raThreatType;
    uint32_t raThreatId;
    // 4,0
    int32_t mcpAltitude, fmsAltitude; // feet
    float baroSetting;                    // hPa
    uint8_t vnav, altitudeHold, approach;
    uint8_t targetSource; // 0 unknown, 1 aircraft altitude, 2 MCP/FCU, 3 FMS
    // 4,4 and 4,5
    uint8_t figureOfMerit; // 0 invalid, 1 INS, 2 GNSS, 3 DME/DME, 4 VOR/DME
    int32_t windSpeed;     // kt
    float windDirection;   // degrees true
    float temperature;     // static air temperature, degrees C
    int32_t staticPressure; // hPa
    uint8_t turbulence;    // 0 nil, 1 light, 2 moderate, 3 severe
    float humidity;        // %
    uint8_t windShear, microburst, icing, wakeVortex; // 0 nil .. 3 severe
    int32_t radioHeight;   // ft
    // 5,0
    float rollAngle;  // degrees, right wing down positive
    float trueTrack;  // degrees 0..360
    int32_t groundSpeed; // kt
    float trackRate;  // degrees per second
    int32_t trueAirspeed; // kt
    // 6,0
    float magneticHeading; // degrees 0..360
    int32_t indicatedAirspeed; // kt
    float mach;
    int32_t baroVerticalRate, inertialVerticalRate; // ft/min
};

// The registers whose capability 1,7 reports, in its bit order.
extern const char* const kGicbList[24];

// What ADS-B said lately of the same aircraft, for the agreement rules.
struct CommBContext {
    bool hasTrack = false;
    double track = 0; // degrees over ground
    bool hasGroundSpeed = false;
    double groundSpeed = 0; // kt
};

// Reads `mb` (7 bytes, MB bits 1..56) as register `reg`, without judging it.
CommBReading readCommB(uint8_t reg, const uint8_t* mb);

// Whether the reading of `mb` as `reading.reg` fits that register's rules,
// and, with a context, agrees with what ADS-B said.
bool commBFits(const CommBReading& reading, const uint8_t* mb, const CommBContext* context);

// Every register `mb` fits (bit 1 << CommBRegister); the register when
// exactly one fits, else CommBNone.
uint8_t commBInfer(const uint8_t* mb, const CommBContext* context, uint16_t* candidates);
