#pragma once
#include <optional>
#include <string>
#include <string_view>

// Where the receiver's antenna is: the map marks it and draws range rings,
// and distances and bearings to aircraft are counted from it.
struct ReceiverLocation {
    double lat = 0; // degrees, -90..90
    double lon = 0; // degrees, -180..180
    std::string name;
};

// "LAT,LON" in decimal degrees (latitude -90..90, longitude -180..180);
// nothing when either is missing, not a number or out of range.
std::optional<ReceiverLocation> parseReceiverLocation(std::string_view text);

// Great-circle distance in metres between two points (spherical Earth of
// radius 6371 km; well inside the receiver's range accuracy).
double greatCircleDistanceM(double lat1, double lon1, double lat2, double lon2);

// Initial bearing from the first point to the second, degrees 0..360
// clockwise from true north.
double initialBearingDeg(double lat1, double lon1, double lat2, double lon2);

inline constexpr double kMetresPerNauticalMile = 1852.0;
