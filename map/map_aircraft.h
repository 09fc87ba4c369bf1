#pragma once
#include "map/overlay.h"

#include <vector>

struct Aircraft;

// The map's view of one aircraft of the table: the only place in the map code
// that reads the table's record.
MapAircraft mapAircraftFrom(const Aircraft& aircraft);
std::vector<MapAircraft> mapAircraftFrom(const std::vector<Aircraft>& aircraft);
