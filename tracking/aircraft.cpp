/*
 * Keeps one record per aircraft address; decoded messages feed the records and other threads read
 * them. Records live in list_, newest first, and index_ maps each address to its list iterator,
 * which a std::list keeps valid while other elements are erased; both are changed together under
 * mutex_. update creates or refreshes a record and merges each field the message carries.
 * periodicUpdate drops silent records at most once a second, and when the table is full makeRoom
 * drops the least heard records before a new address is added.
 */
#include "tracking/aircraft.h"

#include "base/clock.h"
#include "tracking/aircraft_detail.h"
#include "tracking/cpr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
constexpr uint64_t kPeriodicIntervalMs = 1000;
constexpr uint64_t kSilentLimitMs = 300000;     // any aircraft
constexpr uint64_t kSingleMessageLimitMs = 60000; // an aircraft heard only once

} // namespace

// clock_ binds to the given clock or, when none is given, to processClock(); a limit of 0 is
// raised to 1, so a full table always holds an entry for makeRoom to drop.
AircraftTable::AircraftTable(Clock* clock, size_t maxAircraft)
    : clock_(clock ? *clock : processClock()), maxAircraft_(std::max<size_t>(1, maxAircraft))
{
}

void AircraftTable::makeRoom()
{
    // A twentieth at a time, so that a flood of new addresses costs one scan
    // per many arrivals rather than one per arrival.
    const size_t drop = std::min(list_.size(), std::max<size_t>(1, maxAircraft_ / 20));
    struct Candidate {
        bool heardMore;
        uint64_t seen;
        std::list<Aircraft>::iterator it;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(list_.size());
    for (auto it = list_.begin(); it != list_.end(); ++it)
        candidates.push_back({it->messages > 1, it->seen, it});
    // Records heard only once sort before those heard more, then the oldest seen come first;
    // nth_element moves the drop least useful records to the front without sorting the rest.
    const auto lessUseful = [](const Candidate& x, const Candidate& y) {
        return x.heardMore != y.heardMore ? !x.heardMore : x.seen < y.seen;
    };
    std::nth_element(candidates.begin(), candidates.begin() + std::ptrdiff_t(drop - 1), candidates.end(), lessUseful);
    for (size_t i = 0; i < drop; ++i) {
        index_.erase(candidates[i].it->address);
        list_.erase(candidates[i].it);
    }
    if (evicted_ == 0)
        std::fprintf(stderr,
                     "The aircraft table is full (%zu aircraft): the least heard are dropped to make room for new ones.\n",
                     maxAircraft_);
    evicted_ += drop;
}

uint64_t AircraftTable::evicted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return evicted_;
}

AircraftTable::~AircraftTable() = default;

Aircraft* AircraftTable::update(const ModesMessage& mm)
{
    const uint64_t now = clock_.nowMilliseconds();
    std::lock_guard<std::mutex> lock(mutex_);

    const auto found = index_.find(mm.address);
    Aircraft* a;
    if (found != index_.end()) {
        a = &*found->second;
    } else {
        if (list_.size() >= maxAircraft_)
            makeRoom();
        try {
            // A new record goes to the front of the list; if adding it to the index fails, it is
            // removed again so that list_ and index_ stay in step, and the message is dropped.
            a = &list_.emplace_front();
            try {
                index_.emplace(mm.address, list_.begin());
            } catch (const std::bad_alloc&) {
                list_.pop_front();
                throw;
            }
        } catch (const std::bad_alloc&) {
            return nullptr; // out of memory: the message is dropped
        }
        a->address = mm.address;
    }

    // messages counts every message for this address; the position checks below compare
    // positionMessage with this count.
    a->messages += 1;
    a->seen = now;
    a->signalLevel = mm.signalLevel;

    // Geometric heights are not mixed into the barometric altitude.
    if (mm.hasAltitude && mm.altitudeKind == AltitudeBarometric)
        a->altitude.accept(mm.origin, now, mm.altitude);
    if (mm.hasSquawk)
        a->squawk.accept(mm.origin, now, mm.squawk);
    if (mm.hasHeading)
        a->heading.accept(mm.origin, now, mm.heading);
    if (mm.hasSpeed) {
        switch (mm.speedKind) {
        case SpeedGround:
            a->speed.accept(mm.origin, now, mm.speed);
            break;
        case SpeedIndicated:
            a->speedIas.accept(mm.origin, now, mm.speed);
            break;
        case SpeedTrue:
            a->speedTas.accept(mm.origin, now, mm.speed);
            break;
        default:
            break;
        }
    }
    if (mm.hasCallsign) {
        Callsign callsign;
        std::memcpy(callsign.data(), mm.callsign, callsign.size());
        a->callsign.accept(mm.origin, now, callsign);
    }
    if (mm.hasCpr) {
        const CprReport report{mm.cprKind, mm.cprLat, mm.cprLon, mm.cprNucp};
        (mm.cprOdd ? a->oddCpr : a->evenCpr).accept(mm.origin, now, report);
        positionUpdate(*a, mm, now);
        // Only a position this message decoded: one decoded earlier in the
        // same millisecond is already there.
        if (a->position.known() && a->positionMessage == a->messages)
            a->trail.add(a->position.value.lat, a->position.value.lon,
                         a->altitude.known() ? a->altitude.value : kTrailNoAltitude, now);
    }
    if (mm.detail.present)
        mergeDetail(*a, mm, now);
    return a;
}

bool AircraftTable::freshPosition(uint32_t address, Position* out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = index_.find(address);
    if (found == index_.end())
        return false;
    const Aircraft& a = *found->second;
    // Only a position decoded by the latest message for this address counts as fresh.
    if (!a.position.known() || a.positionMessage != a.messages)
        return false;
    *out = a.position.value;
    return true;
}

bool AircraftTable::noteHeard(uint32_t address, size_t feed, uint8_t level, bool firstCopy)
{
    // Feeds beyond the heardBy bits are refused before locking.
    if (feed >= kMaxMergedFeeds)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = index_.find(address);
    if (found == index_.end())
        return false;
    Aircraft& a = *found->second;
    // The first copy of a message resets the strongest feed even when its level is lower; later
    // copies replace it only when they are stronger.
    if (firstCopy || a.heardBy.none() || level > a.strongestLevel) {
        a.strongestLevel = level;
        a.strongestFeed = uint16_t(feed);
    }
    a.heardBy.set(feed);
    return true;
}

void AircraftTable::periodicUpdate()
{
    const uint64_t now = clock_.nowMilliseconds();
    if (now < nextPeriodicUpdate_)
        return;
    // Runs at most once per second by the clock; clear() resets the time, so the next call runs.
    nextPeriodicUpdate_ = now + kPeriodicIntervalMs;
    removeStale(now);
}

void AircraftTable::removeStale(uint64_t now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = list_.begin(); it != list_.end();) {
        Aircraft& a = *it;
        const uint64_t elapsed = now - a.seen; // a `seen` in the future counts as long silent
        if (elapsed > kSilentLimitMs || (a.messages == 1 && elapsed > kSingleMessageLimitMs)) {
            index_.erase(a.address);
            it = list_.erase(it);
            continue;
        }
        a.forEachTracked([now](auto& field) { field.expire(now); });
        a.trail.expire(now);
        ++it;
    }
}

std::vector<Aircraft> AircraftTable::snapshot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy, so the caller can read it after the lock is released.
    return std::vector<Aircraft>(list_.begin(), list_.end());
}

size_t AircraftTable::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return list_.size();
}

void AircraftTable::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    list_.clear();
    index_.clear();
    nextPeriodicUpdate_ = 0;
}
