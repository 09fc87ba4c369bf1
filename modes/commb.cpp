#include "modes/commb.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

// Register layouts after ICAO Doc 9871 (Technical Provisions for Mode S
// Services and Extended Squitter) and Annex 10 Vol IV.
//
// The rules, all in this file. A register fits a reply when:
//  - every register: the MB is not all zero;
//  - a value with a status bit: when the status is clear, the value's bits
//    are zero too (a transponder clears a value it does not report);
//  - reserved bits are zero;
//  - at least one value of the register is reported;
//  - the values lie in the ranges a flying aircraft gives (below, per
//    register);
//  - with what ADS-B said of the aircraft in the last minute: 5,0's true
//    track within 12 degrees of the ADS-B track and its ground speed within
//    40 kt of the ADS-B ground speed; 6,0's magnetic heading within 45
//    degrees of the ADS-B track (wind and variation).
// 1,0, 2,0 and 3,0 carry their own number in MB bits 1..8.

namespace {

// The 7 bytes of the MB as one value, MB bit 1 highest.
using Mb = uint64_t;

Mb mbValue(const uint8_t* mb)
{
    uint64_t v = 0;
    for (int i = 0; i < 7; ++i)
        v = (v << 8) | mb[i];
    return v;
}

// MB bits first..last (1-based).
inline uint32_t mbBits(Mb mb, int first, int last)
{
    return uint32_t((mb >> (56 - last)) & ((uint64_t(1) << (last - first + 1)) - 1));
}

inline unsigned mbBit(Mb mb, int n) { return unsigned(mb >> (56 - n)) & 1; }

// A value of `width` bits after its sign bit, two's complement.
inline int32_t signedField(Mb mb, int signBit, int width)
{
    const int32_t v = int32_t(mbBits(mb, signBit + 1, signBit + width));
    return mbBit(mb, signBit) ? v - (1 << width) : v;
}

// Whether the value after status bit `statusBit` is reported.
inline bool reported(Mb mb, int statusBit) { return mbBit(mb, statusBit) != 0; }

// Bits first..last (1-based) of an MB as a mask.
constexpr Mb mbMask(int first, int last)
{
    return ((uint64_t(1) << (last - first + 1)) - 1) << (56 - last);
}

// The status and reserved bits of a register. Each status bit stands just
// before the value bits it governs; a clear status must have clear value bits.
struct StatusRule {
    int statusBit, last;
};
struct Layout {
    Mb reserved;
    Mb status; // every status bit
    Mb value;  // every value bit governed by a status bit
};

template <size_t N>
constexpr Layout layout(Mb reserved, const StatusRule (&rules)[N])
{
    Layout l{reserved, 0, 0};
    for (const StatusRule& r : rules) {
        l.status |= mbMask(r.statusBit, r.statusBit);
        l.value |= mbMask(r.statusBit + 1, r.last);
    }
    return l;
}

constexpr StatusRule k40[] = {{1, 13}, {14, 26}, {27, 39}, {48, 51}, {54, 56}};
constexpr StatusRule k44[] = {{5, 23}, {35, 46}, {47, 49}, {50, 56}};
constexpr StatusRule k45[] = {{1, 3}, {4, 6}, {7, 9}, {10, 12}, {13, 15}, {16, 26}, {27, 38}, {39, 51}};
constexpr StatusRule k50[] = {{1, 11}, {12, 23}, {24, 34}, {35, 45}, {46, 56}};
constexpr StatusRule k60[] = {{1, 12}, {13, 23}, {24, 34}, {35, 45}, {46, 56}};

constexpr Layout kLayouts[CommBRegisterCount] = {
    {},                                           // none
    {mbMask(10, 14), 0, 0},                       // 1,0
    {mbMask(25, 56), 0, 0},                       // 1,7
    {},                                           // 2,0
    {},                                           // 3,0
    layout(mbMask(40, 47) | mbMask(52, 53), k40), // 4,0
    layout(0, k44),                               // 4,4
    layout(mbMask(52, 56), k45),                  // 4,5
    layout(0, k50),                               // 5,0
    layout(0, k60),                               // 6,0
};

// The status and reserved rules, for every value at once: adding all ones
// to a value field carries into its status bit exactly when the value is
// not zero.
inline bool layoutFits(uint8_t reg, Mb mb)
{
    const Layout& l = kLayouts[reg];
    const Mb nonZero = ((mb & l.value) + l.value) & l.status;
    return ((mb & l.reserved) | (nonZero & ~mb)) == 0;
}

double angleDifference(double a, double b)
{
    double d = std::fabs(a - b);
    if (d >= 360) // (fmod is slow; below 360 it changes nothing)
        d = std::fmod(d, 360.0);
    return d > 180 ? 360 - d : d;
}

bool isIdentChar(uint32_t c) { return (c >= 1 && c <= 26) || c == 32 || (c >= 48 && c <= 57); }

void read10(CommBReading& r, Mb mb)
{
    r.subnetworkVersion = uint8_t(mbBits(mb, 17, 23));
    r.identCapability = uint8_t(mbBit(mb, 33));
    r.squitterCapability = uint8_t(mbBit(mb, 34));
    r.sic = uint8_t(mbBit(mb, 35));
    r.gicb = uint8_t(mbBit(mb, 36));
    r.acasRa = uint8_t(mbBit(mb, 38));
    r.continuation = uint8_t(mbBit(mb, 9));
    r.overlayCommand = uint8_t(mbBit(mb, 15));
    r.enhancedProtocol = uint8_t(mbBit(mb, 24));
    r.specificServices = uint8_t(mbBit(mb, 25));
    r.uplinkElm = uint8_t(mbBits(mb, 26, 28));
    r.downlinkElm = uint8_t(mbBits(mb, 29, 32));
    r.dteStatus = uint16_t(mbBits(mb, 41, 56));
    r.has = CommBReading::SubnetworkVersion;
}

void read17(CommBReading& r, Mb mb)
{
    r.gicbRegisters = 0;
    for (int i = 0; i < 24; ++i)
        if (mbBit(mb, i + 1))
            r.gicbRegisters |= 1u << i;
    r.has = CommBReading::GicbCapability;
}

void read30(CommBReading& r, Mb mb)
{
    r.raActive = uint16_t(mbBits(mb, 9, 22));
    r.raComplements = uint8_t(mbBits(mb, 23, 26));
    r.raTerminated = uint8_t(mbBit(mb, 27));
    r.raMultipleThreat = uint8_t(mbBit(mb, 28));
    r.raThreatType = uint8_t(mbBits(mb, 29, 30));
    r.raThreatId = mbBits(mb, 31, 56);
    r.has = CommBReading::ResolutionAdvisory;
}

void read40(CommBReading& r, Mb mb)
{
    if (reported(mb, 1)) {
        r.mcpAltitude = int32_t(mbBits(mb, 2, 13)) * 16;
        r.has |= CommBReading::McpAltitude;
    }
    if (reported(mb, 14)) {
        r.fmsAltitude = int32_t(mbBits(mb, 15, 26)) * 16;
        r.has |= CommBReading::FmsAltitude;
    }
    if (reported(mb, 27)) {
        r.baroSetting = float(mbBits(mb, 28, 39) * 0.1 + 800.0);
        r.has |= CommBReading::BaroSetting;
    }
    if (reported(mb, 48)) {
        r.vnav = uint8_t(mbBit(mb, 49));
        r.altitudeHold = uint8_t(mbBit(mb, 50));
        r.approach = uint8_t(mbBit(mb, 51));
        r.has |= CommBReading::TargetModes;
    }
    if (reported(mb, 54)) {
        r.targetSource = uint8_t(mbBits(mb, 55, 56));
        r.has |= CommBReading::TargetSource;
    }
}

void read44(CommBReading& r, Mb mb)
{
    r.figureOfMerit = uint8_t(mbBits(mb, 1, 4));
    r.has |= CommBReading::FigureOfMerit;
    if (reported(mb, 5)) {
        r.windSpeed = int32_t(mbBits(mb, 6, 14));
        r.windDirection = float(mbBits(mb, 15, 23) * 180.0 / 256.0);
        r.has |= CommBReading::Wind;
    }
    // The temperature has no status bit of its own.
    r.temperature = float(signedField(mb, 24, 10) * 0.25);
    r.has |= CommBReading::Temperature;
    if (reported(mb, 35)) {
        r.staticPressure = int32_t(mbBits(mb, 36, 46));
        r.has |= CommBReading::StaticPressure;
    }
    if (reported(mb, 47)) {
        r.turbulence = uint8_t(mbBits(mb, 48, 49));
        r.has |= CommBReading::Turbulence;
    }
    if (reported(mb, 50)) {
        r.humidity = float(mbBits(mb, 51, 56) * 100.0 / 64.0);
        r.has |= CommBReading::Humidity;
    }
}

void read45(CommBReading& r, Mb mb)
{
    struct Level {
        int status;
        uint8_t* out;
        uint32_t field;
    } levels[] = {{1, &r.turbulence, CommBReading::Turbulence},
                  {4, &r.windShear, CommBReading::WindShear},
                  {7, &r.microburst, CommBReading::Microburst},
                  {10, &r.icing, CommBReading::Icing},
                  {13, &r.wakeVortex, CommBReading::WakeVortex}};
    for (const Level& l : levels) {
        if (reported(mb, l.status)) {
            *l.out = uint8_t(mbBits(mb, l.status + 1, l.status + 2));
            r.has |= l.field;
        }
    }
    if (reported(mb, 16)) {
        r.temperature = float(signedField(mb, 17, 9) * 0.25);
        r.has |= CommBReading::Temperature;
    }
    if (reported(mb, 27)) {
        r.staticPressure = int32_t(mbBits(mb, 28, 38));
        r.has |= CommBReading::StaticPressure;
    }
    if (reported(mb, 39)) {
        r.radioHeight = int32_t(mbBits(mb, 40, 51)) * 16;
        r.has |= CommBReading::RadioHeight;
    }
}

void read50(CommBReading& r, Mb mb)
{
    if (reported(mb, 1)) {
        r.rollAngle = float(signedField(mb, 2, 9) * 45.0 / 256.0);
        r.has |= CommBReading::RollAngle;
    }
    if (reported(mb, 12)) {
        double track = signedField(mb, 13, 10) * 90.0 / 512.0;
        r.trueTrack = float(track < 0 ? track + 360 : track);
        r.has |= CommBReading::TrueTrack;
    }
    if (reported(mb, 24)) {
        r.groundSpeed = int32_t(mbBits(mb, 25, 34)) * 2;
        r.has |= CommBReading::GroundSpeed;
    }
    if (reported(mb, 35)) {
        r.trackRate = float(signedField(mb, 36, 9) * 8.0 / 256.0);
        r.has |= CommBReading::TrackRate;
    }
    if (reported(mb, 46)) {
        r.trueAirspeed = int32_t(mbBits(mb, 47, 56)) * 2;
        r.has |= CommBReading::TrueAirspeed;
    }
}

void read60(CommBReading& r, Mb mb)
{
    if (reported(mb, 1)) {
        double heading = signedField(mb, 2, 10) * 90.0 / 512.0;
        r.magneticHeading = float(heading < 0 ? heading + 360 : heading);
        r.has |= CommBReading::MagneticHeading;
    }
    if (reported(mb, 13)) {
        r.indicatedAirspeed = int32_t(mbBits(mb, 14, 23));
        r.has |= CommBReading::IndicatedAirspeed;
    }
    if (reported(mb, 24)) {
        r.mach = float(mbBits(mb, 25, 34) * 2.048 / 512.0);
        r.has |= CommBReading::Mach;
    }
    if (reported(mb, 35)) {
        r.baroVerticalRate = signedField(mb, 36, 9) * 32;
        r.has |= CommBReading::BaroVerticalRate;
    }
    if (reported(mb, 46)) {
        r.inertialVerticalRate = signedField(mb, 47, 9) * 32;
        r.has |= CommBReading::InertialVerticalRate;
    }
}

// The range rules of each register, on a reading whose status bits were consistent.
bool plausible10(Mb mb) { return mbBits(mb, 1, 8) == 0x10; }

bool plausible17(const CommBReading& r, Mb mb)
{
    // 2,0 served: any aircraft that reports its capability also serves its
    // identification.
    (void)mb;
    return (r.gicbRegisters & (1u << 6)) != 0;
}

bool plausible20(Mb mb)
{
    if (mbBits(mb, 1, 8) != 0x20)
        return false;
    for (int i = 0; i < 8; ++i)
        if (!isIdentChar(mbBits(mb, 9 + 6 * i, 14 + 6 * i)))
            return false;
    return true;
}

bool plausible30(const CommBReading& r, Mb mb)
{
    return mbBits(mb, 1, 8) == 0x30 && r.raThreatType != 3;
}

bool plausible40(const CommBReading& r, Mb mb)
{
    (void)mb;
    // At least one of the selected values: the mode bits alone say too little.
    if (!(r.has & (CommBReading::McpAltitude | CommBReading::FmsAltitude | CommBReading::BaroSetting)))
        return false;
    if ((r.has & CommBReading::McpAltitude) && (r.mcpAltitude <= 0 || r.mcpAltitude > 50000))
        return false;
    if ((r.has & CommBReading::FmsAltitude) && (r.fmsAltitude <= 0 || r.fmsAltitude > 50000))
        return false;
    if ((r.has & CommBReading::BaroSetting) && (r.baroSetting < 900 || r.baroSetting > 1100))
        return false;
    return true;
}

bool plausible44(const CommBReading& r)
{
    if (r.figureOfMerit > 4 || !(r.has & CommBReading::Wind))
        return false;
    if (r.windSpeed > 250 || r.temperature < -80 || r.temperature > 60)
        return false;
    if ((r.has & CommBReading::StaticPressure) && r.staticPressure > 1100)
        return false;
    if ((r.has & CommBReading::Humidity) && r.humidity > 100)
        return false;
    return true;
}

bool plausible45(const CommBReading& r, Mb mb)
{
    (void)mb;
    if (r.has == 0)
        return false;
    if ((r.has & CommBReading::Temperature) && (r.temperature < -80 || r.temperature > 60))
        return false;
    if ((r.has & CommBReading::StaticPressure) && r.staticPressure > 1100)
        return false;
    return true;
}

bool plausible50(const CommBReading& r, const CommBContext* c)
{
    if (r.has == 0)
        return false;
    if ((r.has & CommBReading::RollAngle) && std::fabs(r.rollAngle) > 50)
        return false;
    if ((r.has & CommBReading::GroundSpeed) && r.groundSpeed > 600)
        return false;
    if ((r.has & CommBReading::TrueAirspeed) && (r.trueAirspeed < 50 || r.trueAirspeed > 600))
        return false;
    if ((r.has & CommBReading::TrackRate) && std::fabs(r.trackRate) > 8)
        return false;
    if ((r.has & CommBReading::GroundSpeed) && (r.has & CommBReading::TrueAirspeed) &&
        std::abs(r.groundSpeed - r.trueAirspeed) > 200)
        return false;
    if (c) {
        if (c->hasTrack && (r.has & CommBReading::TrueTrack) && angleDifference(r.trueTrack, c->track) > 12)
            return false;
        if (c->hasGroundSpeed && (r.has & CommBReading::GroundSpeed) &&
            std::fabs(r.groundSpeed - c->groundSpeed) > 40)
            return false;
    }
    return true;
}

bool plausible60(const CommBReading& r, const CommBContext* c)
{
    if (r.has == 0)
        return false;
    if ((r.has & CommBReading::IndicatedAirspeed) && (r.indicatedAirspeed == 0 || r.indicatedAirspeed > 500))
        return false;
    if ((r.has & CommBReading::Mach) && (r.mach <= 0 || r.mach > 1.0f))
        return false;
    if ((r.has & CommBReading::BaroVerticalRate) && std::abs(r.baroVerticalRate) > 6000)
        return false;
    if ((r.has & CommBReading::InertialVerticalRate) && std::abs(r.inertialVerticalRate) > 6000)
        return false;
    // IAS and Mach of one aircraft: at sea level Mach 1 is about 661 kt
    // calibrated, at 45000 ft about 230 kt.
    if ((r.has & CommBReading::IndicatedAirspeed) && (r.has & CommBReading::Mach)) {
        const double perMach = r.indicatedAirspeed / r.mach;
        if (perMach < 200 || perMach > 700)
            return false;
    }
    if (c && c->hasTrack && (r.has & CommBReading::MagneticHeading) &&
        angleDifference(r.magneticHeading, c->track) > 45)
        return false;
    return true;
}

} // namespace

const char* const kGicbList[24] = {"0,5", "0,6", "0,7", "0,8", "0,9", "0,A", "2,0", "2,1",
                                   "4,0", "4,1", "4,2", "4,3", "4,4", "4,5", "4,8", "5,0",
                                   "5,1", "5,2", "5,3", "5,4", "5,5", "5,6", "5,F", "6,0"};

const char* commBRegisterName(uint8_t reg)
{
    static const char* const names[CommBRegisterCount] = {"", "1,0", "1,7", "2,0", "3,0",
                                                          "4,0", "4,4", "4,5", "5,0", "6,0"};
    return reg < CommBRegisterCount ? names[reg] : "";
}

namespace {

// Reads `mb` as `reg` into `r`: sets `reg`, `has` and the values it reports
// (others keep what they held, so one reading serves a loop of registers).
void readRegister(CommBReading& r, uint8_t reg, Mb mb)
{
    r.reg = reg;
    r.has = 0;
    switch (reg) {
    case CommB10: read10(r, mb); break;
    case CommB17: read17(r, mb); break;
    case CommB20: r.has = CommBReading::Identification; break;
    case CommB30: read30(r, mb); break;
    case CommB40: read40(r, mb); break;
    case CommB44: read44(r, mb); break;
    case CommB45: read45(r, mb); break;
    case CommB50: read50(r, mb); break;
    case CommB60: read60(r, mb); break;
    default: break;
    }
}

bool fitsRegister(const CommBReading& reading, Mb mb, const CommBContext* context)
{
    if (mb == 0 || !layoutFits(reading.reg, mb))
        return false;
    switch (reading.reg) {
    case CommB10: return plausible10(mb);
    case CommB17: return plausible17(reading, mb);
    case CommB20: return plausible20(mb);
    case CommB30: return plausible30(reading, mb);
    case CommB40: return plausible40(reading, mb);
    case CommB44: return plausible44(reading);
    case CommB45: return plausible45(reading, mb);
    case CommB50: return plausible50(reading, context);
    case CommB60: return plausible60(reading, context);
    default: return false;
    }
}

} // namespace

CommBReading readCommB(uint8_t reg, const uint8_t* bytes)
{
    CommBReading r{};
    readRegister(r, reg, mbValue(bytes));
    return r;
}

bool commBFits(const CommBReading& reading, const uint8_t* bytes, const CommBContext* context)
{
    return fitsRegister(reading, mbValue(bytes), context);
}

uint8_t commBInfer(const uint8_t* bytes, const CommBContext* context, uint16_t* candidates)
{
    const Mb mb = mbValue(bytes);
    // First the cheap rules (the number in bits 1..8 of the registers that
    // carry one, the status and reserved bits), then the values of what is left.
    // (Every register's layout at once, without branches: which of them
    // pass is anyone's guess.)
    uint16_t left = 0;
    if (mb != 0)
        for (uint8_t reg = CommB10; reg < CommBRegisterCount; ++reg)
            left |= uint16_t(uint16_t(layoutFits(reg, mb)) << reg);
    const uint32_t first = bytes[0];
    left &= uint16_t(~((first != 0x10 ? 1u << CommB10 : 0u) | (first != 0x20 ? 1u << CommB20 : 0u) |
                       (first != 0x30 ? 1u << CommB30 : 0u)));
    uint16_t fits = 0;
    uint8_t found = CommBNone;
    if (left) {
        CommBReading reading; // each read sets what the rules of its register look at
        for (uint16_t rest = left; rest; rest &= uint16_t(rest - 1)) {
            const uint8_t reg = uint8_t(__builtin_ctz(rest));
            readRegister(reading, reg, mb);
            if (fitsRegister(reading, mb, context)) {
                fits |= uint16_t(1u << reg);
                found = reg;
            }
        }
    }
    if (candidates)
        *candidates = fits;
    return (fits & (fits - 1)) == 0 ? found : uint8_t(CommBNone);
}
