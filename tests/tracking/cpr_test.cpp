/*
 * Checks the CPR functions against an encoder and a direct NL formula written here, then drives
 * positionUpdate on a bare Aircraft. These tests pin down when a position comes from an even/odd
 * pair, when from one report against a reference, and when from neither. Helpers encode a latitude
 * and longitude into 17-bit raw values. They plant those values in the even or odd slot with
 * validity stamped 60 s stale and 70 s expired, and build the matching message. Each test then
 * sets the stored state, calls positionUpdate with a time, and reads back the position, its NUCp
 * and its validity. Distances are great-circle metres.
 */
#include "base/clock.h"
#include "tracking/cpr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kT0 = 1'765'000'000'000ULL;

// NL straight from its defining formula, independent of the tabulated
// transition latitudes.
int formulaNL(double lat)
{
    // At 87 degrees or more from the equator there is one zone, matching cprNL at ±87.
    if (std::fabs(lat) >= 87.0)
        return 1;
    double c = std::cos(kPi / 180.0 * lat);
    return static_cast<int>(std::floor(2 * kPi / std::acos(1 - (1 - std::cos(kPi / 30)) / (c * c))));
}

// Remainder in [0, b) for positive b. fmod keeps the sign of a, so a negative result is shifted
// up: modReal(-1, 6) is 5.
double modReal(double a, double b)
{
    double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

struct RawCpr {
    int lat;
    int lon;
};

// The transmitter's side of CPR, so the tests can make reports for any position.
RawCpr cprEncode(double lat, double lon, bool odd, bool surface)
{
    // Surface zones cover 90 degrees instead of 360, four times finer.
    double range = surface ? 90.0 : 360.0;
    // The even layout has 60 latitude zones and the odd layout 59, so an airborne even zone is 6
    // degrees tall.
    double dlat = range / (odd ? 59 : 60);
    // Position inside the zone in steps of 1/131072, rounded to nearest. For latitude 3.0, even
    // and airborne, 3/6 of a zone gives yz = 65536.
    int yz = static_cast<int>(std::floor(131072.0 * modReal(lat, dlat) / dlat + 0.5));
    // rlat is the latitude a decoder will rebuild. Taking NL from it rather than from lat keeps
    // encoder and decoder on the same longitude zoning.
    double rlat = dlat * (yz / 131072.0 + std::floor(lat / dlat));
    // The odd layout uses one longitude zone fewer, and at least one zone is kept.
    int zones = formulaNL(rlat) - (odd ? 1 : 0);
    double dlon = range / (zones > 1 ? zones : 1);
    int xz = static_cast<int>(std::floor(131072.0 * modReal(lon, dlon) / dlon + 0.5));
    // Rounding can reach 131072, which the 17-bit mask wraps to 0.
    return {yz & 0x1FFFF, xz & 0x1FFFF};
}

// Validity as a freshly stored field carries it, in the order origin, updatedAt, staleAt,
// expiresAt.
FieldValidity validAt(uint64_t t, FieldOrigin origin = FieldOrigin::Adsb)
{
    return {origin, t, t + 60000, t + 70000};
}

struct Place {
    double lat;
    double lon;
};

std::string describe(Place p)
{
    return std::to_string(p.lat) + ", " + std::to_string(p.lon);
}

// Metres per degree of latitude on the decoder's sphere.
constexpr double kMetresPerDegree = 6371000.0 * kPi / 180.0;

// Moves along the meridian only, so the distance from p is exactly metres on this sphere. 1000 m
// is about 0.009 degrees.
Place northOf(Place p, double metres)
{
    return {p.lat + metres / kMetresPerDegree, p.lon};
}

// Works on a bare Aircraft with no table, so tests can set each stored report, position and time
// by hand before calling positionUpdate.
class CprPositionUpdate : public ::testing::Test {
protected:
    Aircraft a{};

    // Plants a report in the slot named by odd, stamped at t. Distinct nucp and origin values let
    // tests tell which report a decoded position came from.
    void store(bool odd, bool surface, Place p, uint64_t t, int nucp = 7,
               FieldOrigin origin = FieldOrigin::Adsb)
    {
        RawCpr raw = cprEncode(p.lat, p.lon, odd, surface);
        int kind = surface ? CprSurface : CprAirborne;
        if (odd) {
            a.oddCpr.valid = validAt(t, origin);
            a.oddCpr.value.kind = kind;
            a.oddCpr.value.lat = raw.lat;
            a.oddCpr.value.lon = raw.lon;
            a.oddCpr.value.nucp = nucp;
        } else {
            a.evenCpr.valid = validAt(t, origin);
            a.evenCpr.value.kind = kind;
            a.evenCpr.value.lat = raw.lat;
            a.evenCpr.value.lon = raw.lon;
            a.evenCpr.value.nucp = nucp;
        }
    }

    // Same raw values as store, in the form positionUpdate receives as the newest report.
    static ModesMessage message(bool odd, bool surface, Place p, int nucp = 7,
                                FieldOrigin origin = FieldOrigin::Adsb)
    {
        ModesMessage m{};
        RawCpr raw = cprEncode(p.lat, p.lon, odd, surface);
        m.origin = origin;
        m.hasCpr = 1;
        m.cprOdd = odd ? 1 : 0;
        m.cprKind = surface ? CprSurface : CprAirborne;
        m.cprLat = raw.lat;
        m.cprLon = raw.lon;
        m.cprNucp = nucp;
        return m;
    }

    // Plants a known position that serves as the reference for local and surface decodes and for
    // the speed check.
    void givePosition(Place p, uint64_t t, int nucp = 7)
    {
        a.position.valid = validAt(t);
        a.position.value.lat = p.lat;
        a.position.value.lon = p.lon;
        a.position.value.nucp = nucp;
    }

    double distanceTo(Place p) const { return greatCircleDistance(a.position.value.lat, a.position.value.lon, p.lat, p.lon); }
};

// Compares the four parts one by one, so a failure names the part that differs.
void expectSameValidity(const FieldValidity& actual, const FieldValidity& expected)
{
    EXPECT_EQ(actual.origin, expected.origin);
    EXPECT_EQ(actual.updatedAt, expected.updatedAt);
    EXPECT_EQ(actual.staleAt, expected.staleAt);
    EXPECT_EQ(actual.expiresAt, expected.expiresAt);
}

} // namespace

TEST(CprNL, ZoneCountsAtTheEdges)
{
    struct Case {
        double lat;
        int nl;
    } cases[] = {
        {0.0, 59},          {10.47047129, 59},  {10.4704713, 58},   {-10.4704713, 58},
        {-10.47047129, 59}, {14.82817437, 57},  {-14.8281743, 58},  {52.2572, 36},
        {-52.2572, 36},     {85.75541621, 3},   {86.53536998, 2},   {86.9, 2},
        {-86.9, 2},         {86.99999999, 2},   {87.0, 1},          {-87.0, 1},
        {89.5, 1},          {90.0, 1},          {-90.0, 1},
    };
    // Both sides of each boundary are listed. 10.47047129 still has 59 zones while 10.4704713 has
    // 58, and negative latitudes mirror positive ones.
    for (const Case& c : cases)
        EXPECT_EQ(cprNL(c.lat), c.nl) << "latitude " << c.lat;
}

TEST(CprNL, TransitionLatitudesMatchTheFormulaToEightDecimals)
{
    // The latitude where NL drops from n to n - 1, rounded to eight decimals,
    // is the first latitude with n - 1 zones.
    for (int n = 59; n >= 2; --n) {
        // Latitude where the formula's floor steps from n to n - 1 zones.
        double exact = 180.0 / kPi
            * std::acos(std::sqrt((1 - std::cos(kPi / 30)) / (1 - std::cos(2 * kPi / n))));
        double rounded = std::round(exact * 1e8) / 1e8;
        EXPECT_EQ(cprNL(rounded), n - 1) << "transition " << n << " at " << rounded;
        // nextafter toward zero gives the largest magnitude just below the rounded transition,
        // which must still have n zones.
        EXPECT_EQ(cprNL(std::nextafter(rounded, 0.0)), n) << "transition " << n << " at " << rounded;
        EXPECT_EQ(cprNL(-rounded), n - 1) << "transition " << n << " at " << -rounded;
    }
}

TEST(CprNL, AgreesWithTheFormulaAcrossTheGlobe)
{
    // Every 0.001 degree from -89.999 to 89.999.
    for (int i = -89999; i <= 89999; ++i) {
        double lat = i / 1000.0;
        // Rounding the transitions to eight decimals moves them by up to 5e-9.
        if (formulaNL(lat - 1e-8) != formulaNL(lat + 1e-8))
            continue;
        ASSERT_EQ(cprNL(lat), formulaNL(lat)) << "latitude " << lat;
    }
}

TEST(CprDecode, AirborneGlobalRoundTrips)
{
    const Place places[] = {
        {52.2572, 3.9194},    {-33.9461, 151.1772}, {40.6413, -73.7781}, {0.01, -0.01},
        {-0.02, 179.999},     {64.0, -179.9995},    {10.0, 10.0},        {-54.8431, -68.2958},
        {71.2906, -156.7886}, {86.8, 45.0},         {-86.8, -120.0},     {88.5, 100.0},
    };
    for (Place p : places) {
        RawCpr even = cprEncode(p.lat, p.lon, false, false);
        RawCpr odd = cprEncode(p.lat, p.lon, true, false);
        // Half a quantum of latitude (2.6 m) and of longitude; the longitude
        // zones of the odd layout grow to the full circle near the poles.
        int oddZones = std::max(formulaNL(p.lat) - 1, 1);
        // Longitude step in metres is 360/zones degrees over 131072, shrunk by cos(lat). At the
        // equator, with 58 odd zones, it is about 5.3 m, giving a tolerance near 6.2 m.
        double lonQuantum = 360.0 / oddZones / 131072 * kMetresPerDegree * std::cos(p.lat * kPi / 180);
        double tolerance = 3.0 + 0.6 * lonQuantum;
        // oddIsNewer chooses the half whose zone the answer is built from; either answer must land
        // within tolerance.
        for (bool oddIsNewer : {false, true}) {
            double lat = 0;
            double lon = 0;
            ASSERT_EQ(cprDecodeAirborneGlobal(even.lat, even.lon, odd.lat, odd.lon, oddIsNewer,
                                              &lat, &lon),
                      CprResult::Decoded)
                << describe(p);
            EXPECT_LT(greatCircleDistance(lat, lon, p.lat, p.lon), tolerance)
                << describe(p) << " decoded as " << lat << ", " << lon << " odd newer " << oddIsNewer;
            // Longitude is normalised to the half-open range [-180, 180).
            EXPECT_GE(lon, -180.0);
            EXPECT_LT(lon, 180.0);
        }
    }
}

TEST(CprDecode, AirborneGlobalRejectsAndDeclines)
{
    double lat = 0;
    double lon = 0;

    // Latitudes straddling a zone-count boundary: no common longitude zoning.
    RawCpr even = cprEncode(10.46, 20.0, false, false);
    RawCpr odd = cprEncode(10.48, 20.001, true, false);
    EXPECT_EQ(cprDecodeAirborneGlobal(even.lat, even.lon, odd.lat, odd.lon, true, &lat, &lon),
              CprResult::NoPosition);

    // A pair whose zone index puts both latitudes beyond the pole.
    int oddLat = cprEncode(52.2572, 3.9194, true, false).lat;
    // In the standard CPR zone index floor((59·even − 60·odd)/131072 + 0.5) this gives 20, so the
    // even latitude would be 6·20 = 120 degrees or more. That is reported as WrongPair, not
    // NoPosition.
    int evenLat = (20 * 131072 + 60 * oddLat) / 59;
    EXPECT_EQ(cprDecodeAirborneGlobal(evenLat, 0, oddLat, 0, true, &lat, &lon), CprResult::WrongPair);
}

TEST(CprDecode, SurfaceGlobalRoundTripsNearTheReference)
{
    struct Case {
        Place position;
        Place reference;
    } cases[] = {
        {{51.4700, -0.4543}, {51.5, -0.3}},         // reference in the same quadrant
        {{51.4700, -0.4543}, {20.0, 30.0}},         // far, but the nearest solution
        {{-33.9461, 151.1772}, {-34.0, 151.0}},
        {{-34.8222, -58.5358}, {-34.5, -58.0}},
        {{1.3644, 103.9915}, {1.0, 104.5}},
        {{-1.3644, -103.9915}, {1.0, -104.5}},      // just across the equator
        {{64.1300, -21.9406}, {64.0, -22.0}},
        {{-77.8500, 166.6700}, {-77.8, 166.5}},
        {{-16.4, 179.99}, {-16.5, -179.9}},         // across the antimeridian
    };
    // A surface pair has solutions 90 degrees apart, and the reference picks the nearest. A
    // distant reference still works while the true solution is closer to it than the others are.
    for (const Case& c : cases) {
        Place p = c.position;
        RawCpr even = cprEncode(p.lat, p.lon, false, true);
        RawCpr odd = cprEncode(p.lat, p.lon, true, true);
        for (bool oddIsNewer : {false, true}) {
            double lat = 0;
            double lon = 0;
            ASSERT_EQ(cprDecodeSurfaceGlobal(c.reference.lat, c.reference.lon, even.lat, even.lon,
                                             odd.lat, odd.lon, oddIsNewer, &lat, &lon),
                      CprResult::Decoded)
                << describe(p);
            EXPECT_LT(greatCircleDistance(lat, lon, p.lat, p.lon), 2.0)
                << describe(p) << " decoded as " << lat << ", " << lon << " odd newer " << oddIsNewer;
        }
    }
}

TEST(CprDecode, RelativeRoundTripsNearTheReference)
{
    struct Case {
        Place position;
        Place reference;
    } cases[] = {
        {{52.2572, 3.9194}, {52.1, 3.7}},
        {{-33.9461, 151.1772}, {-34.1, 151.3}},
        {{40.6413, -73.7781}, {40.5, -73.6}},
        {{0.05, -0.05}, {-0.05, 0.05}},
        {{70.0, 25.0}, {70.2, 25.3}},
        // Near the antimeridian the nearest zone lies past ±180 degrees.
        {{-16.6, -179.98}, {-16.5, 179.95}},
        {{-16.4, 179.96}, {-16.5, -179.97}},
    };
    for (const Case& c : cases) {
        Place p = c.position;
        // Each case decodes a single report of both kinds and both parities. The limit is 2 m on
        // the surface, where zones are four times finer, and 5 m airborne.
        for (bool surface : {false, true}) {
            for (bool odd : {false, true}) {
                RawCpr raw = cprEncode(p.lat, p.lon, odd, surface);
                double lat = 0;
                double lon = 0;
                ASSERT_EQ(cprDecodeRelative(c.reference.lat, c.reference.lon, raw.lat, raw.lon, odd,
                                            surface, &lat, &lon),
                          CprResult::Decoded)
                    << describe(p) << " surface " << surface << " odd " << odd;
                EXPECT_LT(greatCircleDistance(lat, lon, p.lat, p.lon), surface ? 2.0 : 5.0)
                    << describe(p) << " decoded as " << lat << ", " << lon << " surface " << surface
                    << " odd " << odd;
                EXPECT_GE(lon, -180.0);
                EXPECT_LE(lon, 180.0);
            }
        }
    }
}

TEST(CprDistance, ShortAndLongDistances)
{
    // Offsets of 0.0005, 0.002 and 1e-7 radian, expressed in degrees.
    const double d0005 = 0.0005 * 180.0 / kPi;
    const double d002 = 0.002 * 180.0 / kPi;
    const double d1e7 = 1e-7 * 180.0 / kPi;
    struct Case {
        double lat0, lon0, lat1, lon1;
        double metres; // from a 50-digit evaluation
        double tolerance;
    } cases[] = {
        // Below 0.001 rad the law of cosines would be off by about 5e-7 m here
        // and by half a millimetre at 1e-7 rad.
        {52.2572, 3.9194, 52.2572 + d0005, 3.9194 + d0005, 3734.5776610762555, 1e-8},
        {52.2572, 3.9194, 52.2572 + d1e7, 3.9194 + d1e7, 0.7469812866367942, 1e-8},
        {52.2572, 3.9194, 52.2572 + d002, 3.9194 + d002, 14934.361531706011, 1e-6},
        {52.2572, 3.9194, 40.6413, -73.7781, 5795473.515868840, 1e-3},
        // Antipodes: rounding pushes the cosine below -1.
        {69.51232454868148, -46.70938587002465, -69.51232454868148, -46.70938587002465 + 180,
         20015086.796020573, 1e-3},
    };
    for (const Case& c : cases) {
        double d = greatCircleDistance(c.lat0, c.lon0, c.lat1, c.lon1);
        EXPECT_NEAR(d, c.metres, c.tolerance) << c.lat0 << ", " << c.lon0 << " to " << c.lat1 << ", " << c.lon1;
        // Swapping the ends must give an identical result, not merely a close one.
        EXPECT_EQ(greatCircleDistance(c.lat1, c.lon1, c.lat0, c.lon0), d);
    }
}

TEST(CprSpeedCheck, AllowanceByKindAndKnownSpeed)
{
    const Place from{52.0, 4.0};
    struct Case {
        const char* what;
        bool surface;
        std::optional<int> ground, indicated, trueAir;
        int64_t elapsed; // negative: the last position is in the future
        double allowedMetres;
    } cases[] = {
        {"airborne, no speed known", false, {}, {}, {}, 9000, 4615.5555555555556},
        {"airborne, last position ahead of now", false, {}, {}, {}, -5000, 911.55555555555556},
        {"airborne, slow ground speed raised to 200 kt", false, 100, {}, {}, 0, 602.88888888888889},
        {"airborne, ground speed before airspeeds", false, 100, 600, 600, 0, 602.88888888888889},
        {"airborne, indicated airspeed", false, {}, 300, 600, 2000, 1322.5966666666667},
        {"airborne, true airspeed", false, {}, {}, 300, 2000, 1322.5966666666667},
        {"surface, no speed known", true, {}, {}, {}, 4000, 442.10555555555556},
        {"surface, fast taxi capped at 150 kt", true, 200, {}, {}, 0, 177.16666666666667},
        {"surface, standing raised to 20 kt", true, 5, {}, {}, 1000, 120.57777777777778},
    };
    // The allowances fit 500 m airborne or 100 m on the surface, plus a speed over elapsed + 1 s.
    // With unknown airborne speed that is 800 kt (411.56 m/s), so 9000 ms gives 500 + 4115.56 =
    // 4615.56 m. A negative elapsed counts as 0, leaving 911.56 m.
    for (const Case& c : cases) {
        Aircraft a{};
        a.position.valid = validAt(c.elapsed >= 0 ? kT0 : kT0 + static_cast<uint64_t>(-c.elapsed));
        a.position.value.lat = from.lat;
        a.position.value.lon = from.lon;
        if (c.ground) {
            a.speed.valid = validAt(kT0);
            a.speed.value = *c.ground;
        }
        if (c.indicated) {
            a.speedIas.valid = validAt(kT0);
            a.speedIas.value = *c.indicated;
        }
        if (c.trueAir) {
            a.speedTas.valid = validAt(kT0);
            a.speedTas.value = *c.trueAir;
        }
        uint64_t now = c.elapsed >= 0 ? kT0 + static_cast<uint64_t>(c.elapsed) : kT0;
        // Half a metre either side of the allowance separates accepted from refused.
        Place inside = northOf(from, c.allowedMetres - 0.5);
        Place outside = northOf(from, c.allowedMetres + 0.5);
        EXPECT_TRUE(positionSpeedCheck(a, c.surface, inside.lat, inside.lon, now)) << c.what;
        EXPECT_FALSE(positionSpeedCheck(a, c.surface, outside.lat, outside.lon, now)) << c.what;
    }

    Aircraft unplaced{};
    // With no earlier position there is nothing to compare against, so any point passes.
    EXPECT_TRUE(positionSpeedCheck(unplaced, false, -40.0, 170.0, kT0)) << "no earlier position";
}

TEST(CprValidity, CombineTakesTheWeakerAndLaterParts)
{
    const FieldValidity absent{};
    const FieldValidity first{FieldOrigin::Adsb, kT0, kT0 + 60000, kT0 + 70000};
    const FieldValidity second{FieldOrigin::Tisb, kT0 + 3000, kT0 + 50000, kT0 + 80000};
    FieldValidity t{};

    validityCombine(t, absent, second);
    expectSameValidity(t, second);
    validityCombine(t, first, absent);
    expectSameValidity(t, first);
    // The result takes the lower-ranked origin (TIS-B), the later updatedAt, and the earlier
    // staleAt and expiresAt of the two. An absent side leaves the other copied whole.
    validityCombine(t, first, second);
    expectSameValidity(t, {FieldOrigin::Tisb, kT0 + 3000, kT0 + 50000, kT0 + 70000});
}

TEST_F(CprPositionUpdate, AirbornePairWithinTenSecondsDecodesGlobally)
{
    const Place p{52.2572, 3.9194};
    struct Case {
        uint64_t gap;
        FieldOrigin oddOrigin;
        bool oddSurface;
        bool decoded;
    } cases[] = {
        {10000, FieldOrigin::Adsb, false, true},
        {10001, FieldOrigin::Adsb, false, false},
        {0, FieldOrigin::Adsb, false, true},
        {1000, FieldOrigin::Tisb, false, false}, // different sources
        {1000, FieldOrigin::Adsb, true, false},  // different kinds
    };
    for (const Case& c : cases) {
        a = Aircraft{};
        store(false, false, p, kT0, 6);
        store(true, c.oddSurface, p, kT0 + c.gap, 7, c.oddOrigin);
        // The odd half arrives gap ms after the even one; at most 10000 ms decodes, and so does 0.
        uint64_t now = kT0 + c.gap;
        positionUpdate(a, message(true, c.oddSurface, p, 7, c.oddOrigin), now);
        SCOPED_TRACE("gap " + std::to_string(c.gap));
        if (!c.decoded) {
            EXPECT_EQ(a.position.valid.origin, FieldOrigin::None);
            continue;
        }
        EXPECT_LT(distanceTo(p), 5.0);
        // NUCp 6 is the lower of the pair's 6 and 7. The validity combines both halves, so it goes
        // stale and expires with the older even report.
        EXPECT_EQ(a.position.value.nucp, 6);
        expectSameValidity(a.position.valid,
                           {FieldOrigin::Adsb, kT0 + c.gap, kT0 + 60000, kT0 + 70000});
    }

    // The even report can be the newer one too.
    a = Aircraft{};
    store(true, false, p, kT0);
    store(false, false, p, kT0 + 10000);
    positionUpdate(a, message(false, false, p), kT0 + 10000);
    EXPECT_EQ(a.position.valid.origin, FieldOrigin::Adsb);
    EXPECT_LT(distanceTo(p), 5.0);
}

TEST_F(CprPositionUpdate, SurfacePairWindowDependsOnTheReportedSpeed)
{
    const Place p{51.4700, -0.4543};
    struct Case {
        bool hasSpeed;
        int speed;
        uint64_t gap;
        bool global;
    } cases[] = {
        {true, 25, 50000, true},  {true, 25, 50001, false}, {true, 0, 50000, true},
        {true, 26, 25000, true},  {true, 26, 25001, false}, {true, 26, 50000, false},
        {false, 0, 25000, true},  {false, 0, 25001, false},
    };
    // A reported speed of at most 25 kt, including 0, allows 50 s between the halves; a faster or
    // unreported speed allows 25 s. Outside the window the odd report is decoded locally against
    // the planted position instead.
    for (const Case& c : cases) {
        a = Aircraft{};
        uint64_t now = kT0 + c.gap;
        // The reference position every surface decode needs; its NUCp is the
        // highest, so the resulting NUCp tells the global decode (pair: 5)
        // from the local one (message: 7).
        givePosition(p, now - 1000, 8);
        store(false, true, p, kT0, 5);
        store(true, true, p, now, 7);
        ModesMessage m = message(true, true, p, 7);
        m.hasSpeed = c.hasSpeed;
        m.speed = c.speed;
        positionUpdate(a, m, now);
        SCOPED_TRACE("speed " + std::to_string(c.speed) + " gap " + std::to_string(c.gap));
        EXPECT_LT(distanceTo(p), 2.0);
        EXPECT_EQ(a.position.value.nucp, c.global ? 5 : 7);
        if (c.global)
            expectSameValidity(a.position.valid, {FieldOrigin::Adsb, now, kT0 + 60000, kT0 + 70000});
        else
            expectSameValidity(a.position.valid, a.oddCpr.valid);
    }
}

TEST_F(CprPositionUpdate, WithoutARecentPositionOnlyAnAirbornePairDecodes)
{
    const Place before{52.2572, 3.9194};
    const Place p = northOf(before, 500);
    const uint64_t now = kT0 + 100000;
    struct Case {
        const char* what;
        bool surface;
        bool pair;
        std::optional<int64_t> positionAge; // negative: stamped ahead of now
        bool decoded;
    } cases[] = {
        {"airborne report, no position", false, false, {}, false},
        {"airborne report, position 50001 ms old", false, false, 50001, false},
        {"airborne report, position 50000 ms old", false, false, 50000, true},
        {"airborne report, position stamped ahead", false, false, -5000, true},
        {"airborne pair, no position", false, true, {}, true},
        {"surface pair, no position", true, true, {}, false},
        {"surface pair, position 50001 ms old", true, true, 50001, false},
        {"surface report, position 50000 ms old", true, false, 50000, true},
    };
    // A single airborne report needs a position at most 50000 ms old, or one stamped ahead of now.
    // Surface decoding always needs that reference, even for a pair, while an airborne pair
    // decodes on its own.
    for (const Case& c : cases) {
        a = Aircraft{};
        if (c.positionAge)
            givePosition(before, now - static_cast<uint64_t>(*c.positionAge));
        if (c.pair)
            store(false, c.surface, p, now - 1000);
        store(true, c.surface, p, now);
        positionUpdate(a, message(true, c.surface, p), now);
        SCOPED_TRACE(c.what);
        if (c.decoded) {
            EXPECT_LT(distanceTo(p), 5.0);
            EXPECT_EQ(a.position.valid.updatedAt, now);
        } else {
            // When nothing decodes, the planted position keeps its values and its stamp; with none
            // planted they stay zero.
            EXPECT_EQ(a.position.value.lat, c.positionAge ? before.lat : 0.0);
            EXPECT_EQ(a.position.value.lon, c.positionAge ? before.lon : 0.0);
            EXPECT_EQ(a.position.valid.updatedAt,
                      c.positionAge ? now - static_cast<uint64_t>(*c.positionAge) : 0u);
        }
    }
}

TEST_F(CprPositionUpdate, PairAcrossZoneCountBoundaryFallsBackToTheReport)
{
    const Place even{10.46, 20.0};
    const Place odd{10.48, 20.001};
    const uint64_t now = kT0 + 1000;

    store(false, false, even, kT0);
    store(true, false, odd, now);
    // The pair straddles an NL boundary and there is no reference, so nothing decodes.
    positionUpdate(a, message(true, false, odd), now);
    EXPECT_EQ(a.position.valid.origin, FieldOrigin::None) << "no reference for the report alone";

    a = Aircraft{};
    givePosition({10.475, 20.0005}, kT0 - 4000);
    store(false, false, even, kT0);
    store(true, false, odd, now);
    // With a reference 5 s old, the odd report decodes locally, takes its own validity, and the
    // even half stays stored.
    positionUpdate(a, message(true, false, odd), now);
    EXPECT_LT(distanceTo(odd), 5.0);
    expectSameValidity(a.position.valid, a.oddCpr.valid);
    EXPECT_EQ(a.evenCpr.valid.origin, FieldOrigin::Adsb);
}

TEST_F(CprPositionUpdate, WrongGlobalSolutionDiscardsPairAndPosition)
{
    const Place p{52.2572, 3.9194};
    const uint64_t now = kT0 + 1000;

    // Latitudes beyond the pole; the report alone would decode fine against
    // the known position, but a wrong pair rules out any decode this time.
    givePosition(p, kT0 - 2000);
    store(false, false, p, kT0);
    store(true, false, p, now);
    // Rewrites the even latitude so the pair points beyond the pole, as in the WrongPair case
    // above.
    a.evenCpr.value.lat = (20 * 131072 + 60 * a.oddCpr.value.lat) / 59;
    positionUpdate(a, message(true, false, p), now);
    EXPECT_EQ(a.position.valid.origin, FieldOrigin::None);
    // A wrong pair clears the position and both halves, but leaves the old numbers in place marked
    // absent.
    EXPECT_EQ(a.evenCpr.valid.origin, FieldOrigin::None);
    EXPECT_EQ(a.oddCpr.valid.origin, FieldOrigin::None);
    EXPECT_EQ(a.position.value.lat, p.lat);
    EXPECT_EQ(a.position.value.lon, p.lon);

    // A pair 30 km from where the aircraft was 3 s ago fails the speed check,
    // unless the pair is more accurate than the known position.
    const Place far = northOf(p, 30000);
    // The pair's NUCp is 7. Against a known NUCp of 7 the 30 km jump is refused; against 6 the
    // more accurate pair replaces the position.
    for (int knownNucp : {7, 6}) {
        a = Aircraft{};
        givePosition(p, kT0 - 2000, knownNucp);
        store(false, false, far, kT0);
        store(true, false, far, now);
        positionUpdate(a, message(true, false, far), now);
        SCOPED_TRACE("known NUCp " + std::to_string(knownNucp));
        if (knownNucp == 7) {
            EXPECT_EQ(a.position.valid.origin, FieldOrigin::None);
            EXPECT_EQ(a.evenCpr.valid.origin, FieldOrigin::None);
            EXPECT_EQ(a.oddCpr.valid.origin, FieldOrigin::None);
            EXPECT_EQ(a.position.value.lat, p.lat);
        } else {
            EXPECT_LT(distanceTo(far), 5.0);
            EXPECT_EQ(a.position.valid.origin, FieldOrigin::Adsb);
        }
    }
}

TEST_F(CprPositionUpdate, LocalDecodeKeepsTheSpeedCheckAndRange)
{
    const Place p{52.2572, 3.9194};
    const uint64_t now = kT0 + 1000;
    // 1 s after the last position an aircraft of unknown speed may have moved
    // 500 m + 800 kt for 2 s, about 1323 m.
    struct Case {
        double metres;
        bool decoded;
    } cases[] = {{1300, true}, {1350, false}};
    for (const Case& c : cases) {
        a = Aircraft{};
        givePosition(p, kT0, 7);
        Place q = northOf(p, c.metres);
        store(true, false, q, now, 9);
        positionUpdate(a, message(true, false, q, 9), now);
        SCOPED_TRACE(std::to_string(c.metres) + " m");
        if (c.decoded) {
            EXPECT_LT(distanceTo(q), 5.0);
            // A local decode carries the lower of the report's NUCp 9 and the reference's 7.
            EXPECT_EQ(a.position.value.nucp, 7);
            expectSameValidity(a.position.valid, a.oddCpr.valid);
        } else {
            EXPECT_EQ(a.position.value.lat, p.lat);
            // On refusal the reference stays as planted, and the odd report itself remains stored.
            expectSameValidity(a.position.valid, validAt(kT0));
            EXPECT_EQ(a.oddCpr.valid.origin, FieldOrigin::Adsb);
        }
    }

    // Farther than 50 km from the reference is not trusted even if fast enough.
    a = Aircraft{};
    givePosition(p, kT0 - 40000, 7);
    a.speed.valid = validAt(kT0);
    // At 4000 kt the speed check alone would allow far more than 60 km in 41 s, so only the range
    // limit refuses this report.
    a.speed.value = 4000;
    Place q = northOf(p, 60000);
    store(true, false, q, now);
    positionUpdate(a, message(true, false, q), now);
    EXPECT_EQ(a.position.value.lat, p.lat);
    EXPECT_EQ(a.position.valid.updatedAt, kT0 - 40000);
}

TEST_F(CprPositionUpdate, StoredPairOfTheOtherKindIsNotDecodedWithTheReport)
{
    // A TIS-B surface report refused beside a fresh ADS-B airborne pair: the
    // stored pair must not be read with surface zone sizes.
    const Place p{51.4700, -0.4543};
    const uint64_t now = kT0 + 1000;
    givePosition(p, kT0 - 1000);
    store(false, false, p, kT0);
    store(true, false, p, kT0 + 500);
    positionUpdate(a, message(true, true, p, 7, FieldOrigin::Tisb), now);
    // The stored ADS-B halves stay in place and the position keeps an ADS-B origin within 2 m of
    // p. Reading the airborne pair with surface zone sizes would place it far away.
    EXPECT_EQ(a.evenCpr.valid.origin, FieldOrigin::Adsb);
    EXPECT_EQ(a.oddCpr.valid.origin, FieldOrigin::Adsb);
    EXPECT_LT(distanceTo(p), 2.0);
    EXPECT_EQ(a.position.valid.origin, FieldOrigin::Adsb);
}

TEST_F(CprPositionUpdate, AfterARejectedPairTheLastGoodPositionStillChecksTheNext)
{
    const Place p{52.2572, 3.9194};
    givePosition(p, kT0, 7);
    // lastGoodPosition is a separate copy, and it still holds the point when position is cleared.
    a.lastGoodPosition = a.position;
    // A pair 30 km away 1 s later is rejected and the position dropped ...
    const Place ghost = northOf(p, 30000);
    store(false, false, ghost, kT0 + 500);
    store(true, false, ghost, kT0 + 1000);
    positionUpdate(a, message(true, false, ghost), kT0 + 1000);
    ASSERT_EQ(a.position.valid.origin, FieldOrigin::None);

    struct Case {
        const char* what;
        Place at;
        uint64_t after;
        bool accepted;
    } cases[] = {
        // ... so a second pair as far off is checked against where the aircraft was,
        {"660 km off 2 s later", northOf(p, 660000), 2000, false},
        // one where it may have flown is taken,
        {"1 km on 2 s later", northOf(p, 1000), 2000, true},
        // and once the last good position would have expired, a pair stands on its own.
        {"660 km off 71 s later", northOf(p, 660000), 71000, true},
    };
    // Every case starts from the same state just after the rejection.
    const Aircraft rejected = a;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a = rejected;
        const uint64_t t = kT0 + c.after;
        store(false, false, c.at, t - 500);
        store(true, false, c.at, t);
        positionUpdate(a, message(true, false, c.at), t);
        EXPECT_EQ(a.position.valid.origin != FieldOrigin::None, c.accepted);
        // A pair that is accepted also moves lastGoodPosition to the new point.
        if (c.accepted) {
            EXPECT_LT(distanceTo(c.at), 5.0);
            EXPECT_EQ(a.lastGoodPosition.value.lat, a.position.value.lat);
        }
    }
}

TEST(CprTable, AMessageThatDecodesNoPositionPassesNoneOnAtTheSameInstant)
{
    ManualClock clock(kT0);
    AircraftTable table(&clock);
    const Place p{52.2572, 3.9194};
    // Sends the report through the table, so decoding happens as part of merging the message.
    auto report = [&](bool odd, bool surface, Place at) {
        ModesMessage m{};
        const RawCpr raw = cprEncode(at.lat, at.lon, odd, surface);
        m.address = 0x4840D6;
        m.origin = FieldOrigin::Adsb;
        m.hasCpr = 1;
        m.cprOdd = odd ? 1 : 0;
        m.cprKind = surface ? CprSurface : CprAirborne;
        m.cprLat = raw.lat;
        m.cprLon = raw.lon;
        m.cprNucp = 7;
        table.update(m);
    };
    report(false, false, p);
    report(true, false, p);
    Position got{};
    // Even and odd airborne halves in the same millisecond decode a position, which freshPosition
    // then reports.
    ASSERT_TRUE(table.freshPosition(0x4840D6, &got));
    EXPECT_NEAR(got.lat, p.lat, 1e-3);
    // A surface report in the same millisecond, far from anything it could
    // be decoded against: its line must not carry the airborne position.
    report(true, true, Place{-30.0, 150.0});
    // The surface report decodes nothing, so freshPosition is false even though the airborne
    // position carries the same millisecond.
    EXPECT_FALSE(table.freshPosition(0x4840D6, &got));
    // One millisecond later, an even airborne report at p gives a fresh position again.
    clock.advance(1);
    report(false, false, p);
    EXPECT_TRUE(table.freshPosition(0x4840D6, &got));
}
