/*
 * Fills the detail block of an accepted Mode S reply from its raw bits. It picks the fields by
 * downlink format and, for extended squitters, by type code and subtype. decodeModesDetail
 * dispatches on the downlink format and sends DF 17 and 18 on to decodeSquitterDetail, which
 * passes velocity, target state and operational status messages to their own readers. Each reader
 * writes values and ORs a flag into present (or TargetState::has) only for what it filled, so
 * consumers must test the flags before using a value. It relies on mm->detail starting zero-filled
 * and on esType, controlField, hasCpr, hasAltitude and altitudeKind being set already.
 */
#include "modes/decode_detail.h"

#include "modes/frame_fields.h"

#include <cstring>

// Field layouts after ICAO Annex 10 Vol IV (downlink formats, FS, CA, VS,
// RI) and the ADS-B message formats of RTCA DO-260, DO-260A and DO-260B
// (versions 0, 1 and 2).

namespace {

// Bits are 1-based from the top of byte 0, so field(d, 6, 8) is the three bits that follow the
// 5-bit downlink format.
inline uint32_t field(const uint8_t* d, int first, int last) { return frameField(d, first, last); }

// ME bits are numbered from frame bit 33.
inline uint32_t me(const uint8_t* d, int first, int last) { return field(d, 32 + first, 32 + last); }
// A single ME bit as 0 or 1; meFlag(d, 27) reads frame bit 59.
inline uint8_t meFlag(const uint8_t* d, int n) { return uint8_t(field(d, 32 + n, 32 + n)); }

// A later call overwrites an earlier one, so for DF 17 the squitter's type code has the final say
// over what CA decided.
void setAirGround(ModesDetail& x, bool ground)
{
    x.present |= DetailAirGround;
    x.onGround = ground ? 1 : 0;
}

// A resolution advisory in the 3,0 layout starting at ME/MB bit 9.
void readRa(ModesDetail& x, const uint8_t* d)
{
    // Shared by DF 16 and type 28 subtype 2, which both place the advisory from bit 33 on;
    // threatId keeps all 26 bits whatever threatType says.
    x.ra.activeRa = uint16_t(me(d, 9, 22));
    x.ra.complements = uint8_t(me(d, 23, 26));
    x.ra.terminated = meFlag(d, 27);
    x.ra.multipleThreat = meFlag(d, 28);
    x.ra.threatType = uint8_t(me(d, 29, 30));
    x.ra.threatId = me(d, 31, 56);
    x.present |= DetailAcasRa;
}

void decodeVelocityDetail(ModesDetail& x, const uint8_t* d, int subtype)
{
    // Subtypes outside 1..4 leave the detail untouched, not even air/ground.
    if (subtype < 1 || subtype > 4)
        return;
    setAirGround(x, false);
    x.velocityAccuracy = uint8_t(me(d, 11, 13));
    x.present |= DetailVelocityAccuracy;
    // The heading is read only for subtypes 3 and 4 with status bit 14 set; 10 bits scaled by
    // 360/1024, so 256 gives 90.
    if (subtype >= 3 && meFlag(d, 14)) {
        x.airHeading = float(me(d, 15, 24) * 360.0 / 1024.0);
        x.present |= DetailAirHeading;
    }
    // A raw 0 means no information; otherwise (raw - 1) * 64 with bit 37 as the sign, e.g. raw 11
    // with the sign set gives -640.
    const uint32_t rate = me(d, 38, 46);
    if (rate != 0) {
        const int magnitude = int(rate - 1) * 64;
        x.verticalRate = int16_t(meFlag(d, 37) ? -magnitude : magnitude);
        x.verticalRateSource = meFlag(d, 36);
        x.present |= DetailVerticalRate;
    }
    // Same scheme in steps of 25: raw 5 gives 100, negated when bit 49 is set.
    const uint32_t diff = me(d, 50, 56);
    if (diff != 0) {
        const int magnitude = int(diff - 1) * 25;
        x.geoMinusBaro = int16_t(meFlag(d, 49) ? -magnitude : magnitude);
        x.present |= DetailGeoBaroDiff;
    }
}

void decodeTargetState(ModesDetail& x, const uint8_t* d)
{
    TargetState& t = x.target;
    // ME bits 6..7 pick the layout; only 0 and 1 are read.
    const uint32_t subtype = me(d, 6, 7);
    if (subtype == 1) { // DO-260B
        t.layout = 2;
        t.silSupplement = meFlag(d, 8);
        t.altitudeSource = meFlag(d, 9);
        const uint32_t altitude = me(d, 10, 20);
        if (altitude != 0) {
            // A raw 0 means none; e.g. raw 101 gives (101 - 1) * 32 = 3200.
            t.selectedAltitude = int32_t(altitude - 1) * 32;
            t.has |= TargetState::HasSelectedAltitude;
        }
        const uint32_t baro = me(d, 21, 29);
        if (baro != 0) {
            // Raw 267 gives 800 + 266 * 0.8 = 1012.8; raw 0 means none.
            t.baroSetting = float(800.0 + (baro - 1) * 0.8);
            t.has |= TargetState::HasBaroSetting;
        }
        if (meFlag(d, 30)) {
            // 9 bits scaled by 180/256, so 128 gives 90; valid only when bit 30 is set.
            t.selectedHeading = float(me(d, 31, 39) * 180.0 / 256.0);
            t.has |= TargetState::HasSelectedHeading;
        }
        t.nacp = uint8_t(me(d, 40, 43));
        t.nicBaro = meFlag(d, 44);
        t.sil = uint8_t(me(d, 45, 46));
        // The mode bits count only when bit 47 says they are valid; tcas, however, is always read.
        if (meFlag(d, 47)) {
            t.autopilot = meFlag(d, 48);
            t.vnav = meFlag(d, 49);
            t.altitudeHold = meFlag(d, 50);
            t.approach = meFlag(d, 52);
            t.lnav = meFlag(d, 54);
            t.has |= TargetState::HasModes;
        }
        t.tcas = meFlag(d, 53);
        t.has |= TargetState::HasTcas;
    } else if (subtype == 0) { // DO-260A
        t.layout = 1;
        const uint32_t verticalSource = me(d, 8, 9);
        const uint32_t altitude = me(d, 16, 25);
        // Needs a non-zero source and raw <= 1010: raw 0 gives -1000 and raw 1010 gives 100000.
        if (verticalSource != 0 && altitude <= 1010) {
            t.altitudeSource = uint8_t(verticalSource);
            t.selectedAltitude = int32_t(altitude) * 100 - 1000;
            t.has |= TargetState::HasSelectedAltitude;
        }
        const uint32_t horizontalSource = me(d, 26, 27);
        const uint32_t heading = me(d, 28, 36);
        // Whole degrees, accepted only below 360.
        if (horizontalSource != 0 && heading < 360) {
            t.selectedHeading = float(heading);
            t.headingIsTrack = meFlag(d, 37);
            t.has |= TargetState::HasSelectedHeading;
        }
        t.nacp = uint8_t(me(d, 40, 43));
        t.nicBaro = meFlag(d, 44);
        t.sil = uint8_t(me(d, 45, 46));
        t.altitudeIsMsl = meFlag(d, 10);
        t.altitudeCapability = uint8_t(me(d, 12, 13));
        t.verticalMode = uint8_t(me(d, 14, 15));
        t.horizontalMode = uint8_t(me(d, 38, 39));
        // The capability/mode codes: bit 52 set says ACAS is not operational
        // (as version 1's operational status says it), bit 53 an RA active.
        t.tcas = !meFlag(d, 52);
        t.raActive = meFlag(d, 53);
        t.has |= TargetState::HasLayout1Modes | TargetState::HasTcas;
        t.emergency = uint8_t(me(d, 54, 56));
        t.has |= TargetState::HasEmergency;
    } else {
        // Subtypes 2 and 3 set nothing, not even DetailTargetState.
        return;
    }
    x.present |= DetailTargetState;
}

void decodeOpStatus(ModesDetail& x, const uint8_t* d)
{
    OpStatus& o = x.op;
    const uint32_t subtype = me(d, 6, 8);
    // Subtype 0 is airborne and 1 is surface; anything else is ignored.
    if (subtype > 1)
        return;
    o.surface = uint8_t(subtype);
    o.version = uint8_t(me(d, 41, 43));
    x.present |= DetailOpStatus;
    // DetailOpStatus is already set here, so a version-0 message carries only surface and version.
    if (o.version == 0 || o.version > 2)
        return; // version 0 shares only the version field with the later layouts
    if (o.surface) {
        // The surface capability is 12 bits; version 2 also reads bit 20, its last bit, as NIC
        // supplement C.
        o.capability = uint16_t(me(d, 9, 20));
        o.hasLengthWidth = 1;
        o.lengthWidth = uint8_t(me(d, 21, 24));
        if (o.version == 2)
            o.nicSupplementC = meFlag(d, 20);
    } else {
        o.capability = uint16_t(me(d, 9, 24));
        if (o.version == 2)
            o.gva = uint8_t(me(d, 49, 50));
        o.nicBaro = meFlag(d, 53);
    }
    o.opMode = uint16_t(me(d, 25, 40));
    o.nicSupplementA = meFlag(d, 44);
    o.nacp = uint8_t(me(d, 45, 48));
    o.sil = uint8_t(me(d, 51, 52));
    o.hrd = meFlag(d, 54);
    // Version 1 says "not ACAS" where version 2 says "ACAS operational".
    o.acas = o.surface ? 0 : (o.version == 2 ? meFlag(d, 11) : !meFlag(d, 11));
    o.cdti = meFlag(d, 12);
    o.raActive = meFlag(d, 27);
    o.ident = meFlag(d, 28);
    o.singleAntenna = meFlag(d, 30);
    if (o.version == 2) {
        o.silSupplement = meFlag(d, 55);
        o.sda = uint8_t(me(d, 31, 32));
    }
}

void decodeSquitterDetail(ModesMessage* mm, ModesDetail& x)
{
    const uint8_t* d = mm->frame;
    const int type = mm->esType;
    // DF 18's control fields 3, 4 and 7 carry no ME the decoder reads; 2
    // and 6 use bit 8 of the position for IMF, not NIC supplement B.
    const bool df18 = mm->downlinkFormat == 18;
    const int cf = mm->controlField;
    // These control fields return before anything is set.
    if (df18 && (cf == 3 || cf == 4 || cf == 7))
        return;
    if (type >= 1 && type <= 4) {
        // Type 4 gives set 0 (A) and type 1 gives set 3 (D), matching the tables in
        // detail_names.cpp.
        x.categorySet = uint8_t(4 - type);
        x.categoryCode = uint8_t(me(d, 6, 8));
        x.present |= DetailCategory;
    } else if (type >= 5 && type <= 8) {
        setAirGround(x, true);
        if (mm->hasCpr) {
            x.positionType = uint8_t(type);
            x.present |= DetailPositionType;
        }
    } else if ((type >= 9 && type <= 18) || (type >= 20 && type <= 22)) {
        // Types 9-18 and 20-22; without a CPR position or an altitude the message adds nothing.
        if (!mm->hasCpr && !mm->hasAltitude)
            return;
        setAirGround(x, false);
        x.surveillanceStatus = uint8_t(me(d, 6, 7));
        // Status 1 and 2 mean alert, 3 means SPI, 0 neither.
        x.alert = x.surveillanceStatus == 1 || x.surveillanceStatus == 2;
        x.spi = x.surveillanceStatus == 3;
        // For DF 18 only control fields 0 and 1 keep bit 8 as NIC supplement B.
        if (!df18 || cf == 0 || cf == 1)
            x.nicSupplementB = meFlag(d, 8);
        x.present |= DetailSurveillance;
        if (mm->hasCpr) {
            x.positionType = uint8_t(type);
            x.present |= DetailPositionType;
        }
        if (mm->hasAltitude && mm->altitudeKind == AltitudeGeometric)
            x.present |= DetailGnssAltitude; // the value is mm->altitude
    } else if (type == 19) {
        decodeVelocityDetail(x, d, int(me(d, 6, 8)));
    } else if (type == 28) {
        // Subtype 1 carries an emergency state, 2 an RA; other subtypes set nothing.
        const uint32_t subtype = me(d, 6, 8);
        if (subtype == 1) {
            x.emergencyState = uint8_t(me(d, 9, 11));
            x.present |= DetailEmergency;
        } else if (subtype == 2) {
            readRa(x, d);
        }
    } else if (type == 29) {
        decodeTargetState(x, d);
    } else if (type == 31) {
        decodeOpStatus(x, d);
    }
}

} // namespace

void decodeModesDetail(ModesMessage* mm)
{
    ModesDetail& x = mm->detail;
    const uint8_t* d = mm->frame;
    switch (mm->downlinkFormat) {
    case 0:
    case 16:
        // A non-zero VS is taken as on the ground.
        x.verticalStatus = uint8_t(field(d, 6, 6));
        x.sensitivityLevel = uint8_t(field(d, 9, 11));
        x.replyInformation = uint8_t(field(d, 14, 17));
        x.present |= DetailAirAir;
        setAirGround(x, x.verticalStatus != 0);
        // Reads the RA only when the first MB byte (frame bits 33-40) is 0x30, the layout readRa
        // expects.
        if (mm->downlinkFormat == 16 && d[4] == 0x30)
            readRa(x, d);
        break;
    case 4:
    case 5:
    case 20:
    case 21: {
        const uint32_t fs = field(d, 6, 8);
        x.flightStatus = uint8_t(fs);
        // FS 2..4 is alert and 4..5 is SPI; only FS 0..3 decides air/ground (1 and 3 mean ground),
        // so 4 and above leave it unset.
        x.alert = fs >= 2 && fs <= 4;
        x.spi = fs == 4 || fs == 5;
        x.present |= DetailFlightStatus;
        if (fs <= 3)
            setAirGround(x, fs == 1 || fs == 3);
        break;
    }
    case 11:
    case 17: {
        const uint32_t ca = field(d, 6, 8);
        x.capability = uint8_t(ca);
        x.present |= DetailCapability;
        // Only CA 4 (ground) and CA 5 (airborne) decide; other values leave air/ground unset, and
        // for DF 17 the type code may still set it.
        if (ca == 4 || ca == 5)
            setAirGround(x, ca == 4);
        if (mm->downlinkFormat == 17)
            decodeSquitterDetail(mm, x);
        break;
    }
    case 18:
        // DF 18 has no CA field; its bits 6..8 are the control field the decoder already stored.
        decodeSquitterDetail(mm, x);
        break;
    // Any other format leaves the detail empty.
    default:
        break;
    }
}
