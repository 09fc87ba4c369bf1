// Compact Position Reporting: turns the raw even/odd position fractions of
// extended squitters into latitudes and longitudes, globally from an even/odd
// pair or locally from one report and a nearby earlier position.
#include "tracking/cpr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kCprScale = 131072.0; // 2^17
constexpr double kEarthRadius = 6371000.0;
constexpr double kPi = 3.14159265358979323846;

constexpr uint64_t kAirbornePairWindowMs = 10000;
constexpr uint64_t kSurfaceSlowPairWindowMs = 50000;
constexpr uint64_t kSurfacePairWindowMs = 25000;
constexpr int kSurfaceSlowKnots = 25;
constexpr uint64_t kRecentPositionMs = 50000;
constexpr double kLocalRangeMetres = 50000.0;

// Latitudes (degrees) at which the number of longitude zones drops by one,
// for 15 latitude zones per hemisphere: below kNLTransitions[0] there are 59
// zones, below kNLTransitions[i] there are 59 - i, above the last one 1.
// Derived from NL(lat) = floor(2π / acos(1 - (1 - cos(π/30)) / cos²(lat))).
constexpr double kNLTransitions[58] = {
    10.47047130, 14.82817437, 18.18626357, 21.02939493, 23.54504487, 25.82924707,
    27.93898710, 29.91135686, 31.77209708, 33.53993436, 35.22899598, 36.85025108,
    38.41241892, 39.92256684, 41.38651832, 42.80914012, 44.19454951, 45.54626723,
    46.86733252, 48.16039128, 49.42776439, 50.67150166, 51.89342469, 53.09516153,
    54.27817472, 55.44378444, 56.59318756, 57.72747354, 58.84763776, 59.95459277,
    61.04917774, 62.13216659, 63.20427479, 64.26616523, 65.31845310, 66.36171008,
    67.39646774, 68.42322022, 69.44242631, 70.45451075, 71.45986473, 72.45884545,
    73.45177442, 74.43893416, 75.42056257, 76.39684391, 77.36789461, 78.33374083,
    79.29428225, 80.24923213, 81.19801349, 82.13956981, 83.07199445, 83.99173563,
    84.89166191, 85.75541621, 86.53536998, 87.00000000,
};

// a mod b in 0..b-1.
int modInt(int a, int b)
{
    int r = a % b;
    return r < 0 ? r + b : r;
}

// Floating-point remainder of a by b, made non-negative.
double modReal(double a, double b)
{
    double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

double toRadians(double degrees)
{
    return degrees * kPi / 180.0;
}

bool present(const FieldValidity& v)
{
    return v.origin != FieldOrigin::None;
}

uint64_t timeBetween(uint64_t a, uint64_t b)
{
    return a > b ? a - b : b - a;
}

// What a new position is checked against: the aircraft's position, or
// after one was rejected the last accepted one while it would still be valid.
const Tracked<Position>* plausibilityReference(const Aircraft& a, uint64_t now)
{
    if (present(a.position.valid))
        return &a.position;
    if (present(a.lastGoodPosition.valid) && now < a.lastGoodPosition.valid.expiresAt)
        return &a.lastGoodPosition;
    return nullptr;
}

// A decoded position of the aircraft that is good enough as a reference.
bool hasRecentPosition(const Aircraft& a, uint64_t now)
{
    if (!present(a.position.valid))
        return false;
    return a.position.valid.updatedAt >= now || now - a.position.valid.updatedAt <= kRecentPositionMs;
}

// Both latitudes of a pair must lie in the same longitude-zone band; the
// longitude then follows from the newer report's fraction. `zoneDegrees` is
// 360 airborne and 90 on the surface.
void decodePairLongitude(double rlat0, double rlat1, int evenLon, int oddLon, bool oddIsNewer,
                         double zoneDegrees, double* lat, double* lon)
{
    int nl;
    int ni;
    double fraction;
    if (oddIsNewer) {
        nl = cprNL(rlat1);
        ni = std::max(nl - 1, 1);
        *lat = rlat1;
        fraction = oddLon;
    } else {
        nl = cprNL(rlat0);
        ni = std::max(nl, 1);
        *lat = rlat0;
        fraction = evenLon;
    }
    int m = static_cast<int>(
        std::floor((static_cast<double>(evenLon) * (nl - 1) - static_cast<double>(oddLon) * nl) / kCprScale + 0.5));
    *lon = (zoneDegrees / ni) * (modInt(m, ni) + fraction / kCprScale);
}

double normaliseLongitude(double lon)
{
    return lon - std::floor((lon + 180.0) / 360.0) * 360.0;
}

// Global decode from the aircraft's stored even/odd pair.
CprResult globalDecode(const Aircraft& a, const ModesMessage& mm, uint64_t now, double* lat, double* lon,
                       int* nucp)
{
    bool oddIsNewer = mm.cprOdd;
    bool surface = mm.cprKind == CprSurface;
    *nucp = std::min(a.evenCpr.value.nucp, a.oddCpr.value.nucp);

    CprResult result;
    if (surface) {
        if (!hasRecentPosition(a, now))
            return CprResult::NoPosition;
        *nucp = std::min(*nucp, a.position.value.nucp);
        result = cprDecodeSurfaceGlobal(a.position.value.lat, a.position.value.lon, a.evenCpr.value.lat, a.evenCpr.value.lon, a.oddCpr.value.lat,
                                        a.oddCpr.value.lon, oddIsNewer, lat, lon);
    } else {
        result = cprDecodeAirborneGlobal(a.evenCpr.value.lat, a.evenCpr.value.lon, a.oddCpr.value.lat, a.oddCpr.value.lon,
                                         oddIsNewer, lat, lon);
    }
    if (result != CprResult::Decoded)
        return result;

    const Tracked<Position>* reference = plausibilityReference(a, now);
    if (reference && reference->value.nucp >= *nucp && !positionSpeedCheck(a, surface, *lat, *lon, now))
        return CprResult::WrongPair;
    return CprResult::Decoded;
}

// Local decode of the message alone against the aircraft's recent position.
CprResult localDecode(const Aircraft& a, const ModesMessage& mm, uint64_t now, double* lat, double* lon,
                      int* nucp)
{
    bool odd = mm.cprOdd;
    bool surface = mm.cprKind == CprSurface;
    *nucp = mm.cprNucp;

    if (!hasRecentPosition(a, now))
        return CprResult::NoPosition;
    *nucp = std::min(*nucp, a.position.value.nucp);

    if (cprDecodeRelative(a.position.value.lat, a.position.value.lon, mm.cprLat, mm.cprLon, odd, surface, lat, lon)
        != CprResult::Decoded)
        return CprResult::NoPosition;
    if (greatCircleDistance(a.position.value.lat, a.position.value.lon, *lat, *lon) > kLocalRangeMetres)
        return CprResult::NoPosition;
    const Tracked<Position>* reference = plausibilityReference(a, now);
    if (reference && reference->value.nucp >= *nucp && !positionSpeedCheck(a, surface, *lat, *lon, now))
        return CprResult::NoPosition;
    return CprResult::Decoded;
}

} // namespace

int cprNL(double lat)
{
    double a = std::fabs(lat);
    for (int i = 0; i < 58; ++i) {
        if (a < kNLTransitions[i])
            return 59 - i;
    }
    return 1;
}

CprResult cprDecodeAirborneGlobal(int evenLat, int evenLon, int oddLat, int oddLon, bool oddIsNewer,
                                  double* outLat, double* outLon)
{
    int j = static_cast<int>(std::floor((59.0 * evenLat - 60.0 * oddLat) / kCprScale + 0.5));
    double rlat0 = (360.0 / 60) * (modInt(j, 60) + evenLat / kCprScale);
    double rlat1 = (360.0 / 59) * (modInt(j, 59) + oddLat / kCprScale);
    if (rlat0 >= 270)
        rlat0 -= 360;
    if (rlat1 >= 270)
        rlat1 -= 360;

    if (rlat0 < -90 || rlat0 > 90 || rlat1 < -90 || rlat1 > 90)
        return CprResult::WrongPair;
    if (cprNL(rlat0) != cprNL(rlat1))
        return CprResult::NoPosition;

    double lat;
    double lon;
    decodePairLongitude(rlat0, rlat1, evenLon, oddLon, oddIsNewer, 360.0, &lat, &lon);
    *outLat = lat;
    *outLon = normaliseLongitude(lon);
    return CprResult::Decoded;
}

CprResult cprDecodeSurfaceGlobal(double refLat, double refLon, int evenLat, int evenLon, int oddLat,
                                 int oddLon, bool oddIsNewer, double* outLat, double* outLon)
{
    int j = static_cast<int>(std::floor((59.0 * evenLat - 60.0 * oddLat) / kCprScale + 0.5));
    double rlat0 = (90.0 / 60) * (modInt(j, 60) + evenLat / kCprScale);
    double rlat1 = (90.0 / 59) * (modInt(j, 59) + oddLat / kCprScale);

    // The surface encoding covers one quadrant; the reference picks the
    // hemisphere.
    for (double* rlat : {&rlat0, &rlat1}) {
        if (*rlat == 0) {
            if (refLat < -45)
                *rlat = -90;
            else if (refLat > 45)
                *rlat = 90;
        } else if (*rlat - refLat > 45) {
            *rlat -= 90;
        }
    }

    if (rlat0 < -90 || rlat0 > 90 || rlat1 < -90 || rlat1 > 90)
        return CprResult::WrongPair;
    if (cprNL(rlat0) != cprNL(rlat1))
        return CprResult::NoPosition;

    double lat;
    double r;
    decodePairLongitude(rlat0, rlat1, evenLon, oddLon, oddIsNewer, 90.0, &lat, &r);
    // Of the four longitudes 90 degrees apart take the one nearest the reference.
    double lon = r + std::floor((refLon - r + 45) / 90) * 90;
    *outLat = lat;
    *outLon = normaliseLongitude(lon);
    return CprResult::Decoded;
}

CprResult cprDecodeRelative(double refLat, double refLon, int rawLat, int rawLon, bool odd, bool surface,
                            double* outLat, double* outLon)
{
    double fl = rawLat / kCprScale;
    double fo = rawLon / kCprScale;
    double range = surface ? 90.0 : 360.0;

    double dlat = range / (odd ? 59 : 60);
    int j = static_cast<int>(std::floor(refLat / dlat)
                             + std::floor(0.5 + modReal(refLat, dlat) / dlat - fl));
    double rlat = dlat * (j + fl);
    if (rlat >= 270)
        rlat -= 360;
    if (rlat < -90 || rlat > 90 || std::fabs(rlat - refLat) > dlat / 2)
        return CprResult::NoPosition;

    int nl = cprNL(rlat);
    double dlon = range / std::max(odd ? nl - 1 : nl, 1);
    int m = static_cast<int>(std::floor(refLon / dlon)
                             + std::floor(0.5 + modReal(refLon, dlon) / dlon - fo));
    double rlon = dlon * (m + fo);
    // Compare with the reference before wrapping: near the antimeridian the
    // nearest zone can lie just past ±180 degrees.
    if (std::fabs(rlon - refLon) > dlon / 2)
        return CprResult::NoPosition;
    if (rlon > 180)
        rlon -= 360;
    else if (rlon < -180)
        rlon += 360;

    *outLat = rlat;
    *outLon = rlon;
    return CprResult::Decoded;
}

double greatCircleDistance(double lat0, double lon0, double lat1, double lon1)
{
    lat0 = toRadians(lat0);
    lon0 = toRadians(lon0);
    lat1 = toRadians(lat1);
    lon1 = toRadians(lon1);
    double dlat = std::fabs(lat1 - lat0);
    double dlon = std::fabs(lon1 - lon0);

    if (dlat < 0.001 && dlon < 0.001) {
        // Haversine keeps its precision over short distances.
        double sinLat = std::sin(dlat / 2);
        double sinLon = std::sin(dlon / 2);
        double a = sinLat * sinLat + std::cos(lat0) * std::cos(lat1) * sinLon * sinLon;
        return 2 * kEarthRadius * std::atan2(std::sqrt(a), std::sqrt(1 - a));
    }
    // Rounding can push the cosine just past ±1 (near the poles, or for
    // antipodes); acos would then give NaN and every comparison would fail.
    double c = std::sin(lat0) * std::sin(lat1) + std::cos(lat0) * std::cos(lat1) * std::cos(dlon);
    return kEarthRadius * std::acos(std::clamp(c, -1.0, 1.0));
}

bool positionSpeedCheck(const Aircraft& a, bool surface, double lat, double lon, uint64_t now)
{
    const Tracked<Position>* reference = plausibilityReference(a, now);
    if (!reference)
        return true;

    uint64_t elapsed = reference->valid.updatedAt < now ? now - reference->valid.updatedAt : 0;

    int speed;
    if (present(a.speed.valid))
        speed = a.speed.value;
    else if (present(a.speedIas.valid))
        speed = a.speedIas.value * 4 / 3;
    else if (present(a.speedTas.valid))
        speed = a.speedTas.value * 4 / 3;
    else
        speed = surface ? 100 : 600;

    // Leave room for acceleration and for reports that lag each other.
    speed = speed * 4 / 3;

    double base;
    if (surface) {
        speed = std::clamp(speed, 20, 150);
        base = 100.0;
    } else {
        speed = std::max(speed, 200);
        base = 500.0;
    }

    double allowed = base + speed * 1852.0 / 3600.0 * (static_cast<double>(elapsed) + 1000.0) / 1000.0;
    return allowed >= greatCircleDistance(reference->value.lat, reference->value.lon, lat, lon);
}

void validityCombine(FieldValidity& target, const FieldValidity& first, const FieldValidity& second)
{
    if (!present(first)) {
        target = second;
        return;
    }
    if (!present(second)) {
        target = first;
        return;
    }
    target.origin = std::min(first.origin, second.origin);
    target.updatedAt = std::max(first.updatedAt, second.updatedAt);
    target.staleAt = std::min(first.staleAt, second.staleAt);
    target.expiresAt = std::min(first.expiresAt, second.expiresAt);
}

void positionUpdate(Aircraft& a, const ModesMessage& mm, uint64_t now)
{
    bool surface = mm.cprKind == CprSurface;
    uint64_t window;
    if (!surface)
        window = kAirbornePairWindowMs;
    else if (mm.hasSpeed && mm.speed <= kSurfaceSlowKnots)
        window = kSurfaceSlowPairWindowMs;
    else
        window = kSurfacePairWindowMs;

    double lat = 0;
    double lon = 0;
    int nucp = 0;
    CprResult result = CprResult::NoPosition;

    // The stored pair must be of the message's own kind: a message refused by
    // the validity rules leaves an older pair of the other kind in place, and
    // decoding that with this message's zone sizes gives a wrong position.
    if (present(a.oddCpr.valid) && present(a.evenCpr.valid)
        && a.oddCpr.valid.origin == a.evenCpr.valid.origin && a.oddCpr.value.kind == a.evenCpr.value.kind
        && a.oddCpr.value.kind == mm.cprKind
        && timeBetween(a.oddCpr.valid.updatedAt, a.evenCpr.valid.updatedAt) <= window) {
        result = globalDecode(a, mm, now, &lat, &lon, &nucp);
        if (result == CprResult::WrongPair) {
            // A wrong solution throws out the pair and the position it was
            // checked against; a fresh pair must arrive first.
            a.position.valid.origin = FieldOrigin::None;
            a.evenCpr.valid.origin = FieldOrigin::None;
            a.oddCpr.valid.origin = FieldOrigin::None;
            return;
        }
        if (result == CprResult::Decoded)
            validityCombine(a.position.valid, a.evenCpr.valid, a.oddCpr.valid);
    }

    if (result != CprResult::Decoded) {
        if (localDecode(a, mm, now, &lat, &lon, &nucp) != CprResult::Decoded)
            return;
        a.position.valid = mm.cprOdd ? a.oddCpr.valid : a.evenCpr.valid;
    }

    a.position.value.lat = lat;
    a.position.value.lon = lon;
    a.position.value.nucp = nucp;
    a.lastGoodPosition = a.position;
    a.positionMessage = a.messages;
}
