#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

// One remembered position of an aircraft's trail.
struct TrackPoint {
    float lat = 0, lon = 0;
    int32_t altitude = 0;         // feet; kTrailNoAltitude when unknown
    uint32_t atSeconds : 31 = 0;  // table clock, whole seconds
    uint32_t newSegment : 1 = 0;  // not joined to the point before (an impossible jump)
};
static_assert(sizeof(TrackPoint) == 16, "trail points stay small: a busy sky keeps thousands");

constexpr int32_t kTrailNoAltitude = INT32_MIN;
// How much of the track is kept: at most this long ...
constexpr uint64_t kTrailMaxAgeMs = 10 * 60 * 1000;
// ... and at most this many points (thinning keeps straight legs to their ends).
constexpr size_t kTrailMaxPoints = 128;
// A point closer than this to the line through its neighbours adds nothing.
constexpr double kTrailStraightMetres = 30.0;
// A jump that would need more than this speed starts a new segment.
constexpr double kTrailImpossibleKnots = 1000.0;

// The trail of one aircraft, oldest point first.
class Trail {
public:
    // Adds a decoded position at `nowMs`; thins a straight run, splits at an
    // impossible jump and keeps the bounds.
    void add(double lat, double lon, int32_t altitude, uint64_t nowMs);
    // Forgets points older than the age bound.
    void expire(uint64_t nowMs);
    const std::vector<TrackPoint>& points() const { return points_; }
    bool empty() const { return points_.empty(); }
    size_t size() const { return points_.size(); }
    // Bytes the trail holds on the heap.
    size_t heapBytes() const { return points_.capacity() * sizeof(TrackPoint); }

private:
    std::vector<TrackPoint> points_;
};
