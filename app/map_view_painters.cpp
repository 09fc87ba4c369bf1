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
    if (!map)
        return;
    const MapPaintOptions options = mapPaintOptions(state);
    paintMap(painter, area, *map, options, &cache_);
    painter.save();
    painter.translate(area.topLeft());
    paintOverlay(painter, area.size(), *map, mapAircraftFrom(aircraft_()), options);
    painter.restore();
}

MapInfoPainter::MapInfoPainter(MapViewPainter::MapSource map) : map_(std::move(map)) {}

void MapInfoPainter::paint(QPainter& painter, const QRect& area, const DisplayState& state) const
{
    const CTrekbuddy* map = map_();
    if (!map)
        return;
    painter.save();
    painter.translate(area.topLeft());
    paintMapInfo(painter, *map, mapPaintOptions(state));
    painter.restore();
}
