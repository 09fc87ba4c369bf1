#pragma once
#include "modes/commb.h"
#include "modes/mode_s.h"
#include "tracking/trail.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

struct FieldValidity {
    FieldOrigin origin;
    uint64_t updatedAt;
    uint64_t staleAt;   // updatedAt + 60 s
    uint64_t expiresAt; // updatedAt + 70 s
};

// One tracked value and how far it can be trusted.
template <class T>
struct Tracked {
    FieldValidity valid{};
    T value{};

    bool known() const { return valid.origin != FieldOrigin::None; }
    // Takes `v` when a value of `origin` may replace the one there.
    bool accept(FieldOrigin origin, uint64_t now, const T& v);
    // Forgets the value once it has expired.
    void expire(uint64_t now)
    {
        if (valid.origin != FieldOrigin::None && now >= valid.expiresAt)
            valid.origin = FieldOrigin::None;
    }
};

// One CPR position report as received.
struct CprReport {
    int32_t kind; // CprKind
    int32_t lat;
    int32_t lon;
    int32_t nucp;
};

// A decoded position.
struct Position {
    double lat;
    double lon;
    int32_t nucp;
};

// The most feeds one merged table tells apart.
constexpr size_t kMaxMergedFeeds = 128;

using Callsign = std::array<char, 9>; // eight characters and a terminating 0

// Values of the record's detail block (below).
struct VerticalRate {
    int32_t rate;   // ft/min, climbing positive
    uint8_t source; // 0 geometric (GNSS), 1 barometric
};
struct AlertSpi {
    uint8_t alert, spi;
};
struct AirAirStatus {
    uint8_t verticalStatus, sensitivityLevel, replyInformation;
};
struct EmitterCategory {
    uint8_t set;  // 0..3 for A..D
    uint8_t code; // 0..7
};
// How far the position can be trusted, by the aircraft's ADS-B version:
// the integrity (NIC and its containment radius) from the position's type
// code and the NIC supplements, and the accuracy (NACp and its bound) from
// the operational status or target state (version 0: both from the NUCp).
struct Integrity {
    uint8_t version;
    uint8_t positionType;   // of the position it was worked out from (0: work it out afresh)
    uint8_t nicSupplementB; // of the last airborne position
    uint8_t nic;      // version 0: the NUCp
    double rcMetres;  // containment radius; 0 unknown
    uint8_t hasNacp;
    uint8_t nacp;
    double epuMetres; // 95 % accuracy bound; 0 unknown
};

struct Aircraft {
    uint32_t address;
    uint64_t seen;
    int32_t messages;
    // The signal level of the last message (the preamble's strongest
    // magnitude over 256), for the details.
    uint8_t signalLevel;
    Tracked<Callsign> callsign;
    Tracked<int32_t> altitude;
    Tracked<int32_t> speed;    // ground speed
    Tracked<int32_t> speedIas; // indicated airspeed
    Tracked<int32_t> speedTas; // true airspeed
    Tracked<int32_t> heading;
    Tracked<int32_t> squawk;
    Tracked<CprReport> oddCpr;
    Tracked<CprReport> evenCpr;
    Tracked<Position> position;
    // The last position that was accepted, kept while it would have stayed
    // valid: after a position is rejected as implausible (and dropped), the
    // next pair is still checked against where the aircraft was.
    Tracked<Position> lastGoodPosition;
    // The message count at which `position` was last decoded: a message
    // that decoded none does not pass an older position on as its own.
    int32_t positionMessage;

    // Decoded beyond the fields above (modes/message_detail.h), each with
    // its validity as above, except the resolution advisory (fresh 10 s,
    // kept 30 s: it describes a moment) and the ADS-B version (kept for the
    // record's life: it belongs to the equipment).
    // (The values most messages carry come first, side by side.)
    Tracked<uint8_t> onGround;
    Tracked<uint8_t> capability;
    Tracked<AlertSpi> alertSpi;
    Tracked<Integrity> integrity;
    Tracked<VerticalRate> verticalRate;
    Tracked<int32_t> geoMinusBaro;  // ft
    Tracked<uint8_t> velocityAccuracy;
    Tracked<int32_t> gnssAltitude;  // ft
    Tracked<AirAirStatus> airAir;
    Tracked<EmitterCategory> category;
    Tracked<float> airHeading; // degrees, from airspeed velocity messages
    uint8_t adsbVersion;             // 0 until an operational status says otherwise
    uint8_t adsbVersionKnown;

    // Where the aircraft has been lately, for the map: bounded in time and
    // count (tracking/trail.h).
    Trail trail;

    // Feeds merged into one table: which receivers (by feed number) have
    // heard this aircraft, and the strongest signal level any of them
    // reported for its latest reply, with the feed that reported it. Empty
    // for a single receiver.
    std::bitset<kMaxMergedFeeds> heardBy;
    uint8_t strongestLevel;
    uint16_t strongestFeed;

    // (Below: the values few aircraft send.)
    Tracked<uint8_t> emergencyState;
    Tracked<AcasRa> acasRa;
    Tracked<TargetState> target;
    Tracked<OpStatus> opStatus;
    // The last reply of each Comm-B register (by CommBRegister), as
    // received: readCommB reads it.
    std::array<Tracked<std::array<uint8_t, 7>>, CommBRegisterCount> commB;

    // Squawk 7500, 7600 or 7700, or an emergency/priority status.
    bool inEmergency() const;


    // Calls f on every tracked value.
    template <class F>
    void forEachTracked(F&& f)
    {
        f(callsign);
        f(altitude);
        f(speed);
        f(speedIas);
        f(speedTas);
        f(heading);
        f(squawk);
        f(oddCpr);
        f(evenCpr);
        f(position);
        f(verticalRate);
        f(geoMinusBaro);
        f(gnssAltitude);
        f(onGround);
        f(alertSpi);
        f(capability);
        f(airAir);
        f(category);
        f(airHeading);
        f(velocityAccuracy);
        f(emergencyState);
        f(acasRa);
        f(target);
        f(opStatus);
        f(integrity);
        for (auto& reg : commB)
            f(reg);
        f(lastGoodPosition);
    }
};

constexpr uint64_t kValidityStaleMs = 60000;
constexpr uint64_t kValidityExpireMs = 70000;

// Inline: every value of every message goes through it.
inline bool validityAccept(FieldValidity& v, FieldOrigin origin, uint64_t now)
{
    if (origin < v.origin && now < v.staleAt)
        return false;
    v.origin = origin;
    v.updatedAt = now;
    v.staleAt = now + kValidityStaleMs;
    v.expiresAt = now + kValidityExpireMs;
    return true;
}

template <class T>
bool Tracked<T>::accept(FieldOrigin origin, uint64_t now, const T& v)
{
    if (!validityAccept(valid, origin, now))
        return false;
    value = v;
    return true;
}

class Clock;

// Far more aircraft than any real sky holds: a feed of made-up addresses
// must not grow the table without end.
constexpr size_t kMaxAircraft = 20000;
// Whether a table of the default cap holding `count` aircraft is at its cap:
// it then drops a twentieth at a time, so it stays within that of the cap.
constexpr bool aircraftTableAtCap(size_t count) { return count > kMaxAircraft - kMaxAircraft / 20; }

// The aircraft heard lately, newest first. The receiver thread merges
// messages and removes silent aircraft; any thread may take a snapshot.
class AircraftTable {
public:
    // Time comes from `clock`; nullptr: the process clock. At most
    // `maxAircraft` are kept: a new one past that makes room by dropping the
    // least heard (heard once before heard more, the longest silent first),
    // said once on standard error.
    explicit AircraftTable(Clock* clock = nullptr, size_t maxAircraft = kMaxAircraft);
    ~AircraftTable();
    AircraftTable(const AircraftTable&) = delete;
    AircraftTable& operator=(const AircraftTable&) = delete;

    // Merges one accepted message; returns the aircraft (or nullptr if it
    // could not be allocated). Takes the table lock.
    Aircraft* update(const ModesMessage& mm);
    // Does its work at most once per 1000 ms.
    void periodicUpdate();
    // Removes silent aircraft and expires old values as of `now`.
    void removeStale(uint64_t now);

    // A consistent copy of the table, newest first.
    std::vector<Aircraft> snapshot() const;
    size_t count() const;
    size_t maxAircraft() const { return maxAircraft_; }
    // Aircraft dropped to make room so far.
    uint64_t evicted() const;
    // The position of `address` when the last message merged for it decoded
    // it; false otherwise (also when an earlier message at the same instant did).
    bool freshPosition(uint32_t address, Position* out) const;
    // Feed `feed` heard a reply of `address` at signal `level`: the first
    // copy of a reply (`firstCopy`) sets the strongest level, later copies of
    // the same reply from other feeds may raise it. False when the address
    // has no record.
    bool noteHeard(uint32_t address, size_t feed, uint8_t level, bool firstCopy);
    // Frees every record and resets the periodic timer.
    void clear();

    // The lock writers hold while merging and removing. Readers should
    // prefer snapshot().
    std::mutex& lock() const { return mutex_; }
    Clock& clock() const { return clock_; }

private:
    Clock& clock_;
    mutable std::mutex mutex_;
    std::list<Aircraft> list_; // newest first
    // Each address's record: a busy sky (or a file of thousands of
    // addresses) must not make every message walk the list.
    std::unordered_map<uint32_t, std::list<Aircraft>::iterator> index_;
    // Time of the next expiry pass (0: at the first call).
    uint64_t nextPeriodicUpdate_ = 0;
    // The size cap and what it has dropped (under the lock).
    size_t maxAircraft_;
    uint64_t evicted_ = 0;
    void makeRoom();
};
