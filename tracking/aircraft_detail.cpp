/*
 * Merges the extra values a decoded message carries into an aircraft's record and derives the
 * position integrity and accuracy figures from them. mergeDetail tests the message's presence bits
 * in groups and stores each value through Tracked::accept, so a lower-ranked origin cannot replace
 * a value that is still fresh. Operational status, target state and position types go on to
 * updateIntegrity, which reads the ADS-B version, operational status and target state that
 * mergeDetail has just stored, so it must run after those accepts. Comm-B replies are assigned a
 * register using fresh ADS-B track and ground speed, and register 30 also feeds the resolution
 * advisory. The tables at the end turn type codes, NUCp and NACp into metres.
 */
#include "tracking/aircraft_detail.h"

#include <cmath>
#include <cstring>

namespace {

// Metres per nautical mile; the radii and bounds below are written in nautical miles and converted
// with it.
constexpr double kNm = 1852.0;

// A resolution advisory describes a moment: fresh for 10 s, gone after 30 s.
constexpr uint64_t kRaStaleMs = 10000;
constexpr uint64_t kRaExpireMs = 30000;

bool isEmergencySquawk(int32_t squawk)
{
    // The squawk holds one digit per hex nibble, so code 7700 is 0x7700; any bits above the four
    // digits are masked off.
    const int s = squawk & 0xFFFF;
    return s == 0x7500 || s == 0x7600 || s == 0x7700;
}

void acceptRa(Aircraft& a, FieldOrigin origin, uint64_t now, const AcasRa& ra)
{
    // accept first sets the usual 60 s and 70 s limits; only an accepted advisory then gets the
    // shorter ones, so a lower-ranked origin can replace it after 10 s.
    if (a.acasRa.accept(origin, now, ra)) {
        a.acasRa.valid.staleAt = now + kRaStaleMs;
        a.acasRa.valid.expiresAt = now + kRaExpireMs;
    }
}

// The record's integrity after a position of `positionType` with NIC
// supplement B `nicB` (-1: the message has none) or, with `positionType` 0,
// after a new accuracy (operational status, target state).
void updateIntegrity(Aircraft& a, FieldOrigin origin, uint64_t now, int positionType, int nucp, int nicB)
{
    // An unknown record starts zeroed, with version 0 and position type 0, so the shortcut below
    // cannot apply to it.
    Integrity v = a.integrity.known() ? a.integrity.value : Integrity{};
    // A non-zero position type means a position message; 0 means only the accuracy changed.
    // Example: two TC 11 positions in a row under version 2 with the same supplement B only
    // refresh the age. An operational status resets positionType to 0, which forces a full
    // recomputation.
    if (positionType != 0) {
        if (nicB >= 0)
            v.nicSupplementB = uint8_t(nicB);
        // The same kind of position as last time, under the same version
        // and supplements, leaves the figures as they are: only their age moves.
        if (a.integrity.known() && v.version == a.adsbVersion && positionType == v.positionType &&
            v.nicSupplementB == a.integrity.value.nicSupplementB) {
            a.integrity.accept(origin, now, v);
            return;
        }
        v.positionType = uint8_t(positionType);
    }
    v.version = a.adsbVersion;
    if (positionType != 0) {
        // For version 0, both the containment and the accuracy come from the message's NUCp, and
        // any NACp figure from earlier is cleared.
        if (a.adsbVersion == 0) {
            const Containment c = nucpProtection(nucp);
            v.nic = c.nic;
            v.rcMetres = c.rcMetres;
            v.hasNacp = 0;
            v.nacp = 0;
            v.epuMetres = nucpAccuracyMetres(nucp);
        } else {
            // Supplements A and C come from the operational status and count as 0 when there is
            // none.
            const OpStatus* op = a.opStatus.known() ? &a.opStatus.value : nullptr;
            const Containment c = containmentFor(a.adsbVersion, positionType, op ? op->nicSupplementA : 0,
                                                 v.nicSupplementB,
                                                 op ? op->nicSupplementC : 0);
            v.nic = c.nic;
            v.rcMetres = c.rcMetres;
        }
    }
    // A tie in update time goes to the operational status. If neither report is known, the
    // previous hasNacp, nacp and bound are kept. On the positionType 0 path only this block and
    // the version change.
    if (a.adsbVersion != 0) {
        // The newer of the two reports of the NACp.
        const Tracked<OpStatus>& op = a.opStatus;
        const Tracked<TargetState>& ts = a.target;
        const bool fromOp = op.known() && (!ts.known() || op.valid.updatedAt >= ts.valid.updatedAt);
        if (fromOp || ts.known()) {
            v.hasNacp = 1;
            v.nacp = fromOp ? op.value.nacp : ts.value.nacp;
            v.epuMetres = nacpBoundMetres(v.nacp);
        }
    }
    // This can still be refused when a higher-ranked integrity value is not yet stale.
    a.integrity.accept(origin, now, v);
}

// The register of a Comm-B reply, judged with what ADS-B said of the
// aircraft; nothing when no register or more than one fits.
void mergeCommB(Aircraft& a, const ModesMessage& mm, uint64_t now)
{
    // The context lists only fresh values of ADS-B origin, so stale or Mode S-derived track and
    // speed do not constrain the register choice.
    const CommBContext context = commBContextOf(a, now);
    const uint8_t reg = commBInfer(mm.commB, &context, nullptr);
    if (reg == CommBNone)
        return;
    std::array<uint8_t, 7> bytes;
    std::memcpy(bytes.data(), mm.commB, bytes.size());
    // The raw seven bytes are stored for every inferred register. Only register 30 whose store was
    // accepted is read further, as a resolution advisory.
    if (!a.commB[reg].accept(mm.origin, now, bytes) || reg != CommB30)
        return;
    const CommBReading r = readCommB(reg, mm.commB);
    acceptRa(a, mm.origin, now,
             AcasRa{r.raActive, r.raComplements, r.raTerminated, r.raMultipleThreat, r.raThreatType, r.raThreatId});
}

} // namespace

bool Aircraft::inEmergency() const
{
    if (squawk.known() && isEmergencySquawk(squawk.value))
        return true;
    if (emergencyState.known() && emergencyState.value != 0)
        return true;
    // The target state counts only when its emergency field is flagged as present.
    return target.known() && (target.value.has & TargetState::HasEmergency) && target.value.emergency != 0;
}

CommBContext commBContextOf(const Aircraft& a, uint64_t now)
{
    CommBContext c;
    // A value counts as fresh only if it is of ADS-B origin and has not yet passed its stale time.
    auto fresh = [now](const FieldValidity& v) { return v.origin == FieldOrigin::Adsb && now < v.staleAt; };
    if (fresh(a.heading.valid)) {
        c.hasTrack = true;
        c.track = a.heading.value;
    }
    if (fresh(a.speed.valid)) {
        c.hasGroundSpeed = true;
        c.groundSpeed = a.speed.value;
    }
    return c;
}

void mergeDetail(Aircraft& a, const ModesMessage& mm, uint64_t now)
{
    const ModesDetail& x = mm.detail;
    const FieldOrigin o = mm.origin;
    const uint32_t p = x.present;
    // In groups, so that the common messages (positions, velocities,
    // surveillance replies) pass the rare kinds with one test.
    constexpr uint32_t kStatus =
        DetailFlightStatus | DetailSurveillance | DetailCapability | DetailAirGround | DetailAirAir;
    constexpr uint32_t kVelocity = DetailVerticalRate | DetailGeoBaroDiff | DetailAirHeading | DetailVelocityAccuracy;
    constexpr uint32_t kRare =
        DetailCategory | DetailGnssAltitude | DetailEmergency | DetailAcasRa | DetailOpStatus | DetailTargetState;
    // One test per group lets messages that carry none of a group skip all its per-bit tests.
    if (p & kStatus) {
        if (p & (DetailFlightStatus | DetailSurveillance))
            a.alertSpi.accept(o, now, AlertSpi{x.alert, x.spi});
        if (p & DetailCapability)
            a.capability.accept(o, now, x.capability);
        if (p & DetailAirGround)
            a.onGround.accept(o, now, x.onGround);
        if (p & DetailAirAir)
            a.airAir.accept(o, now, AirAirStatus{x.verticalStatus, x.sensitivityLevel, x.replyInformation});
    }
    if (p & kVelocity) {
        if (p & DetailVerticalRate)
            a.verticalRate.accept(o, now, VerticalRate{x.verticalRate, x.verticalRateSource});
        if (p & DetailGeoBaroDiff)
            a.geoMinusBaro.accept(o, now, x.geoMinusBaro);
        if (p & DetailAirHeading)
            a.airHeading.accept(o, now, x.airHeading);
        if (p & DetailVelocityAccuracy)
            a.velocityAccuracy.accept(o, now, x.velocityAccuracy);
    }
    if (p & kRare) {
        if (p & DetailCategory)
            a.category.accept(o, now, EmitterCategory{x.categorySet, x.categoryCode});
        // The GNSS altitude arrives in the message's ordinary altitude field, flagged by this bit.
        if (p & DetailGnssAltitude)
            a.gnssAltitude.accept(o, now, mm.altitude);
        if (p & DetailEmergency)
            a.emergencyState.accept(o, now, x.emergencyState);
        if (p & DetailAcasRa)
            acceptRa(a, o, now, x.ra);
        if (p & DetailOpStatus) {
            // This is reset whether or not the status is accepted, so the next position recomputes
            // the containment with the current supplements.
            a.integrity.value.positionType = 0; // the supplements may have changed: work it out afresh
            // The version is taken only from an accepted ADS-B or TIS-B status; the first one also
            // marks it as known.
            if (a.opStatus.accept(o, now, x.op) && (o == FieldOrigin::Adsb || o == FieldOrigin::Tisb)) {
                a.adsbVersion = x.op.version;
                a.adsbVersionKnown = 1;
            }
        }
        if (p & DetailTargetState)
            a.target.accept(o, now, x.target);
        // When the same message also carries a position, the call below covers the NACp update
        // instead.
        if (!(p & DetailPositionType) && (p & (DetailOpStatus | DetailTargetState)))
            updateIntegrity(a, o, now, 0, 0, -1);
    }
    if (p & DetailPositionType) {
        // Only ADS-B airborne positions carry supplement B (TIS-B uses the bit for its IMF).
        const bool nicB = (p & DetailSurveillance) && (mm.downlinkFormat == 17 || mm.controlField <= 1);
        // A value of -1 keeps the supplement B stored from the last airborne position.
        updateIntegrity(a, o, now, x.positionType, mm.cprNucp, nicB ? x.nicSupplementB : -1);
    }
    if (mm.downlinkFormat == 20 || mm.downlinkFormat == 21)
        mergeCommB(a, mm, now);
}

Containment containmentFor(int version, int tc, int nicA, int nicB, int nicC)
{
    // For version 0 the type code maps to a NUCp: TC 5 to 8 give 9 to 6, TC 9 to 17 give 9 to 1,
    // TC 20 and 21 give 9 and 8. For example, TC 11 gives NUCp 7, which is 0.1 NM.
    if (version == 0)
        return nucpProtection(tc >= 5 && tc <= 8 ? 14 - tc : tc >= 9 && tc <= 17 ? 18 - tc
                                                            : tc == 20 || tc == 21 ? 29 - tc
                                                                                   : 0);
    const bool v2 = version >= 2;
    switch (tc) {
    case 5: case 9: case 20: return {11, 7.5};
    case 6: case 10: case 21: return {10, 25};
    case 7: return nicA ? Containment{9, 75} : Containment{8, 0.1 * kNm};
    case 8:
        // Type code 8 has a radius only under version 2 with supplement C set; otherwise it is
        // unknown.
        if (v2 && nicC)
            return nicA ? Containment{7, 0.2 * kNm} : Containment{6, 0.3 * kNm};
        return {0, 0};
    case 11:
        // Version 2 needs both supplements for the better radius.
        return (v2 ? nicA && nicB : nicA) ? Containment{9, 75} : Containment{8, 0.1 * kNm};
    case 12: return {7, 0.2 * kNm};
    case 13:
        if (v2) {
            if (nicA && nicB)
                return {6, 0.3 * kNm};
            return nicB ? Containment{6, 0.6 * kNm} : Containment{6, 0.5 * kNm};
        }
        return nicA ? Containment{6, 0.6 * kNm} : Containment{6, 0.5 * kNm};
    case 14: return {5, 1.0 * kNm};
    case 15: return {4, 2.0 * kNm};
    case 16: return (v2 ? nicA && nicB : nicA) ? Containment{3, 4.0 * kNm} : Containment{2, 8.0 * kNm};
    case 17: return {1, 20.0 * kNm};
    default: return {0, 0}; // 18, 22: unknown
    }
}

Containment nucpProtection(int nucp)
{
    // Indexed by NUCp 0 to 9, with the NUCp itself returned as the NIC; values out of range give
    // an unknown radius of 0.
    static const double hpl[10] = {0, 20 * kNm, 10 * kNm, 2 * kNm, 1 * kNm, 0.5 * kNm, 0.2 * kNm, 0.1 * kNm, 25, 7.5};
    if (nucp < 0 || nucp > 9)
        return {0, 0};
    return {uint8_t(nucp), hpl[nucp]};
}

double nucpAccuracyMetres(int nucp)
{
    static const double mu[10] = {0, 10 * kNm, 5 * kNm, 1 * kNm, 0.5 * kNm, 0.25 * kNm, 0.1 * kNm, 0.05 * kNm, 10, 3};
    return nucp < 0 || nucp > 9 ? 0 : mu[nucp];
}

double nacpBoundMetres(int nacp)
{
    // Indexed by NACp 0 to 11, from worst to best; for example NACp 9, 10 and 11 give 30 m, 10 m
    // and 3 m.
    static const double epu[12] = {0, 10 * kNm, 4 * kNm, 2 * kNm, 1 * kNm, 0.5 * kNm,
                                   0.3 * kNm, 0.1 * kNm, 0.05 * kNm, 30, 10, 3};
    return nacp < 0 || nacp > 11 ? 0 : epu[nacp];
}
