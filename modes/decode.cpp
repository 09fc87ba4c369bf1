#include "modes/decode.h"

#include "modes/crc.h"
#include "modes/decode_detail.h"
#include "modes/frame_fields.h"
#include "modes/icao_filter.h"

#include <cmath>
#include <cstring>

namespace {

// Bits first..last (1-based) of a frame.
inline uint32_t bits(const uint8_t* d, int first, int last) { return frameField(d, first, last); }

inline unsigned bit(const uint8_t* d, int n)
{
    return (d[(n - 1) >> 3] >> (7 - ((n - 1) & 7))) & 1;
}

// ME (extended squitter) and MB (Comm-B) fields are numbered from frame bit 33.
inline uint32_t meBits(const uint8_t* d, int first, int last) { return bits(d, 32 + first, 32 + last); }
inline unsigned meBit(const uint8_t* d, int n) { return bit(d, 32 + n); }

// 6-bit callsign codes: below 32 they map into '@'..'_', the rest are themselves.
inline char callsignChar(uint32_t code) { return char(code < 32 ? code + 64 : code); }

// Eight 6-bit codes starting at frame bit `firstBit`. Returns true when any code is non-zero.
bool readCallsign(const uint8_t* d, int firstBit, char* out)
{
    // 48 bits of characters, taken as one value so that each code is a shift.
    const int byte = (firstBit - 1) >> 3; // both callers start on a byte boundary
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | d[byte + i];
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        const uint32_t code = uint32_t(v >> (42 - 6 * i)) & 0x3F;
        any |= code != 0;
        out[i] = callsignChar(code);
    }
    out[8] = '\0';
    return any;
}

bool isCallsignCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
}

// Identity code bit -> Mode A result bit, from the most significant code bit
// (C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4); X maps to nothing.
constexpr uint16_t kIdentityBits[13][2] = {
    {0x1000, 0x0010}, {0x0800, 0x1000}, {0x0400, 0x0020}, {0x0200, 0x2000}, {0x0100, 0x0040},
    {0x0080, 0x4000}, {0x0040, 0x0000}, {0x0020, 0x0100}, {0x0010, 0x0001}, {0x0008, 0x0200},
    {0x0004, 0x0002}, {0x0002, 0x0400}, {0x0001, 0x0004},
};

int32_t gillhamToFeet(uint32_t code13)
{
    const int32_t a = modeAToAltitude(identityToModeA(code13));
    return a < -12 ? kNoAltitude : a * 100;
}

// Airborne velocity track: atan2 of the east and north components, rounded
// to the nearest whole degree (halves up) in 0..359.
int32_t velocityTrack(int east, int north)
{
    double deg = std::atan2(double(east), double(north)) * (180.0 / M_PI);
    if (deg < 0)
        deg += 360.0;
    int32_t track = int32_t(std::floor(deg + 0.5));
    return track >= 360 ? track - 360 : track;
}

// One extended squitter being decoded: the message, its bytes, and whether
// the IMF bit of its type says the address is not an ICAO one (DF 18 with
// control field 2 or 6 only).
struct Squitter {
    ModesMessage* mm;
    const uint8_t* d;
    bool imfCheck;

    void imf(int meBitNumber)
    {
        if (imfCheck && meBit(d, meBitNumber))
            mm->address |= kNonIcaoMarker;
    }
};

// DF 18's control field: what the squitter is and whose address it carries.
// False when the rest of the squitter is not decoded.
bool applyControlField(ModesMessage* mm, bool* imfCheck)
{
    switch (mm->controlField) {
    case 0:
        return true;
    case 1:
        mm->address |= kNonIcaoMarker;
        return true;
    case 2:
        mm->origin = FieldOrigin::Tisb;
        *imfCheck = true;
        return true;
    case 3:
        mm->origin = FieldOrigin::Tisb;
        if (meBit(mm->frame, 1))
            mm->address |= kNonIcaoMarker;
        return false;
    case 5:
        mm->origin = FieldOrigin::Tisb;
        mm->address |= kNonIcaoMarker;
        return true;
    case 6:
        *imfCheck = true;
        return true;
    default: // 4 management, 7 reserved
        mm->address |= kNonIcaoMarker;
        return false;
    }
}

// Types 1..4: aircraft identification.
void decodeIdentification(Squitter& s)
{
    s.mm->esSubtype = int32_t(meBits(s.d, 6, 8));
    if (readCallsign(s.d, 32 + 9, s.mm->callsign))
        s.mm->hasCallsign = 1;
}

// Types 5..8: surface position, movement and track.
void decodeSurfacePosition(Squitter& s, int type)
{
    ModesMessage* mm = s.mm;
    const uint8_t* d = s.d;
    s.imf(21);
    mm->cprLat = int32_t(meBits(d, 23, 39));
    mm->cprLon = int32_t(meBits(d, 40, 56));
    mm->cprOdd = meBit(d, 22);
    mm->cprKind = CprSurface;
    mm->hasCpr = 1;
    mm->cprNucp = 14 - type;
    const uint32_t movement = meBits(d, 6, 12);
    if (movement >= 1 && movement <= 124) {
        mm->speed = decodeGroundMovement(movement);
        mm->speedKind = SpeedGround;
        mm->hasSpeed = 1;
    }
    if (meBit(d, 13)) {
        mm->heading = int32_t((meBits(d, 14, 20) * 360) >> 7);
        mm->hasHeading = 1;
    }
}

// Types 0, 9..18 and 20..22: airborne position with barometric (or, from
// 20 on, geometric) altitude; type 0 carries the altitude alone.
void decodeAirbornePosition(Squitter& s, int type)
{
    ModesMessage* mm = s.mm;
    const uint8_t* d = s.d;
    s.imf(8);
    const uint32_t a = meBits(d, 9, 20);
    if (type != 0) {
        mm->cprLat = int32_t(meBits(d, 23, 39));
        mm->cprLon = int32_t(meBits(d, 40, 56));
        // Failing transponders send type 15 with nothing in it.
        if (type == 15 && a == 0 && mm->cprLon == 0 && (mm->cprLat & 0xFFF) == 0)
            return;
        mm->hasCpr = 1;
        mm->cprKind = CprAirborne;
        mm->cprOdd = meBit(d, 22);
        if (type <= 17)
            mm->cprNucp = 18 - type;
        else if (type == 18 || type == 22)
            mm->cprNucp = 0;
        else
            mm->cprNucp = 29 - type;
    } else {
        mm->cprNucp = 0;
    }
    if (a != 0) {
        const int32_t feet = decodeAltitude12(a);
        if (feet != kNoAltitude) {
            mm->altitude = feet;
            mm->hasAltitude = 1;
            mm->altitudeKind = type >= 20 ? AltitudeGeometric : AltitudeBarometric;
        }
    }
}

// Type 19: airborne velocity, over ground (subtypes 1, 2) or through the air (3, 4).
void decodeVelocity(Squitter& s)
{
    ModesMessage* mm = s.mm;
    const uint8_t* d = s.d;
    const int subtype = int(meBits(d, 6, 8));
    mm->esSubtype = subtype;
    s.imf(9);
    if (subtype == 1 || subtype == 2) {
        const uint32_t e = meBits(d, 15, 24);
        const uint32_t n = meBits(d, 26, 35);
        if (e != 0 && n != 0) {
            const int factor = subtype == 2 ? 4 : 1;
            int east = int(e - 1) * factor;
            int north = int(n - 1) * factor;
            if (meBit(d, 14))
                east = -east;
            if (meBit(d, 25))
                north = -north;
            mm->speed = int32_t(std::lround(std::sqrt(double(east) * east + double(north) * north)));
            mm->speedKind = SpeedGround;
            mm->hasSpeed = 1;
            if (mm->speed != 0) {
                mm->heading = velocityTrack(east, north);
                mm->hasHeading = 1;
            }
        }
    } else if (subtype == 3 || subtype == 4) {
        const uint32_t sp = meBits(d, 26, 35);
        if (sp != 0) {
            mm->speed = int32_t(sp - 1) * (subtype == 4 ? 4 : 1);
            mm->speedKind = meBit(d, 25) ? SpeedTrue : SpeedIndicated;
            mm->hasSpeed = 1;
        }
    }
}

// The Mode A code in ME bits first..first+12, when it is not zero.
void readSquawk(ModesMessage* mm, int first)
{
    const uint32_t c = meBits(mm->frame, first, first + 12);
    if (c != 0) {
        mm->squawk = identityToModeA(c);
        mm->hasSquawk = 1;
    }
}

// Type 23 (test message, subtype 7 with the squawk) and type 28 (aircraft
// status, subtype 1 with the emergency squawk).
void decodeSquawkMessage(Squitter& s, int type)
{
    s.mm->esSubtype = int32_t(meBits(s.d, 6, 8));
    if (type == 23) {
        if (s.mm->esSubtype == 7)
            readSquawk(s.mm, 9);
    } else if (s.mm->esSubtype == 1) {
        readSquawk(s.mm, 12);
        s.imf(56);
    }
}

void decodeExtendedSquitter(ModesMessage* mm)
{
    const int type = int(meBits(mm->frame, 1, 5));
    mm->esType = type;

    Squitter s{mm, mm->frame, false};
    if (mm->downlinkFormat == 18 && !applyControlField(mm, &s.imfCheck))
        return;

    switch (type) {
    case 1: case 2: case 3: case 4:
        decodeIdentification(s);
        break;
    case 5: case 6: case 7: case 8:
        decodeSurfacePosition(s, type);
        break;
    case 0: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
    case 20: case 21: case 22:
        decodeAirbornePosition(s, type);
        break;
    case 19:
        decodeVelocity(s);
        break;
    case 23: case 28:
        decodeSquawkMessage(s, type);
        break;
    case 29: // target state and status
        s.imf(51);
        break;
    case 31: // operational status
        s.imf(56);
        break;
    default: // 24..27, 30
        break;
    }
}

} // namespace

unsigned frameBit(const uint8_t* data, int n)
{
    if (n < 1)
        return 0;
    return bit(data, n);
}

uint32_t frameBits(const uint8_t* data, int first, int last)
{
    if (first < 1 || last < first || last - first + 1 > 32)
        return 0;
    if (((last - 1) >> 3) - ((first - 1) >> 3) > 4)
        return 0;
    return bits(data, first, last);
}

int32_t identityToModeA(uint32_t code13)
{
    int32_t modeA = 0;
    for (const auto& m : kIdentityBits)
        if (code13 & m[0])
            modeA |= m[1];
    return modeA;
}

int32_t modeAToAltitude(int32_t modeA)
{
    const uint32_t code = uint32_t(modeA);
    // D1, the gaps between the digits and anything above A; and at least one C pulse.
    if ((code & 0xFFFF8889u) != 0 || (code & 0x70) == 0)
        return kNoAltitude;

    int32_t h = 0;
    if (code & 0x0010) h ^= 7; // C1
    if (code & 0x0020) h ^= 3; // C2
    if (code & 0x0040) h ^= 1; // C4
    if ((h & 5) == 5)
        h ^= 2;
    if (h > 5)
        return kNoAltitude;

    int32_t f = 0;
    if (code & 0x0002) f ^= 0xFF; // D2
    if (code & 0x0004) f ^= 0x7F; // D4
    if (code & 0x1000) f ^= 0x3F; // A1
    if (code & 0x2000) f ^= 0x1F; // A2
    if (code & 0x4000) f ^= 0x0F; // A4
    if (code & 0x0100) f ^= 0x07; // B1
    if (code & 0x0200) f ^= 0x03; // B2
    if (code & 0x0400) f ^= 0x01; // B4
    if (f & 1)
        h = 6 - h;
    return f * 5 + h - 13;
}

int32_t decodeAltitude13(uint32_t ac)
{
    if (ac & 0x40) // M bit: metres, not used here
        return kNoAltitude;
    if (ac & 0x10) { // Q bit: 25-ft steps
        const int32_t n = int32_t(((ac & 0x1F80) >> 2) | ((ac & 0x20) >> 1) | (ac & 0x0F));
        return n * 25 - 1000;
    }
    return gillhamToFeet(ac);
}

int32_t decodeAltitude12(uint32_t value)
{
    if (value & 0x10) {
        const int32_t n = int32_t(((value & 0xFE0) >> 1) | (value & 0x0F));
        return n * 25 - 1000;
    }
    return gillhamToFeet(((value & 0xFC0) << 1) | (value & 0x3F));
}

int32_t decodeGroundMovement(uint32_t m)
{
    if (m > 123)
        return 199;
    if (m >= 109)
        return int32_t(m - 88) * 5;
    if (m >= 94)
        return int32_t(m) * 2 - 116;
    if (m >= 39)
        return int32_t(m) - 23;
    if (m >= 13)
        return int32_t((m - 11) >> 1) + 2;
    if (m >= 9)
        return int32_t((m - 6) >> 2) + 1;
    return 0;
}

int scoreModesFrame(const uint8_t* frame, int validBits, const IcaoFilter& filter)
{
    if (validBits < 56)
        return -2;
    const int df = frame[0] >> 3;
    const int length = (df & 0x10) ? 112 : 56;
    if (validBits < length)
        return -2;
    uint8_t any = 0;
    for (int i = 0; i < length / 8; ++i)
        any |= frame[i];
    if (any == 0)
        return -2;

    const uint32_t r = crcResidual(frame, length);
    switch (df) {
    case 0: case 4: case 5: case 16:
    case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
        return filter.lookup(r) ? 1000 : -1;
    case 20: case 21:
        return filter.lookup(r) ? 1000 : -2;
    case 11: {
        if (r & 0xFFFF80)
            return -2;
        const bool known = filter.lookup(bits(frame, 9, 32));
        if ((r & 0x7F) == 0)
            return known ? 1600 : 750;
        return known ? 1000 : -1;
    }
    case 17: case 18:
        if (r != 0)
            return -2;
        return filter.lookup(bits(frame, 9, 32)) ? 1800 : 1400;
    default:
        return -2;
    }
}

DecodeResult decodeModesFrame(ModesMessage* mm, const uint8_t* frame, IcaoFilter& filter)
{
    std::memcpy(mm->frame, frame, sizeof mm->frame);
    const uint8_t* d = mm->frame;
    if ((d[0] | d[1] | d[2] | d[3] | d[4] | d[5] | d[6]) == 0)
        return DecodeResult::Rejected;

    const int df = d[0] >> 3;
    mm->downlinkFormat = df;
    mm->bitCount = (df & 0x10) ? 112 : 56;
    mm->residual = crcResidual(d, mm->bitCount);

    switch (df) {
    case 0: case 4: case 5: case 16: case 20: case 21:
    case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31:
        // Address/parity: the address is overlaid on the parity.
        if (!filter.lookup(mm->residual))
            return DecodeResult::UnknownAddress;
        mm->address = mm->residual;
        mm->origin = FieldOrigin::ModeS;
        break;
    case 11:
        mm->interrogatorId = int32_t(mm->residual & 0x7F);
        if (mm->residual & 0xFFFF80)
            return DecodeResult::Rejected;
        mm->origin = FieldOrigin::ModeSChecked;
        break;
    case 17: case 18:
        if (mm->residual != 0)
            return DecodeResult::Rejected;
        mm->origin = FieldOrigin::Adsb;
        break;
    default:
        return DecodeResult::Rejected;
    }

    if (df == 11 || df == 17 || df == 18) {
        mm->announcedAddress = bits(d, 9, 32);
        mm->address = mm->announcedAddress;
    }

    if (df == 0 || df == 4 || df == 16 || df == 20) {
        mm->altitudeCode = int32_t(bits(d, 20, 32));
        if (mm->altitudeCode != 0) {
            const int32_t feet = decodeAltitude13(uint32_t(mm->altitudeCode));
            if (feet != kNoAltitude) {
                mm->altitude = feet;
                mm->hasAltitude = 1;
            }
            mm->altitudeKind = AltitudeBarometric;
        }
    }

    if (df == 18)
        mm->controlField = int32_t(bits(d, 6, 8));

    if (df == 5 || df == 21) {
        mm->identityCode = int32_t(bits(d, 20, 32));
        if (mm->identityCode != 0) {
            mm->squawk = identityToModeA(uint32_t(mm->identityCode));
            mm->hasSquawk = 1;
        }
    }

    if (df == 20 || df == 21) {
        std::memcpy(mm->commB, d + 4, sizeof mm->commB);
        if (d[4] == 0x20) { // Comm-B identification register
            readCallsign(d, 41, mm->callsign);
            bool clean = true;
            for (int i = 0; i < 8; ++i)
                clean &= isCallsignCharacter(mm->callsign[i]);
            mm->hasCallsign = clean ? 1 : 0;
        }
    }

    if (df == 17 || df == 18) {
        std::memcpy(mm->extSquitter, d + 4, sizeof mm->extSquitter);
        decodeExtendedSquitter(mm);
    }

    decodeModesDetail(mm);

    if (df == 17 || df == 18 || (df == 11 && mm->interrogatorId == 0))
        filter.add(mm->address);
    return DecodeResult::Accepted;
}
