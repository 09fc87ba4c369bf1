#include "map/map_aircraft.h"

#include "tracking/aircraft.h"

#include <algorithm>
#include <cstring>

namespace {
bool present(const FieldValidity& v) { return v.origin != FieldOrigin::None; }
} // namespace

MapAircraft mapAircraftFrom(const Aircraft& a)
{
    MapAircraft m;
    m.address = a.address;
    std::memcpy(m.callsign.data(), a.callsign, std::min(sizeof a.callsign, m.callsign.size() - 1));
    m.altitudeValid = present(a.altitudeValid);
    m.altitude = a.altitude;
    m.speedValid = present(a.speedValid);
    m.speed = a.speed;
    m.headingValid = present(a.headingValid);
    m.heading = a.heading;
    m.squawkValid = present(a.squawkValid);
    m.squawk = a.squawk;
    m.positionValid = present(a.positionValid);
    m.lat = a.lat;
    m.lon = a.lon;
    return m;
}

std::vector<MapAircraft> mapAircraftFrom(const std::vector<Aircraft>& aircraft)
{
    std::vector<MapAircraft> out;
    out.reserve(aircraft.size());
    for (const Aircraft& a : aircraft)
        out.push_back(mapAircraftFrom(a));
    return out;
}
