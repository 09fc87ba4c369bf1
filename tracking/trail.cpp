/*
 * Keeps a bounded, thinned trail per aircraft: add expires stale points, then marks a new segment
 * at an implausible jump, replaces the last point when it sits on a straight level run, or
 * appends, evicting the oldest point at the count limit.
 */
#include "tracking/trail.h"

#include "tracking/receiver_location.h"

#include <cmath>

namespace {

constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

// Distance (metres) of `p` from the great-circle line through `a` and `b`,
// flat-earth over the few kilometres a trail step spans.
double offLine(const TrackPoint& a, const TrackPoint& p, const TrackPoint& b)
{
    // Metres per degree of longitude at a's latitude; 111195 is metres per degree of latitude on
    // the 6371 km sphere.
    const double k = std::cos(a.lat * M_PI / 180.0) * 111195.0;
    const double bx = (b.lon - a.lon) * k, by = (b.lat - a.lat) * 111195.0;
    const double px = (p.lon - a.lon) * k, py = (p.lat - a.lat) * 111195.0;
    const double length = std::hypot(bx, by);
    if (length < 1e-6)
        return std::hypot(px, py);
    // Past either end counts as off the line: a turn back is kept.
    const double along = (px * bx + py * by) / length;
    if (along < 0 || along > length)
        return 1e9;
    return std::fabs(px * by - py * bx) / length;
}

} // namespace

void Trail::add(double lat, double lon, int32_t altitude, uint64_t nowMs)
{
    TrackPoint p;
    p.lat = static_cast<float>(lat);
    p.lon = static_cast<float>(lon);
    p.altitude = altitude;
    p.atSeconds = static_cast<uint32_t>((nowMs / 1000) & 0x7FFFFFFF);
    expire(nowMs);
    if (!points_.empty()) {
        const TrackPoint& last = points_.back();
        const double metres = greatCircleDistanceM(last.lat, last.lon, lat, lon);
        // A floor of one second avoids dividing by zero for fixes within the same second.
        const double seconds = std::max(1.0, double(p.atSeconds) - double(last.atSeconds));
        // 1000 knots is about 514 m/s: 2 km in 3 s (667 m/s) splits the trail.
        if (metres / seconds > kTrailImpossibleKnots * kMetresPerSecondPerKnot) {
            p.newSegment = 1;
        } else if (points_.size() >= 2 && !last.newSegment && last.altitude == altitude) {
            // A straight, level run keeps only its ends.
            const TrackPoint& before = points_[points_.size() - 2];
            if (offLine(before, last, p) < kTrailStraightMetres) {
                // Replacing last with p drops the middle point, leaving before and p as the run's
                // ends.
                points_.back() = p;
                return;
            }
        }
    }
    if (points_.size() >= kTrailMaxPoints)
        points_.erase(points_.begin());
    if (points_.capacity() == 0)
        points_.reserve(8);
    points_.push_back(p);
}

void Trail::expire(uint64_t nowMs)
{
    // Example: at 700000 ms the limit is 100 s; points are oldest first, so the scan stops at the
    // first one stamped 100 or later.
    const uint64_t limit = nowMs > kTrailMaxAgeMs ? (nowMs - kTrailMaxAgeMs) / 1000 : 0;
    size_t old = 0;
    while (old < points_.size() && points_[old].atSeconds < limit)
        ++old;
    if (old > 0) {
        points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(old));
        if (!points_.empty())
            points_.front().newSegment = 0;
    }
}
