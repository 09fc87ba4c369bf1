#include "app/map_view_painters.h"

#include "ui/display_state.h"
#include "map/map_aircraft.h"
#include "map/modern_overlay.h"
#include "tracking/descriptions.h"
#include "map/overlay.h"
#include "map/trekbuddy.h"

#include <QPainter>

MapPaintOptions mapPaintOptions(const DisplayState& state, const MapOverlayInputs& inputs)
{
    MapPaintOptions options;
    options.modern = inputs.modern;
    options.selected = inputs.selected;
    options.receiver = inputs.receiver;
    options.kilometres = inputs.kilometres;
    options.descriptionsInLabels = inputs.descriptionsInLabels;
    options.moving = inputs.moving;
    options.altitudeFilter = state.AltitudeFilter;
    options.labelPosition = state.LabelPosition;
    options.textFontName = state.TextFontName;
    options.textFontHeight = state.TextFontHeight;
    return options;
}

MapViewPainter::MapViewPainter(MapSource map, AircraftListPainter::AircraftSource aircraft, InputSource inputs)
    : map_(std::move(map)), aircraft_(std::move(aircraft)), inputs_(std::move(inputs))
{
}

void MapViewPainter::paint(QPainter& painter, const QRect& area, const DisplayState& state) const
{
    CTrekbuddy* map = map_();
    if (!map)
        return;
    const MapOverlayInputs inputs = inputs_ ? inputs_() : MapOverlayInputs{};
    const MapPaintOptions options = mapPaintOptions(state, inputs);
    map->TakePaintFindings(paintMap(painter, area, *map, options, &cache_));
    const MapProjection projection = map->projection(area.size());
    painter.save();
    painter.translate(area.topLeft());
    const std::vector<MapAircraft> aircraft = mapAircraftFrom(aircraft_(), inputs.descriptions.get());
    if (options.modern)
        paintModernOverlay(painter, projection, aircraft, options);
    else
        paintOverlay(painter, projection, aircraft, options);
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
    paintMapInfo(painter, *map, *shown_, mapPaintOptions(state));
    painter.restore();
}
