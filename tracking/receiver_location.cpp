/*
 * Parses the receiver's position from text and measures distance and bearing between two
 * coordinates on a spherical Earth.
 */
#include "tracking/receiver_location.h"

#include "base/options.h"

#include <cmath>

namespace {
constexpr double kEarthRadiusM = 6371000.0;
constexpr double kPi = 3.14159265358979323846;
double radians(double deg) { return deg * kPi / 180.0; }
} // namespace

std::optional<ReceiverLocation> parseReceiverLocation(std::string_view text)
{
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    // Splits on the first comma only; everything after it is handed to the longitude parse.
    const std::optional<double> lat = parseNumber<double>(text.substr(0, comma), -90.0, 90.0);
    const std::optional<double> lon = parseNumber<double>(text.substr(comma + 1), -180.0, 180.0);
    if (!lat || !lon)
        return std::nullopt;
    ReceiverLocation location;
    location.lat = *lat;
    location.lon = *lon;
    return location;
}

double greatCircleDistanceM(double lat1, double lon1, double lat2, double lon2)
{
    // Haversine: stable for the short distances a receiver sees.
    const double dLat = radians(lat2 - lat1);
    const double dLon = radians(lon2 - lon1);
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Example: points one degree of latitude apart give a ≈ 7.615e-5 and about 111,195 m, the
    // metres per degree trail.cpp uses.
    return 2 * kEarthRadiusM * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

double initialBearingDeg(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = radians(lat1);
    const double p2 = radians(lat2);
    const double dLon = radians(lon2 - lon1);
    // y and x are the east and north components of the direction of travel at the first point.
    const double y = std::sin(dLon) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dLon);
    double deg = std::atan2(y, x) * 180.0 / kPi;
    // atan2 yields -180..180; a due-west bearing of -90 becomes 270.
    if (deg < 0)
        deg += 360.0;
    return deg;
}
