#pragma once
#include "map/overlay.h"

#include <QPoint>

#include <optional>
#include <vector>

// The aircraft drawn under a point of the view: the one whose symbol (the
// modern style) or icon and position dot (the classic one) is nearest the
// point and within reach of it; none elsewhere. Aircraft the map does not
// draw (no position, filtered, outside the window) are never hit.
std::optional<uint32_t> aircraftUnder(const MapProjection& projection, const std::vector<MapAircraft>& aircraft,
                                      QPoint viewPoint, const MapPaintOptions& options);
