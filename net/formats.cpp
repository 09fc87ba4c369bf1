/*
 * Turns decoded Mode S messages into the three wire formats that network clients read: AVR hex
 * lines, Beast binary frames, and BaseStation "MSG" text lines. The AVR and Beast encoders copy
 * raw frame bytes. The SBS path first maps a message's downlink format and extended squitter type
 * to a transmission type, then fills the 22 comma-separated fields. It takes the decoded fields
 * from the message, and the time and any position from the SbsContext. Every encoder appends to
 * the caller's string and never clears it, so one buffer can collect many messages.
 */
#include "net/formats.h"

#include "modes/decode.h"

#include <cstdio>

namespace {

const char kHex[] = "0123456789ABCDEF";

// Writes the decimal digits least significant first into a local array, then appends them in
// reverse. The do-while means v = 0 still writes "0", and 24 slots hold the 20 digits of the
// largest uint64_t.
void appendUnsigned(std::string& out, uint64_t v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        out += digits[--n];
}

// Writes a minus sign, then the magnitude as unsigned, so -350 becomes "-350".
void appendSigned(std::string& out, int64_t v)
{
    if (v < 0) {
        out += '-';
        appendUnsigned(out, uint64_t(-v));
    } else {
        appendUnsigned(out, uint64_t(v));
    }
}

// Fills exactly `width` digits from the right, so small values are zero-padded and higher digits
// are dropped: (7, 3) gives "007" and (123, 2) gives "23".
void appendPadded(std::string& out, unsigned v, int width)
{
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + v % 10);
        v /= 10;
    }
    out.append(digits, size_t(width));
}

// Writes the date as YYYY/MM/DD, the form BaseStation lines carry.
void appendDate(std::string& out, const SbsTime& t)
{
    appendPadded(out, unsigned(t.year), 4);
    out += '/';
    appendPadded(out, unsigned(t.month), 2);
    out += '/';
    appendPadded(out, unsigned(t.day), 2);
}

// Writes the time as HH:MM:SS.mmm, with milliseconds padded to three digits.
void appendClock(std::string& out, const SbsTime& t)
{
    appendPadded(out, unsigned(t.hour), 2);
    out += ':';
    appendPadded(out, unsigned(t.minute), 2);
    out += ':';
    appendPadded(out, unsigned(t.second), 2);
    out += '.';
    appendPadded(out, unsigned(t.millisecond), 3);
}

// BaseStation flags: -1 true, 0 false.
const char* flag(bool on) { return on ? "-1" : "0"; }

} // namespace

// Each byte becomes two upper-case hex digits, high nibble first, so a byte 0x8D is written as
// "8D".
void appendAvrLine(std::string& out, const uint8_t* frame, int bytes)
{
    out += '*';
    for (int i = 0; i < bytes; ++i) {
        out += kHex[frame[i] >> 4];
        out += kHex[frame[i] & 15];
    }
    out += ";\n";
}

void appendBeastFrame(std::string& out, const uint8_t* frame, int bytes, uint64_t ticks12MHz, uint8_t level)
{
    out += char(0x1a);
    // A 2-byte frame is type '1' and a 7-byte frame is '2'. Any other length is written as '3'.
    out += bytes == 2 ? '1' : bytes == 7 ? '2' : '3';
    // Every byte after the leading 0x1a goes through put, so a 0x1a inside the counter, level or
    // frame is doubled and readers can find frame starts.
    auto put = [&out](uint8_t b) {
        out += char(b);
        if (b == 0x1a)
            out += char(b);
    };
    // Takes the counter's low 48 bits in six bytes, most significant first (shifts 40, 32 ... 0).
    for (int shift = 40; shift >= 0; shift -= 8)
        put(uint8_t(ticks12MHz >> shift));
    put(level);
    for (int i = 0; i < bytes; ++i)
        put(frame[i]);
}

SbsType sbsTransmissionType(const ModesMessage& mm)
{
    switch (mm.downlinkFormat) {
    case 0:
    case 16:
        return SbsType::AirToAir;
    case 4:
    case 20:
        return SbsType::SurveillanceAltitude;
    case 5:
    case 21:
        return SbsType::SurveillanceIdentity;
    case 11:
        return SbsType::AllCallReply;
    // Extended squitters (DF 17 and 18) are classified by type code: 1-4 identification, 5-8
    // surface position, 9-18 and 20-22 airborne position, 19 velocity. Type 0 and codes from 23 up
    // get no line.
    case 17:
    case 18: {
        const int tc = mm.esType;
        if (tc >= 1 && tc <= 4)
            return SbsType::Identification;
        if (tc >= 5 && tc <= 8)
            return SbsType::SurfacePosition;
        if ((tc >= 9 && tc <= 18) || (tc >= 20 && tc <= 22))
            return SbsType::AirbornePosition;
        if (tc == 19)
            return SbsType::AirborneVelocity;
        return SbsType::None;
    }
    default:
        return SbsType::None;
    }
}

// Writes the fields in order, leaving a field empty, with its comma kept, when the type does not
// carry it or the message lacks the value. The field count stays fixed for every line this
// function writes.
bool appendSbsLine(std::string& out, const ModesMessage& mm, const SbsContext& context)
{
    const SbsType type = sbsTransmissionType(mm);
    if (type == SbsType::None)
        return false;
    const int df = mm.downlinkFormat;

    out += "MSG,";
    // The enum values are 1 to 8 here, so one character gives the type digit.
    out += char('0' + int(type));
    out += ",1,1,";
    // A message whose address has kNonIcaoMarker set gets a '~' before its hex digits.
    if (mm.address & kNonIcaoMarker)
        out += '~';
    // The low 24 bits of the address become six hex digits, e.g. 0x4840D6 gives "4840D6".
    for (int shift = 20; shift >= 0; shift -= 4)
        out += kHex[(mm.address >> shift) & 15];
    out += ",1,";
    // The generated and the logged date and time are both the same context.time.
    appendDate(out, context.time);
    out += ',';
    appendClock(out, context.time);
    out += ',';
    appendDate(out, context.time);
    out += ',';
    appendClock(out, context.time);
    out += ',';

    // 11 callsign
    if (type == SbsType::Identification && mm.hasCallsign) {
        // Trailing spaces and NULs of the 8-character callsign are cut, so "KLM123  " becomes
        // "KLM123".
        int n = 8;
        while (n > 0 && (mm.callsign[n - 1] == ' ' || mm.callsign[n - 1] == '\0'))
            --n;
        out.append(mm.callsign, size_t(n));
    }
    out += ',';
    // 12 altitude
    if ((type == SbsType::AirbornePosition || type == SbsType::SurveillanceAltitude || type == SbsType::AirToAir) &&
        mm.hasAltitude)
        appendSigned(out, mm.altitude);
    out += ',';
    // 13 ground speed, 14 track
    const bool groundMotion =
        (type == SbsType::SurfacePosition || type == SbsType::AirborneVelocity) && mm.speedKind == SpeedGround;
    if (groundMotion && mm.hasSpeed)
        appendSigned(out, mm.speed);
    out += ',';
    if (groundMotion && mm.hasHeading)
        appendSigned(out, mm.heading);
    out += ',';
    // 15 latitude, 16 longitude
    if ((type == SbsType::SurfacePosition || type == SbsType::AirbornePosition) && context.hasPosition) {
        char text[48];
        // Latitude and longitude go out with five decimals, and the format writes both commas
        // itself, which matches the ",," of the empty branch.
        std::snprintf(text, sizeof text, "%.5f,%.5f,", context.lat, context.lon);
        out += text;
    } else {
        out += ",,";
    }
    // 17 vertical rate
    if (type == SbsType::AirborneVelocity && (mm.detail.present & DetailVerticalRate))
        appendSigned(out, mm.detail.verticalRate);
    out += ',';
    // 18 squawk
    if (mm.hasSquawk) {
        // The squawk is written as four hex digits, from bit 12 down, so 0x7700 prints "7700".
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(mm.squawk >> shift) & 15];
    }
    out += ',';

    // 19 alert (squawk change), 20 emergency, 21 SPI, 22 on the ground.
    const char* alert = "";
    const char* emergency = "";
    const char* spi = "";
    const char* ground = "";
    // For DF 4, 5, 20 and 21, the three-bit field at bits 6-8 sets the flags. For example, fs = 3
    // gives alert -1, SPI 0 and ground -1. Other values of fs give 0 for the flags they do not
    // name.
    if (df == 4 || df == 5 || df == 20 || df == 21) {
        const uint32_t fs = frameBits(mm.frame, 6, 8);
        alert = flag(fs >= 2 && fs <= 4);
        spi = flag(fs == 4 || fs == 5);
        ground = flag(fs == 1 || fs == 3);
    } else if (df == 0 || df == 16) {
        ground = flag(frameBit(mm.frame, 6) != 0);
    } else if (df == 11 || df == 17) {
        // Surface and airborne types decide ground directly. Otherwise, a field value of 4 gives
        // ground -1 and 5 gives 0, and any other value leaves the field empty.
        const uint32_t ca = frameBits(mm.frame, 6, 8);
        if (type == SbsType::SurfacePosition)
            ground = flag(true);
        else if (type == SbsType::AirbornePosition || type == SbsType::AirborneVelocity)
            ground = flag(false);
        else if (ca == 4 || ca == 5)
            ground = flag(ca == 4);
    } else if (df == 18) {
        if (type == SbsType::SurfacePosition)
            ground = flag(true);
        else if (type == SbsType::AirbornePosition || type == SbsType::AirborneVelocity)
            ground = flag(false);
    }
    // Emergency is set from the squawk codes 7500, 7600 and 7700 whenever a squawk is present, and
    // is left empty otherwise.
    if (mm.hasSquawk) {
        const int squawk = mm.squawk & 0xFFFF;
        emergency = flag(squawk == 0x7500 || squawk == 0x7600 || squawk == 0x7700);
    }
    // An airborne position's surveillance status: 1 permanent alert (an
    // emergency), 2 temporary alert (the squawk changed), 3 SPI.
    if (type == SbsType::AirbornePosition && (mm.detail.present & DetailSurveillance)) {
        // When the surveillance status is present, it replaces the alert, emergency and SPI flags
        // set earlier.
        const int status = mm.detail.surveillanceStatus;
        alert = flag(status == 1 || status == 2);
        emergency = flag(status == 1);
        spi = flag(status == 3);
    }
    // A flag that no branch set stays "" and leaves its field empty.
    out += alert;
    out += ',';
    out += emergency;
    out += ',';
    out += spi;
    out += ',';
    out += ground;
    out += "\r\n";
    return true;
}
