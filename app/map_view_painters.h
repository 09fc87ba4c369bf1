#pragma once
#include "app/view_painters.h"
#include "map/map_paint.h"

#include <functional>

class CTrekbuddy;

// The map's display values from the view's display state.
MapPaintOptions mapPaintOptions(const DisplayState& state);

// Mode Map: the tiles (or the pan view) and the aircraft over them. Unlike
// the other painters it reads tiles from disk and writes to the map object
// what its paint has always written there (a pan past the level corrected,
// the pan view's shown size, the bounds of the shown area). Decoded tiles
// are kept between paints while their files are unchanged.
class MapViewPainter : public ViewPainter {
public:
    using MapSource = std::function<CTrekbuddy*()>;
    MapViewPainter(MapSource map, AircraftListPainter::AircraftSource aircraft);
    void paint(QPainter& painter, const QRect& area, const DisplayState& state) const override;

private:
    MapSource map_;
    AircraftListPainter::AircraftSource aircraft_;
    mutable MapTileCache cache_;
};

// Mode MapInfo: the calibration and the bounds of the last map paint.
class MapInfoPainter : public ViewPainter {
public:
    explicit MapInfoPainter(MapViewPainter::MapSource map);
    void paint(QPainter& painter, const QRect& area, const DisplayState& state) const override;

private:
    MapViewPainter::MapSource map_;
};
