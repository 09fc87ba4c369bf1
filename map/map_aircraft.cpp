#include "map/map_aircraft.h"

#include "tracking/aircraft.h"
#include "tracking/descriptions.h"

#include <algorithm>
#include <cstring>

AircraftKind aircraftKindOf(const Aircraft&) { return AircraftKind::Unknown; }

QString descriptionText(const AircraftDescription& d)
{
    QStringList parts;
    if (!d.model.empty())
        parts << QString::fromStdString(d.model);
    if (!d.operatorName.empty())
        parts << QString::fromStdString(d.operatorName);
    return parts.join(QStringLiteral(" \u00b7 "));
}

MapAircraft mapAircraftFrom(const Aircraft& a, uint64_t now, const DescriptionIndex* descriptions)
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
    m.kind = aircraftKindOf(a);
    m.positionAgeMs = now > a.position.valid.updatedAt ? now - a.position.valid.updatedAt : 0;
    m.trail = a.trail.points();
    if (descriptions && !(a.address & 0x1000000))
        if (const AircraftDescription* d = descriptions->find(a.address))
            m.description = descriptionText(*d);
    return m;
}

namespace {
uint64_t newestMessage(const std::vector<Aircraft>& aircraft)
{
    uint64_t now = 0;
    for (const Aircraft& a : aircraft)
        now = std::max(now, a.seen);
    return now;
}
} // namespace

std::vector<MapAircraft> mapAircraftFrom(const std::vector<Aircraft>& aircraft, const DescriptionIndex* descriptions)
{
    const uint64_t now = newestMessage(aircraft);
    std::vector<MapAircraft> out;
    out.reserve(aircraft.size());
    for (const Aircraft& a : aircraft)
        out.push_back(mapAircraftFrom(a, now, descriptions));
    return out;
}

