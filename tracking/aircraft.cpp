#include "tracking/aircraft.h"

#include "base/clock.h"
#include "tracking/cpr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
constexpr uint64_t kPeriodicIntervalMs = 1000;
constexpr uint64_t kSilentLimitMs = 300000;     // any aircraft
constexpr uint64_t kSingleMessageLimitMs = 60000; // an aircraft heard only once

void expireValue(FieldValidity& v, uint64_t now)
{
    if (v.origin != FieldOrigin::None && now >= v.expiresAt)
        v.origin = FieldOrigin::None;
}
} // namespace

AircraftTable::AircraftTable(Clock* clock) : clock_(clock ? *clock : processClock()) {}

AircraftTable::~AircraftTable() { clear(); }

bool validityAccept(FieldValidity& v, FieldOrigin origin, uint64_t now)
{
    if (origin < v.origin && now < v.staleAt)
        return false;
    v.origin = origin;
    v.updatedAt = now;
    v.staleAt = now + kValidityStaleMs;
    v.expiresAt = now + kValidityExpireMs;
    return true;
}

Aircraft* AircraftTable::update(const ModesMessage& mm)
{
    const uint64_t now = clock_.nowMilliseconds();
    std::lock_guard<std::mutex> lock(mutex_);

    Aircraft* a = list_;
    while (a && a->address != mm.address)
        a = a->next;
    if (!a) {
        a = static_cast<Aircraft*>(std::calloc(1, sizeof(Aircraft)));
        if (!a)
            return nullptr; // out of memory: the message is dropped
        a->address = mm.address;
        a->next = list_;
        list_ = a;
    }

    a->messages += 1;
    a->seen = now;

    // Geometric heights are not mixed into the barometric altitude.
    if (mm.hasAltitude && mm.altitudeKind == AltitudeBarometric &&
        validityAccept(a->altitudeValid, mm.origin, now))
        a->altitude = mm.altitude;
    if (mm.hasSquawk && validityAccept(a->squawkValid, mm.origin, now))
        a->squawk = mm.squawk;
    if (mm.hasHeading && validityAccept(a->headingValid, mm.origin, now))
        a->heading = mm.heading;
    if (mm.hasSpeed) {
        switch (mm.speedKind) {
        case SpeedGround:
            if (validityAccept(a->speedValid, mm.origin, now))
                a->speed = mm.speed;
            break;
        case SpeedIndicated:
            if (validityAccept(a->speedIasValid, mm.origin, now))
                a->speed_ias = mm.speed;
            break;
        case SpeedTrue:
            if (validityAccept(a->speedTasValid, mm.origin, now))
                a->speed_tas = mm.speed;
            break;
        default:
            break;
        }
    }
    if (mm.hasCallsign && validityAccept(a->callsignValid, mm.origin, now))
        std::memcpy(a->callsign, mm.callsign, sizeof a->callsign);
    if (mm.hasCpr) {
        if (!mm.cprOdd) {
            if (validityAccept(a->evenCprValid, mm.origin, now)) {
                a->evenCprKind = mm.cprKind;
                a->evenCprLat = mm.cprLat;
                a->evenCprLon = mm.cprLon;
                a->evenCprNucp = mm.cprNucp;
            }
        } else if (validityAccept(a->oddCprValid, mm.origin, now)) {
            a->oddCprKind = mm.cprKind;
            a->oddCprLat = mm.cprLat;
            a->oddCprLon = mm.cprLon;
            a->oddCprNucp = mm.cprNucp;
        }
        positionUpdate(*a, mm, now);
    }
    return a;
}

void AircraftTable::periodicUpdate()
{
    const uint64_t now = clock_.nowMilliseconds();
    if (now < nextPeriodicUpdate_)
        return;
    nextPeriodicUpdate_ = now + kPeriodicIntervalMs;
    removeStale(now);
}

void AircraftTable::removeStale(uint64_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Aircraft** link = &list_;
    while (Aircraft* a = *link) {
        const uint64_t elapsed = now - a->seen; // a `seen` in the future counts as long silent
        if (elapsed > kSilentLimitMs || (a->messages == 1 && elapsed > kSingleMessageLimitMs)) {
            *link = a->next;
            std::free(a);
            continue;
        }
        expireValue(a->callsignValid, now);
        expireValue(a->altitudeValid, now);
        expireValue(a->speedValid, now);
        expireValue(a->speedIasValid, now);
        expireValue(a->speedTasValid, now);
        expireValue(a->headingValid, now);
        expireValue(a->squawkValid, now);
        expireValue(a->oddCprValid, now);
        expireValue(a->evenCprValid, now);
        expireValue(a->positionValid, now);
        link = &a->next;
    }
}

std::vector<Aircraft> AircraftTable::snapshot() const
{
    std::vector<Aircraft> copy;
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Aircraft* a = list_; a; a = a->next)
        ++n;
    copy.reserve(n);
    for (const Aircraft* a = list_; a; a = a->next) {
        copy.push_back(*a);
        copy.back().next = nullptr;
    }
    return copy;
}

size_t AircraftTable::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Aircraft* a = list_; a; a = a->next)
        ++n;
    return n;
}

void AircraftTable::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    Aircraft* a = list_;
    list_ = nullptr;
    while (a) {
        Aircraft* next = a->next;
        std::free(a);
        a = next;
    }
    nextPeriodicUpdate_ = 0;
}
