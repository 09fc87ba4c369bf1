#include "support/map_test_support.h"

#include "map/viewport.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

MapViewport at(int x, int y, int tileSize = 256)
{
    MapViewport view;
    view.Zoom = 12;
    view.PanX = x;
    view.PanY = y;
    view.TileWidth = view.TileHeight = tileSize;
    return view;
}

QPoint panOf(const MapViewport& view) { return {view.PanX, view.PanY}; }

// The ends of the pan that the keys and the view's own tests do not reach.
TEST(Viewport, StepsStopAtTheEndsOfThePan)
{
    const struct {
        const char* what;
        MapViewport moved;
        QPoint pan;
    } cases[] = {
        {"back from the first tile", at(0, 0).pannedBy(-1, -1), {0, 0}},
        {"a pan below the first tile is not moved back", at(-2, 0).pannedBy(-1, 0), {-2, 0}},
        {"back by more than the pan", at(2, 1).pannedBy(-5, -5), {0, 0}},
        {"on from the largest pan", at(INT_MAX, INT_MAX - 1).pannedBy(1, 1), {INT_MAX, INT_MAX}},
        {"a page past the last row", at(3, 10).pagedBy(4, 12), {3, 9}},
        {"a page onto the last row", at(3, 8).pagedBy(4, 12), {3, 12}},
        {"a page back past the first row", at(-1, 1).pagedBy(-4, 12), {0, 0}},
        {"a page on from the largest pan", at(0, INT_MAX - 1).pagedBy(4, 5), {0, 2}},
        {"clamped at the last column", at(20, 11).clampedToLevel({20, 12}), {17, 11}},
        {"clamped on a level narrower than three tiles", at(5, 5).clampedToLevel({2, 1}), {0, 0}},
        {"inside the level stays", at(19, 11).clampedToLevel({20, 12}), {19, 11}},
        {"centred in an empty level", at(4, 4).centredIn({0, 0}), {0, 0}},
        {"a drag without a tile size", at(4, 4, 0).draggedBy(-900, 900), {4, 4}},
        {"a drag back past the first tile", at(1, 1).draggedBy(-900, -900), {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panOf(c.moved), c.pan) << c.what;
}

TEST(Viewport, ZoomStepsAndThePanCarriedAcross)
{
    MapViewport top = at(0, 0);
    top.Zoom = 0;
    EXPECT_FALSE(top.zoomStepped(-1).has_value());
    EXPECT_EQ(top.zoomStepped(1)->Zoom, 1);
    MapViewport deepest = at(0, 0);
    deepest.Zoom = INT_MAX;
    EXPECT_EQ(deepest.zoomStepped(1)->Zoom, INT_MAX);
    EXPECT_EQ(deepest.zoomStepped(-1)->Zoom, INT_MAX - 1);

    // Half way across and down a level of 20 x 12 is half way across and
    // down the next one of 40 x 24, whatever the spans.
    const PanBeforeZoom before{10, 6, 20, 12};
    for (const float span : {0.703125f, 1.0f, 33.3f})
        EXPECT_EQ(panOf(at(0, 0).carriedAcrossZoom(before, {40, 24}, span, span / 2)), QPoint(20, 12)) << span;
    // A calibration without a span across gives the first column.
    EXPECT_EQ(panOf(at(0, 0).carriedAcrossZoom(before, {40, 24}, 0, 0.5f)).x(), 0);
}

// From a pixel to its position and back, in both hemispheres and on both
// sides of Greenwich, through a level as the map opens it.
TEST(Viewport, PixelToPositionAndBack)
{
    TempAtlas atlas;
    for (const TestPlace& place : testPlaces()) {
        SCOPED_TRACE(place.name);
        CreatorLevel plan = levelAt(place, 10, 6, 5);
        const QString placeAtlas = atlas.path() + QLatin1Char('/') + QString::fromLatin1(place.name);
        atlas.setFolder(placeAtlas);
        makeLevel(placeAtlas, QStringLiteral("osm10"), plan);
        atlas.setZoom(10);
        auto map = makeMap();
        map->EnterMapView();
        panTo(*map, 1, 1);
        const MapProjection projection = map->projection({1024, 768});
        const WindowBounds& b = projection.bounds();
        for (int y = 0; y < 768; y += 37) {
            for (int x = 0; x < 1024; x += 41) {
                const MapPosition position = projection.toPosition({x, y});
                if (!(position.lat > b.BottomLatitude && position.lon < b.RightLongitude))
                    continue; // past the level's last row or column
                EXPECT_LT(position.lat, b.TopLatitude);
                EXPECT_GT(position.lon, b.LeftLongitude);
                EXPECT_EQ(projection.toWindow(position.lat, position.lon), QPoint(x, y)) << x << "," << y;
            }
        }
        // The top-left pixel's position lies within that pixel of the corner.
        const MapPosition corner = projection.toPosition({0, 0});
        EXPECT_NEAR(corner.lon, b.LeftLongitude, map->geometry().DegreesLonPerTile / 256);
        EXPECT_NEAR(corner.lat, b.TopLatitude, map->geometry().DegreesLatPerTile / 256);
    }
}

} // namespace
