/*
 * Serializes decoded Mode S messages and the aircraft table as compact JSON appended to a
 * std::string. Each object starts with a member written by hand, and later members come through
 * key and member, which always prefix a comma. Nested objects use Nested, which tracks its own
 * first member and writes its closing brace from its destructor. The detail writers add members
 * after the basic ones, and the appenders for ACAS RA, target state, operational status and Comm-B
 * readings serve both single messages and an aircraft's tracked values. Non-finite doubles become
 * null.
 */
#include "cli/json_output.h"

#include "cli/frame_text.h"
#include "modes/commb.h"
#include "modes/detail_names.h"
#include "pipeline/aircraft_source.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// 24 bytes hold any long long in decimal, at most 20 characters with the sign, so res.ptr marks
// the end of the written digits.
void appendInt(std::string& out, long long value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// JSON has no NaN or infinity, so those are written as null. Finite values use to_chars' shortest
// round-trip form, so 51.5 stays 51.5.
void appendDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void appendString(std::string& out, const char* s, size_t maxLength)
{
    out += '"';
    for (size_t i = 0; i < maxLength && s[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// Starts a member: `,"key":` (the caller writes the value).
void key(std::string& out, const char* name)
{
    // The comma is unconditional, so every object here begins with a member written by hand (frame
    // or address) before any key call.
    out += ",\"";
    out += name;
    out += "\":";
}

void member(std::string& out, const char* name, long long value)
{
    key(out, name);
    appendInt(out, value);
}

void memberText(std::string& out, const char* name, const char* value, size_t maxLength = std::string::npos)
{
    key(out, name);
    appendString(out, value, maxLength);
}

// 0x00ABC123 has a zero top byte and prints ABC123, with leading zeros kept to six digits.
// 0x01ABCDEF has 7 leading zero bits, so 8 - 7/4 = 7 digits, 1ABCDEF.
void appendAddress(std::string& out, uint32_t address)
{
    // Six digits, seven with the non-ICAO marker.
    const int digits = (address & 0xFF000000u) ? 8 - __builtin_clz(address) / 4 : 6;
    for (int i = digits - 1; i >= 0; --i)
        out += kHexDigits[(address >> (4 * i)) & 0xF];
}

// The Mode A code as its four octal digits.
void appendSquawk(std::string& out, int32_t squawk)
{
    char buf[16];
    // Each 4-bit nibble prints as one digit, so a code stored as 0x1200 appears as "1200". The
    // quotes keep leading zeros, as in "0123".
    std::snprintf(buf, sizeof buf, "%04x", unsigned(squawk) & 0xFFFF);
    out += '"';
    out += buf;
    out += '"';
}

} // namespace

const char* originName(FieldOrigin origin)
{
    switch (origin) {
    case FieldOrigin::None: return "None";
    case FieldOrigin::ModeS: return "ModeS";
    case FieldOrigin::ModeSChecked: return "ModeSChecked";
    case FieldOrigin::Tisb: return "Tisb";
    case FieldOrigin::Adsb: return "Adsb";
    }
    // Values outside the listed enumerators fall back to "None".
    return "None";
}

std::string addressToHex(uint32_t address)
{
    std::string s;
    appendAddress(s, address);
    return s;
}

// Writes frame and result for every input, and the decoded members only when result is Accepted.
// Optional members follow the mm.has* flags and the downlink format: DF 11 adds interrogatorId, DF
// 18 adds controlField, and DF 17 and 18 add esType and esSubtype.
void appendMessageJson(std::string& out, const uint8_t* frame, int frameBytes, DecodeResult result,
                       const ModesMessage& mm, bool detail)
{
    out += "{\"frame\":\"";
    appendFrameHex(out, frame, static_cast<size_t>(frameBytes));
    out += '"';
    // The result is written as the enum's integer value, not as a name.
    member(out, "result", static_cast<int32_t>(result));
    if (result != DecodeResult::Accepted) {
        out += '}';
        return;
    }
    const int df = mm.downlinkFormat;
    member(out, "downlinkFormat", df);
    member(out, "bitCount", mm.bitCount);
    memberText(out, "origin", originName(mm.origin));
    key(out, "address");
    out += '"';
    appendAddress(out, mm.address);
    out += '"';
    if (df == 11)
        member(out, "interrogatorId", mm.interrogatorId);
    // corrected is written only when it is nonzero.
    if (mm.correctedBits)
        member(out, "corrected", mm.correctedBits);
    if (df == 18)
        member(out, "controlField", mm.controlField);
    if (df == 17 || df == 18) {
        member(out, "esType", mm.esType);
        member(out, "esSubtype", mm.esSubtype);
    }
    if (mm.hasAltitude) {
        member(out, "altitude", mm.altitude);
        member(out, "altitudeKind", mm.altitudeKind);
    }
    if (mm.hasSquawk) {
        key(out, "squawk");
        appendSquawk(out, mm.squawk);
    }
    // At most 8 bytes of the callsign are read, fewer if a NUL comes first.
    if (mm.hasCallsign)
        memberText(out, "callsign", mm.callsign, 8);
    if (mm.hasSpeed) {
        member(out, "speed", mm.speed);
        member(out, "speedKind", mm.speedKind);
    }
    if (mm.hasHeading)
        member(out, "heading", mm.heading);
    if (mm.hasCpr) {
        member(out, "cprLat", mm.cprLat);
        member(out, "cprLon", mm.cprLon);
        member(out, "cprOdd", mm.cprOdd);
        member(out, "cprKind", mm.cprKind);
        member(out, "cprNucp", mm.cprNucp);
    }
    if (detail)
        appendMessageDetailJson(out, mm);
    out += '}';
}

std::string messageToJson(const uint8_t* frame, int frameBytes, DecodeResult result, const ModesMessage& mm)
{
    std::string out;
    // The reservation only saves early regrowth; longer lines grow the string.
    out.reserve(256);
    appendMessageJson(out, frame, frameBytes, result, mm);
    return out;
}

// Gives a JSON array with one object per aircraft in vector order, or "[]" for an empty vector.
// Each known field is followed by its origin under its own key: an altitude of 35000 from ADS-B
// adds "altitude":35000,"altitudeOrigin":"Adsb".
std::string aircraftTableToJson(const std::vector<Aircraft>& aircraft, bool detail,
                                const std::vector<std::string>* receiverNames)
{
    std::string out = "[";
    bool first = true;
    for (const Aircraft& a : aircraft) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"address\":\"";
        appendAddress(out, a.address);
        out += '"';
        member(out, "messages", a.messages);
        member(out, "seen", static_cast<long long>(a.seen));
        auto origin = [&](const char* name, const FieldValidity& v) { memberText(out, name, originName(v.origin)); };
        // A known number and its origin.
        auto number = [&](const char* name, const char* originKey, const Tracked<int32_t>& field) {
            if (field.known()) {
                member(out, name, field.value);
                origin(originKey, field.valid);
            }
        };
        if (a.callsign.known()) {
            memberText(out, "callsign", a.callsign.value.data(), 8);
            origin("callsignOrigin", a.callsign.valid);
        }
        number("altitude", "altitudeOrigin", a.altitude);
        number("speed", "speedOrigin", a.speed);
        number("speed_ias", "speedIasOrigin", a.speedIas);
        number("speed_tas", "speedTasOrigin", a.speedTas);
        number("heading", "headingOrigin", a.heading);
        if (a.squawk.known()) {
            key(out, "squawk");
            appendSquawk(out, a.squawk.value);
            origin("squawkOrigin", a.squawk.valid);
        }
        if (a.position.known()) {
            key(out, "lat");
            appendDouble(out, a.position.value.lat);
            key(out, "lon");
            appendDouble(out, a.position.value.lon);
            member(out, "nucp", a.position.value.nucp);
            origin("positionOrigin", a.position.valid);
        }
        // Receivers are listed only when names were passed and some receiver heard the aircraft.
        // heardByNames supplies the names and the strongest receiver's name.
        if (receiverNames && a.heardBy.any()) {
            const HeardBy heard = heardByNames(a, *receiverNames);
            key(out, "receivers");
            out += '[';
            for (size_t i = 0; i < heard.receivers.size(); ++i) {
                if (i)
                    out += ',';
                appendString(out, heard.receivers[i].c_str(), std::string::npos);
            }
            out += ']';
            member(out, "strongestLevel", a.strongestLevel);
            memberText(out, "strongestReceiver", heard.strongest.c_str());
        }
        if (detail)
            appendAircraftDetailJson(out, a);
        out += '}';
    }
    out += ']';
    return out;
}

// ---- Decoded detail: status, vertical rate, category, intent, accuracy, Comm-B.
// Written after the fields above so that lines of readers that know only
// those keep their bytes up to the new keys.

namespace {

// Writes JSON true or false rather than 1 or 0.
void memberBool(std::string& out, const char* name, bool value)
{
    key(out, name);
    out += value ? "true" : "false";
}

// A number with a fixed count of decimals (values of tenths stay tidy).
void memberFixed(std::string& out, const char* name, double value, int decimals)
{
    // The decimals are fixed through printf rounding: with 3 decimals, 0.7800000001 prints as
    // 0.780. Non-finite values become null, as in appendDouble.
    key(out, name);
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    out += buf;
}

// Opens a nested object member: `,"name":{` with a first dummy-free member
// written by the caller through `first`.
struct Nested {
    std::string& out;
    // first stays true until next writes a member, so the first inner key gets no comma.
    bool first = true;
    Nested(std::string& o, const char* name) : out(o)
    {
        key(out, name);
        out += '{';
    }
    // The brace is written when the Nested leaves scope, so a Nested must end before the enclosing
    // object gets its next member. Each caller here gives it its own block or loop iteration.
    ~Nested() { out += '}'; }
    // The key of the next member inside the object.
    void next(const char* name)
    {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
    }
    void number(const char* name, long long v)
    {
        next(name);
        appendInt(out, v);
    }
    void fixed(const char* name, double v, int decimals)
    {
        next(name);
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
        out += buf;
    }
    void flag(const char* name, bool v)
    {
        next(name);
        out += v ? "true" : "false";
    }
    void text(const char* name, const char* v)
    {
        next(name);
        appendString(out, v, std::string::npos);
    }
    // Ends a tracked nested object with the field's origin name and its updatedAt, under
    // "updated".
    void validity(const FieldValidity& v)
    {
        text("origin", originName(v.origin));
        number("updated", static_cast<long long>(v.updatedAt));
    }
};

// threatType picks the form of threatId. Type 1 writes the bits above the lowest two as a
// six-digit upper-case hex address, so 0x2AF04 >> 2 = 0xABC1 gives "00ABC1". Type 2 writes the raw
// number, and other types write neither.
void appendRa(Nested& o, const AcasRa& ra)
{
    o.number("activeRa", ra.activeRa);
    o.number("complements", ra.complements);
    o.flag("terminated", ra.terminated);
    o.flag("multipleThreat", ra.multipleThreat);
    o.number("threatType", ra.threatType);
    if (ra.threatType == 1) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%06X", unsigned(ra.threatId >> 2) & 0xFFFFFF);
        o.text("threatAddress", buf);
    } else if (ra.threatType == 2) {
        o.number("threatId", ra.threatId);
    }
}

// nacp, nicBaro and sil are always written; the other groups depend on their has bit. Layout 2
// writes altitudeSource as FMS or MCP/FCU text and adds silSupplement, other layouts write
// altitudeSource as a number, and headingIsTrack appears only with layout 1.
void appendTarget(Nested& o, const TargetState& t)
{
    o.number("layout", t.layout);
    if (t.has & TargetState::HasSelectedAltitude) {
        o.number("selectedAltitude", t.selectedAltitude);
        if (t.layout == 2)
            o.text("altitudeSource", t.altitudeSource ? "FMS" : "MCP/FCU");
        else
            o.number("altitudeSource", t.altitudeSource);
    }
    if (t.has & TargetState::HasBaroSetting)
        o.fixed("baroSetting", t.baroSetting, 1);
    if (t.has & TargetState::HasSelectedHeading) {
        o.fixed("selectedHeading", t.selectedHeading, 1);
        if (t.layout == 1)
            o.flag("headingIsTrack", t.headingIsTrack);
    }
    o.number("nacp", t.nacp);
    o.number("nicBaro", t.nicBaro);
    o.number("sil", t.sil);
    if (t.layout == 2)
        o.number("silSupplement", t.silSupplement);
    if (t.has & TargetState::HasModes) {
        o.flag("autopilot", t.autopilot);
        o.flag("vnav", t.vnav);
        o.flag("altitudeHold", t.altitudeHold);
        o.flag("approach", t.approach);
        o.flag("lnav", t.lnav);
    }
    if (t.has & TargetState::HasTcas)
        o.flag("tcas", t.tcas);
    if (t.has & TargetState::HasEmergency)
        o.text("emergency", emergencyName(t.emergency));
    if (t.has & TargetState::HasLayout1Modes) {
        o.text("altitudeType", t.altitudeIsMsl ? "MSL" : "FL");
        o.number("altitudeCapability", t.altitudeCapability);
        o.number("verticalMode", t.verticalMode);
        o.number("horizontalMode", t.horizontalMode);
        o.flag("raActive", t.raActive);
    }
}

// Version 0 or above 2 stops after surface and version. For versions 1 and 2, airborne reports add
// nicBaro and acas, and version 2 adds silSupplement and sda plus gva when airborne or
// nicSupplementC on the surface.
void appendOp(Nested& o, const OpStatus& op)
{
    o.flag("surface", op.surface);
    o.number("version", op.version);
    if (op.version == 0 || op.version > 2)
        return;
    o.number("nicSupplementA", op.nicSupplementA);
    if (op.surface && op.version == 2)
        o.number("nicSupplementC", op.nicSupplementC);
    o.number("nacp", op.nacp);
    if (!op.surface && op.version == 2)
        o.number("gva", op.gva);
    o.number("sil", op.sil);
    if (op.version == 2) {
        o.number("silSupplement", op.silSupplement);
        o.number("sda", op.sda);
    }
    if (!op.surface)
        o.number("nicBaro", op.nicBaro);
    // A set hrd prints "magnetic", a clear one "true".
    o.text("horizontalReference", op.hrd ? "magnetic" : "true");
    if (op.hasLengthWidth)
        o.number("lengthWidth", op.lengthWidth);
    o.number("capabilityClass", op.capability);
    o.number("operationalMode", op.opMode);
    if (!op.surface)
        o.flag("acas", op.acas);
    o.flag("cdti", op.cdti);
    o.flag("raActive", op.raActive);
    o.flag("ident", op.ident);
    o.flag("singleAntenna", op.singleAntenna);
}

// The register name comes first; after it, each group is written only for its bit in r.has, always
// in this order.
void appendCommB(Nested& o, const CommBReading& r)
{
    o.text("register", commBRegisterName(r.reg));
    const uint32_t h = r.has;
    using F = CommBReading;
    if (h & F::SubnetworkVersion) {
        o.number("subnetworkVersion", r.subnetworkVersion);
        o.flag("identCapability", r.identCapability);
        o.flag("squitterCapability", r.squitterCapability);
        o.flag("surveillanceIdentifier", r.sic);
        o.flag("gicbCapability", r.gicb);
        o.flag("continuation", r.continuation);
        o.flag("overlayCommand", r.overlayCommand);
        o.flag("enhancedProtocol", r.enhancedProtocol);
        o.flag("specificServices", r.specificServices);
        o.number("uplinkElm", r.uplinkElm);
        o.number("downlinkElm", r.downlinkElm);
        o.number("dteStatus", r.dteStatus);
    }
    if (h & F::GicbCapability) {
        // Bits 0 to 23 of gicbRegisters become an array of kGicbList names, low bit first, so bits
        // 0 and 3 give kGicbList[0] then kGicbList[3].
        o.next("registers");
        o.out += '[';
        bool first = true;
        for (int i = 0; i < 24; ++i) {
            if (!(r.gicbRegisters & (1u << i)))
                continue;
            if (!first)
                o.out += ',';
            first = false;
            appendString(o.out, kGicbList[i], std::string::npos);
        }
        o.out += ']';
    }
    if (h & F::ResolutionAdvisory) {
        // The brace initializer follows AcasRa's member order, so reordering either side would
        // misplace the values. Repacking lets appendRa write them as it does for an extended
        // squitter.
        const AcasRa ra{r.raActive, r.raComplements, r.raTerminated, r.raMultipleThreat, r.raThreatType,
                        r.raThreatId};
        appendRa(o, ra);
    }
    if (h & F::McpAltitude)
        o.number("mcpAltitude", r.mcpAltitude);
    if (h & F::FmsAltitude)
        o.number("fmsAltitude", r.fmsAltitude);
    if (h & F::BaroSetting)
        o.fixed("baroSetting", r.baroSetting, 1);
    if (h & F::TargetModes) {
        o.flag("vnav", r.vnav);
        o.flag("altitudeHold", r.altitudeHold);
        o.flag("approach", r.approach);
    }
    if (h & F::TargetSource)
        o.number("targetSource", r.targetSource);
    if (h & F::FigureOfMerit)
        o.number("figureOfMerit", r.figureOfMerit);
    if (h & F::Wind) {
        o.number("windSpeed", r.windSpeed);
        o.fixed("windDirection", r.windDirection, 1);
    }
    if (h & F::Temperature)
        o.fixed("temperature", r.temperature, 2);
    if (h & F::StaticPressure)
        o.number("staticPressure", r.staticPressure);
    if (h & F::Turbulence)
        o.number("turbulence", r.turbulence);
    if (h & F::Humidity)
        o.fixed("humidity", r.humidity, 1);
    if (h & F::WindShear)
        o.number("windShear", r.windShear);
    if (h & F::Microburst)
        o.number("microburst", r.microburst);
    if (h & F::Icing)
        o.number("icing", r.icing);
    if (h & F::WakeVortex)
        o.number("wakeVortex", r.wakeVortex);
    if (h & F::RadioHeight)
        o.number("radioHeight", r.radioHeight);
    if (h & F::RollAngle)
        o.fixed("rollAngle", r.rollAngle, 1);
    if (h & F::TrueTrack)
        o.fixed("trueTrack", r.trueTrack, 1);
    if (h & F::GroundSpeed)
        o.number("groundSpeed", r.groundSpeed);
    if (h & F::TrackRate)
        o.fixed("trackRate", r.trackRate, 2);
    if (h & F::TrueAirspeed)
        o.number("trueAirspeed", r.trueAirspeed);
    if (h & F::MagneticHeading)
        o.fixed("magneticHeading", r.magneticHeading, 1);
    if (h & F::IndicatedAirspeed)
        o.number("indicatedAirspeed", r.indicatedAirspeed);
    if (h & F::Mach)
        o.fixed("mach", r.mach, 3);
    if (h & F::BaroVerticalRate)
        o.number("baroVerticalRate", r.baroVerticalRate);
    if (h & F::InertialVerticalRate)
        o.number("inertialVerticalRate", r.inertialVerticalRate);
}

} // namespace

// Adds a message's decoded extras by the bits in x.present. alert and spi appear when either the
// flight-status or the surveillance bit is set. ACAS RA, target state and operational status
// become nested objects.
void appendMessageDetailJson(std::string& out, const ModesMessage& mm)
{
    const ModesDetail& x = mm.detail;
    const uint32_t p = x.present;
    if (p & DetailFlightStatus)
        member(out, "flightStatus", x.flightStatus);
    if (p & (DetailFlightStatus | DetailSurveillance)) {
        memberBool(out, "alert", x.alert);
        memberBool(out, "spi", x.spi);
    }
    if (p & DetailCapability)
        member(out, "capability", x.capability);
    if (p & DetailAirAir) {
        member(out, "verticalStatus", x.verticalStatus);
        member(out, "sensitivityLevel", x.sensitivityLevel);
        member(out, "replyInformation", x.replyInformation);
    }
    if (p & DetailAirGround)
        memberBool(out, "onGround", x.onGround);
    if (p & DetailSurveillance) {
        member(out, "surveillanceStatus", x.surveillanceStatus);
        member(out, "nicSupplementB", x.nicSupplementB);
    }
    if (p & DetailVerticalRate) {
        member(out, "verticalRate", x.verticalRate);
        memberText(out, "verticalRateSource", verticalRateSourceName(x.verticalRateSource));
    }
    if (p & DetailGeoBaroDiff)
        member(out, "geoMinusBaro", x.geoMinusBaro);
    if (p & DetailAirHeading)
        memberFixed(out, "airHeading", x.airHeading, 1);
    if (p & DetailVelocityAccuracy)
        member(out, "velocityAccuracy", x.velocityAccuracy);
    if (p & DetailCategory) {
        memberText(out, "category", categoryText(x.categorySet, x.categoryCode).c_str());
        // The name member is skipped when categoryName gives an empty string.
        if (*categoryName(x.categorySet, x.categoryCode))
            memberText(out, "categoryName", categoryName(x.categorySet, x.categoryCode));
    }
    // The value is read from mm.altitude; the present bit decides that it goes under gnssAltitude.
    if (p & DetailGnssAltitude)
        member(out, "gnssAltitude", mm.altitude);
    if (p & DetailEmergency)
        memberText(out, "emergency", emergencyName(x.emergencyState));
    if (p & DetailAcasRa) {
        Nested o(out, "acasRa");
        appendRa(o, x.ra);
    }
    if (p & DetailTargetState) {
        Nested o(out, "targetState");
        appendTarget(o, x.target);
    }
    if (p & DetailOpStatus) {
        Nested o(out, "opStatus");
        appendOp(o, x.op);
    }
    // Comm-B members apply only to DF 20 and 21; other formats end here.
    if (mm.downlinkFormat != 20 && mm.downlinkFormat != 21)
        return;
    // The reply alone: the table also weighs what ADS-B said.
    uint16_t candidates = 0;
    // Bit r of candidates stands for register r, and the names are listed in register order from
    // CommB10. A commB object follows only when reg is not CommBNone.
    const uint8_t reg = commBInfer(mm.commB, nullptr, &candidates);
    if (candidates) {
        key(out, "commBCandidates");
        out += '[';
        bool first = true;
        for (uint8_t r = CommB10; r < CommBRegisterCount; ++r) {
            if (!(candidates & (1u << r)))
                continue;
            if (!first)
                out += ',';
            first = false;
            appendString(out, commBRegisterName(r), std::string::npos);
        }
        out += ']';
    }
    if (reg != CommBNone) {
        Nested o(out, "commB");
        appendCommB(o, readCommB(reg, mm.commB));
    }
}

// Writes each known tracked field as a nested object with its value, origin and update time, and
// skips unknown fields. A known onGround of 1 from ADS-B updated at 42 gives
// "onGround":{"value":true,"origin":"Adsb","updated":42}.
void appendAircraftDetailJson(std::string& out, const Aircraft& a)
{
    if (a.inEmergency())
        memberBool(out, "emergency", true);
    if (a.adsbVersionKnown)
        member(out, "adsbVersion", a.adsbVersion);
    if (a.verticalRate.known()) {
        Nested o(out, "verticalRate");
        o.number("value", a.verticalRate.value.rate);
        o.text("source", verticalRateSourceName(a.verticalRate.value.source));
        o.validity(a.verticalRate.valid);
    }
    // The generic parameter lets one lambda serve fields of different integer types, each cast to
    // long long.
    auto number = [&](const char* name, const auto& field) {
        if (field.known()) {
            Nested o(out, name);
            o.number("value", static_cast<long long>(field.value));
            o.validity(field.valid);
        }
    };
    auto flag = [&](const char* name, const Tracked<uint8_t>& field) {
        if (field.known()) {
            Nested o(out, name);
            o.flag("value", field.value);
            o.validity(field.valid);
        }
    };
    number("geoMinusBaro", a.geoMinusBaro);
    number("gnssAltitude", a.gnssAltitude);
    flag("onGround", a.onGround);
    if (a.alertSpi.known()) {
        Nested o(out, "alertSpi");
        o.flag("alert", a.alertSpi.value.alert);
        o.flag("spi", a.alertSpi.value.spi);
        o.validity(a.alertSpi.valid);
    }
    number("capability", a.capability);
    if (a.airAir.known()) {
        Nested o(out, "airAir");
        o.number("verticalStatus", a.airAir.value.verticalStatus);
        o.number("sensitivityLevel", a.airAir.value.sensitivityLevel);
        o.number("replyInformation", a.airAir.value.replyInformation);
        o.validity(a.airAir.valid);
    }
    if (a.category.known()) {
        Nested o(out, "category");
        o.text("value", categoryText(a.category.value.set, a.category.value.code).c_str());
        if (*categoryName(a.category.value.set, a.category.value.code))
            o.text("name", categoryName(a.category.value.set, a.category.value.code));
        o.validity(a.category.valid);
    }
    if (a.airHeading.known()) {
        Nested o(out, "airHeading");
        o.fixed("value", a.airHeading.value, 1);
        o.validity(a.airHeading.valid);
    }
    number("velocityAccuracy", a.velocityAccuracy);
    if (a.emergencyState.known()) {
        Nested o(out, "emergencyState");
        o.text("value", emergencyName(a.emergencyState.value));
        o.validity(a.emergencyState.valid);
    }
    if (a.acasRa.known()) {
        Nested o(out, "acasRa");
        appendRa(o, a.acasRa.value);
        o.validity(a.acasRa.valid);
    }
    if (a.target.known()) {
        Nested o(out, "targetState");
        appendTarget(o, a.target.value);
        o.validity(a.target.valid);
    }
    if (a.opStatus.known()) {
        Nested o(out, "opStatus");
        appendOp(o, a.opStatus.value);
        o.validity(a.opStatus.valid);
    }
    if (a.integrity.known()) {
        const Integrity& v = a.integrity.value;
        Nested o(out, "integrity");
        o.number("version", v.version);
        // Version 0 names the value nucp. Later versions name it nic and add nicSupplementB. The
        // radius and accuracy appear only when positive, and nacp only when hasNacp is set.
        o.number(v.version == 0 ? "nucp" : "nic", v.nic);
        if (v.version != 0)
            o.number("nicSupplementB", v.nicSupplementB);
        if (v.rcMetres > 0)
            o.fixed("containmentRadius", v.rcMetres, 1);
        if (v.hasNacp)
            o.number("nacp", v.nacp);
        if (v.epuMetres > 0)
            o.fixed("accuracy", v.epuMetres, 1);
        o.validity(a.integrity.valid);
    }
    // Each known register gets its own object, keyed "commB" plus the register name with its
    // commas removed.
    for (uint8_t reg = CommB10; reg < CommBRegisterCount; ++reg) {
        const auto& field = a.commB[reg];
        if (!field.known())
            continue;
        std::string name = "commB";
        for (const char* c = commBRegisterName(reg); *c; ++c)
            if (*c != ',')
                name += *c;
        Nested o(out, name.c_str());
        appendCommB(o, readCommB(reg, field.value.data()));
        o.validity(field.valid);
    }
}
