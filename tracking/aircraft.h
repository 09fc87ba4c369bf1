#pragma once
#include "modes/mode_s.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct FieldValidity {
    FieldOrigin origin;
    uint64_t updatedAt;
    uint64_t staleAt;   // updatedAt + 60 s
    uint64_t expiresAt; // updatedAt + 70 s
};

struct Aircraft {
    uint32_t address;
    uint64_t seen;
    int32_t messages;
    FieldValidity callsignValid;
    char callsign[9];
    FieldValidity altitudeValid;
    int32_t altitude;
    FieldValidity speedValid;
    int32_t speed;
    FieldValidity speedIasValid;
    int32_t speed_ias;
    FieldValidity speedTasValid;
    int32_t speed_tas;
    FieldValidity headingValid;
    int32_t heading;
    FieldValidity squawkValid;
    int32_t squawk;
    FieldValidity oddCprValid;
    int32_t oddCprKind, oddCprLat, oddCprLon, oddCprNucp;
    FieldValidity evenCprValid;
    int32_t evenCprKind, evenCprLat, evenCprLon, evenCprNucp;
    FieldValidity positionValid;
    double lat, lon;
    int32_t nucp;
    Aircraft* next;
};

constexpr uint64_t kValidityStaleMs = 60000;
constexpr uint64_t kValidityExpireMs = 70000;

bool validityAccept(FieldValidity& v, FieldOrigin origin, uint64_t now);

class Clock;

// The aircraft heard lately, newest first. The receiver thread merges
// messages and removes silent aircraft; any thread may take a snapshot.
class AircraftTable {
public:
    // Time comes from `clock`; nullptr: the process clock.
    explicit AircraftTable(Clock* clock = nullptr);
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

    // A consistent copy of the table, newest first; `next` of the copies is null.
    std::vector<Aircraft> snapshot() const;
    size_t count() const;
    // Frees every record and resets the periodic timer.
    void clear();

    // The lock writers hold while merging and removing. Readers should
    // prefer snapshot().
    std::mutex& lock() const { return mutex_; }
    Clock& clock() const { return clock_; }

private:
    Clock& clock_;
    mutable std::mutex mutex_;
    Aircraft* list_ = nullptr;
    // Time of the next expiry pass (0: at the first call).
    uint64_t nextPeriodicUpdate_ = 0;
};
