/*
 * Turns the tracking table's aircraft records into the map's MapAircraft values. Each field is
 * copied with its known flag, the emitter category picks a symbol kind, the position age is
 * measured against a clock, and a description index, when given, adds model and operator text. The
 * list form takes that clock from the newest message in the whole list, so every aircraft in one
 * call is aged against the same instant.
 */
#include "map/map_aircraft.h"

#include "tracking/aircraft.h"
#include "tracking/descriptions.h"

#include <algorithm>
#include <cstring>

AircraftKind aircraftKindOf(const Aircraft& a)
{
    return a.category.known() ? aircraftKindOfCategory(a.category.value.set, a.category.value.code)
                              : AircraftKind::Unknown;
}

AircraftKind aircraftKindOfCategory(int set, int code)
{
    // Set and code fold into one number so each case names one category: A5 is set 0, code 5,
    // giving 5; B1 is set 1, code 1, giving 9. Cases stay distinct only while code is below 8. Any
    // pair not listed, code 0 included, falls to Unknown.
    switch (set * 8 + code) {
    case 0 * 8 + 1: return AircraftKind::Light;      // A1 light, under 15 500 lb
    case 0 * 8 + 2:                                  // A2 small
    case 0 * 8 + 3:                                  // A3 large
    case 0 * 8 + 4:                                  // A4 high-vortex large
    case 0 * 8 + 6: return AircraftKind::Large;      // A6 high performance
    case 0 * 8 + 5: return AircraftKind::Heavy;      // A5 heavy, over 300 000 lb
    case 0 * 8 + 7: return AircraftKind::Rotorcraft; // A7
    case 1 * 8 + 1: return AircraftKind::Glider;     // B1 glider or sailplane
    case 1 * 8 + 2: return AircraftKind::Balloon;    // B2 lighter than air
    case 1 * 8 + 3:                                  // B3 parachutist
    case 1 * 8 + 4:                                  // B4 ultralight
    case 1 * 8 + 6: return AircraftKind::Light;      // B6 unmanned
    case 2 * 8 + 1:                                  // C1 surface emergency vehicle
    case 2 * 8 + 3: return AircraftKind::Ground;     // C3 surface service vehicle
    default: return AircraftKind::Unknown;
    }
}

QString descriptionText(const AircraftDescription& d)
{
    QStringList parts;
    if (!d.model.empty())
        parts << QString::fromStdString(d.model);
    if (!d.operatorName.empty())
        parts << QString::fromStdString(d.operatorName);
    // With only one of the two present there is no separator; with neither the text is empty.
    return parts.join(QStringLiteral(" \u00b7 "));
}

MapAircraft mapAircraftFrom(const Aircraft& a, uint64_t now, const DescriptionIndex* descriptions)
{
    MapAircraft m;
    m.address = a.address;
    // Copies at most one byte fewer than the callsign array holds, so its last byte is never
    // written; a shorter source copies only its own length.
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
    // Clamped at zero, so no unsigned wrap: a position stamped after `now`, or a `now` of 0 from
    // the default argument, gives an age of 0.
    m.positionAgeMs = now > a.position.valid.updatedAt ? now - a.position.valid.updatedAt : 0;
    m.trail = a.trail.points();
    m.verticalRateValid = a.verticalRate.known();
    m.verticalRate = a.verticalRate.value.rate;
    m.emergency = a.inEmergency();
    // Addresses with bit 0x1000000 set are never looked up. A missing index or an address not in
    // it leaves the description empty.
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
    // One clock for the whole list: the largest `seen` of any aircraft, or 0 for an empty list.
    const uint64_t now = newestMessage(aircraft);
    std::vector<MapAircraft> out;
    out.reserve(aircraft.size());
    for (const Aircraft& a : aircraft)
        out.push_back(mapAircraftFrom(a, now, descriptions));
    return out;
}

