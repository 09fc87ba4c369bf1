#pragma once
#include "map/overlay.h"

#include <vector>

struct Aircraft;

// The map's view of one aircraft of the table: the only place in the map code
// that reads the table's record.
class DescriptionIndex;

// `now` (table clock) ages the position; the descriptions, when given, fill
// the description.
MapAircraft mapAircraftFrom(const Aircraft& aircraft, uint64_t now = 0, const DescriptionIndex* descriptions = nullptr);
// Ages count from the newest message in the list (the table's own clock,
// whichever clock that is).
std::vector<MapAircraft> mapAircraftFrom(const std::vector<Aircraft>& aircraft,
                                         const DescriptionIndex* descriptions = nullptr);
// The text of a description: model and operator.
QString descriptionText(const struct AircraftDescription& description);
// Which of the map's symbols an aircraft gets. The emitter category, once
// decoded into the record, goes here.
AircraftKind aircraftKindOf(const Aircraft& aircraft);
