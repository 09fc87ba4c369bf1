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
// Which of the map's symbols an aircraft gets: by its emitter category
// where the replies gave one, else the unknown kind.
AircraftKind aircraftKindOf(const Aircraft& aircraft);
// The symbol kind of an ADS-B emitter category: set 0 to 3 for A to D
// (identification type codes 4 down to 1), code 0 to 7 within the set.
AircraftKind aircraftKindOfCategory(int set, int code);
