#include "map/map_aircraft.h"

#include "tracking/aircraft.h"

#include <algorithm>
#include <cstring>

MapAircraft mapAircraftFrom(const Aircraft& a)
{
    MapAircraft m;
    m.address = a.address;
    std::memcpy(m.callsign.data(), a.callsign.value.data(), std::min(a.callsign.value.size(), m.callsign.size() - 1));
    m.altitudeValid = a.altitude.known();
    m.altitude = a.altitude.value;
    m.speedValid = a.speed.known();
    m.speed = a.speed.value;
    m.headingValid = a.heading.known();
    m.heading = a.heading.value;
    m.squawkValid = a.squawk.known();
    m.squawk = a.squawk.value;
    m.positionValid = a.position.known();
    m.lat = a.position.value.lat;
    m.lon = a.position.value.lon;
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
