#include "base/clock.h"
#include "tracking/aircraft.h"
#include "tracking/trail.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr uint64_t kT0 = 1700000000000;

// Airborne CPR of a position, as a transponder encodes it.
ModesMessage cprMessage(uint32_t address, double lat, double lon, bool odd)
{
    auto mod = [](double a, double b) { return a - b * std::floor(a / b); };
    const double dlat = 360.0 / (odd ? 59 : 60);
    const double yz = std::floor(131072.0 * mod(lat, dlat) / dlat + 0.5);
    const double rlat = dlat * (yz / 131072.0 + std::floor(lat / dlat));
    const double nl = std::fabs(rlat) >= 87 ? 1
                      : std::floor(2 * M_PI / std::acos(1 - (1 - std::cos(M_PI / 30)) /
                                                               std::pow(std::cos(M_PI / 180 * rlat), 2)));
    const double dlon = 360.0 / std::max(1.0, nl - (odd ? 1 : 0));
    const double xz = std::floor(131072.0 * mod(lon, dlon) / dlon + 0.5);
    ModesMessage m{};
    m.address = address;
    m.origin = FieldOrigin::Adsb;
    m.hasCpr = 1;
    m.cprOdd = odd;
    m.cprKind = CprAirborne;
    m.cprLat = static_cast<int32_t>(std::fmod(yz, 131072.0));
    m.cprLon = static_cast<int32_t>(std::fmod(xz, 131072.0));
    m.cprNucp = 7;
    return m;
}

TEST(Trail, ThinsStraightLegsKeepsTurnsAndSplitsImpossibleJumps)
{
    Trail trail;
    // Ten minutes due east at about 450 kt, a point a second: one leg.
    uint64_t t = kT0;
    for (int k = 0; k < 60; ++k, t += 1000)
        trail.add(51.5, -1.0 + k * 0.0037, 35000, t);
    ASSERT_EQ(trail.size(), 2u);
    EXPECT_NEAR(trail.points().back().lon, -1.0 + 59 * 0.0037, 1e-5);
    // A turn north is kept.
    for (int k = 1; k <= 10; ++k, t += 1000)
        trail.add(51.5 + k * 0.0023, -1.0 + 59 * 0.0037, 35000, t);
    EXPECT_EQ(trail.size(), 3u);
    // 5 degrees in a second: a new segment, not a line across the map.
    trail.add(56.5, -1.0, 35000, t);
    EXPECT_TRUE(trail.points().back().newSegment);
    EXPECT_FALSE(trail.points()[2].newSegment);
}

TEST(Trail, BoundedInCountAndAge)
{
    Trail trail;
    uint64_t t = kT0;
    // A zig-zag (nothing to thin) for twenty minutes.
    for (int k = 0; k < 1200; ++k, t += 1000) {
        trail.add(51.5 + (k % 2) * 0.01, -1.0 + k * 0.001, 10000 + k, t);
        ASSERT_LE(trail.size(), kTrailMaxPoints);
    }
    EXPECT_EQ(trail.size(), kTrailMaxPoints);
    EXPECT_LE(trail.heapBytes(), kTrailMaxPoints * sizeof(TrackPoint));
    // Heard no more: after ten minutes nothing is left.
    trail.expire(t + kTrailMaxAgeMs + 1000);
    EXPECT_TRUE(trail.empty());
}

// The table keeps each aircraft's trail from the positions it decodes, and
// the age bound empties it.
TEST(Trail, TheTableRecordsDecodedPositions)
{
    ManualClock clock{kT0};
    AircraftTable table{&clock};
    for (int k = 0; k < 40; ++k) {
        // Circling at about 450 kt: every position is a turn.
        const double lat = 51.5 + 0.0042 * std::sin(k * 0.5), lon = -0.5 + 0.00675 * std::cos(k * 0.5);
        table.update(cprMessage(0x400001, lat, lon, k % 2 == 1));
        clock.advance(1000);
    }
    const auto snapshot = table.snapshot();
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_GE(snapshot[0].trail.size(), 30u);
    EXPECT_NEAR(snapshot[0].trail.points().back().lat, snapshot[0].position.value.lat, 1e-4);
    clock.advance(kTrailMaxAgeMs + 2000);
    table.removeStale(clock.nowMilliseconds());
    for (const Aircraft& a : table.snapshot())
        EXPECT_TRUE(a.trail.empty());
}

} // namespace
