#include "cli/json_output.h"

#include "cli/frame_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

void appendInt(std::string& out, long long value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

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
    return "None";
}

std::string addressToHex(uint32_t address)
{
    std::string s;
    appendAddress(s, address);
    return s;
}

void appendMessageJson(std::string& out, const uint8_t* frame, int frameBytes, DecodeResult result,
                       const ModesMessage& mm)
{
    out += "{\"frame\":\"";
    appendFrameHex(out, frame, static_cast<size_t>(frameBytes));
    out += '"';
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
    out += '}';
}

std::string messageToJson(const uint8_t* frame, int frameBytes, DecodeResult result, const ModesMessage& mm)
{
    std::string out;
    out.reserve(256);
    appendMessageJson(out, frame, frameBytes, result, mm);
    return out;
}

std::string aircraftTableToJson(const std::vector<Aircraft>& aircraft, const std::vector<std::string>* receiverNames)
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
        if (receiverNames && a.heardBy.any()) {
            const std::vector<std::string>& names = *receiverNames;
            auto name = [&](size_t feed) { return feed < names.size() ? names[feed] : std::to_string(feed); };
            key(out, "receivers");
            out += '[';
            bool firstName = true;
            for (size_t feed = 0; feed < a.heardBy.size(); ++feed) {
                if (!a.heardBy.test(feed))
                    continue;
                if (!firstName)
                    out += ',';
                firstName = false;
                appendString(out, name(feed).c_str(), std::string::npos);
            }
            out += ']';
            member(out, "strongestLevel", a.strongestLevel);
            memberText(out, "strongestReceiver", name(a.strongestFeed).c_str());
        }
        out += '}';
    }
    out += ']';
    return out;
}
