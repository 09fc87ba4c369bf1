/*
 * Paints the map mode and the map info mode from one map source. MapViewPainter draws the tiles,
 * hands their findings to the map, draws the underlay and aircraft, then stores the shown bounds
 * in a shared WindowBounds. MapInfoPainter reads that same object, so it shows the bounds of the
 * map view's last paint.
 */
#include "app/map_view_painters.h"

#include "ui/display_state.h"
#include "map/map_aircraft.h"
#include "map/overlay.h"
#include "map/trekbuddy.h"

#include <QPainter>

MapPaintOptions mapPaintOptions(const DisplayState& state)
{
    MapPaintOptions options;
    options.altitudeFilter = state.AltitudeFilter;
    options.labelPosition = state.LabelPosition;
    options.textFontName = state.TextFontName;
    options.textFontHeight = state.TextFontHeight;
    return options;
}

MapViewPainter::MapViewPainter(MapSource map, AircraftListPainter::AircraftSource aircraft)
    : map_(std::move(map)), aircraft_(std::move(aircraft))
{
}

void MapViewPainter::paint(QPainter& painter, const QRect& area, const DisplayState& state) const
{
    CTrekbuddy* map = map_();
    // With no map, nothing is drawn and the shown bounds stay as they were.
    if (!map)
        return;
    const MapPaintOptions options = mapPaintOptions(state);
    // The projection below is taken only after the map has these findings.
    map->TakePaintFindings(paintMap(painter, area, *map, options, &cache_));
    const MapProjection projection = map->projection(area.size());
    painter.save();
    // Underlay and aircraft are drawn relative to the area's corner; save and restore leave the
    // caller's painter unchanged.
    painter.translate(area.topLeft());
    if (underlay_)
        underlay_(painter, projection);
    paintOverlay(painter, projection, mapAircraftFrom(aircraft_()), options);
    painter.restore();
    *shown_ = projection.bounds();
}

MapInfoPainter::MapInfoPainter(MapViewPainter::MapSource map, std::shared_ptr<const WindowBounds> shown)
    : map_(std::move(map)), shown_(std::move(shown))
{
}

void MapInfoPainter::paint(QPainter& painter, const QRect& area, const DisplayState& state) const
{
    const CTrekbuddy* map = map_();
    if (!map)
        return;
    painter.save();
    painter.translate(area.topLeft());
    // These bounds are all zero until the map view has painted once.
    paintMapInfo(painter, *map, *shown_, mapPaintOptions(state));
    painter.restore();
}
