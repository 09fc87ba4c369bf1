#pragma once
#include "tracking/aircraft.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

// One point of an aircraft's trail.
struct TrailPoint {
    double lat;
    double lon;
    bool hasAltitude;
    int32_t altitude; // feet
    uint64_t at;      // when the position was decoded (the table's clock)
};

// The recent positions of the aircraft in the table, fed from its
// snapshots: a position joins its aircraft's trail when it was decoded
// after the trail's last point, an aircraft that left the table loses its
// trail, and each trail keeps at most `maxPoints` points (the oldest go).
// Any thread may read while another feeds it.
class TrailStore {
public:
    explicit TrailStore(size_t maxPoints = 256);

    void update(const std::vector<Aircraft>& snapshot);
    // Oldest first; empty for an aircraft without one.
    std::vector<TrailPoint> trail(uint32_t address) const;
    size_t aircraftCount() const;

private:
    const size_t maxPoints_;
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, std::deque<TrailPoint>> trails_;
};
