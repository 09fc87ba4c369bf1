#pragma once
#include "app/view_painters.h"
#include "map/map_paint.h"

#include <functional>
#include <memory>

class CTrekbuddy;

// The map's display values from the view's display state.
MapPaintOptions mapPaintOptions(const DisplayState& state);

// Mode Map: the tiles (or the pan view) and the aircraft over them. Unlike
// the other painters it reads tiles from disk, and it hands the map object
// what the tiles' paint found (a pan past the level, a level folder looked
// up again, the pan view's shown size) before the aircraft are drawn.
// Decoded tiles are kept between paints while their files are unchanged.
class MapViewPainter : public ViewPainter {
public:
    using MapSource = std::function<CTrekbuddy*()>;
    MapViewPainter(MapSource map, AircraftListPainter::AircraftSource aircraft);
    void paint(QPainter& painter, const QRect& area, const DisplayState& state) const override;
    // The bounds of the area the last paint showed (all 0 before the first).
    std::shared_ptr<const WindowBounds> shownBounds() const { return shown_; }
    // Drawn over the tiles and under the aircraft (history trails, the
    // coverage outline), in the map's window coordinates.
    using Underlay = std::function<void(QPainter& painter, const MapProjection& projection)>;
    void setUnderlay(Underlay underlay) { underlay_ = std::move(underlay); }

private:
    MapSource map_;
    AircraftListPainter::AircraftSource aircraft_;
    mutable MapTileCache cache_;
    Underlay underlay_;
    std::shared_ptr<WindowBounds> shown_ = std::make_shared<WindowBounds>();
};

// Mode MapInfo: the calibration and the bounds of the map view's last paint.
class MapInfoPainter : public ViewPainter {
public:
    MapInfoPainter(MapViewPainter::MapSource map, std::shared_ptr<const WindowBounds> shown);
    void paint(QPainter& painter, const QRect& area, const DisplayState& state) const override;

private:
    MapViewPainter::MapSource map_;
    std::shared_ptr<const WindowBounds> shown_;
};
