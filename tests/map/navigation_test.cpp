/*
 * Drives keyboard, mouse-strip, right-drag, pan-view, wheel and zoom-dialog input through a
 * Trekbuddy map and checks the resulting pan cell, zoom, stored atlas zoom and geometry staleness.
 * Each test builds one or more tile levels in a temporary atlas with level(), then open() selects
 * a zoom and enters the map view; paint() matters only where a result is settled while painting,
 * since pan limits are applied there and not on the key press. Input helpers take the viewport
 * width or size explicitly, so no window is needed.
 */
#include "support/map_test_support.h"

#include "map/map_paint.h"
#include "map/navigation.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct NavigationFixture : ::testing::Test {
    TempAtlas atlas;
    std::unique_ptr<CTrekbuddy> map;
    QString title;

    // Builds a level folder named osm plus the zoom padded to two digits, so zoom 9 gives osm09
    // and zoom 12 gives osm12; tiles default to 16 pixels.
    void level(int zoom, int columns, int rows, int tileSize = 16)
    {
        CreatorLevel plan;
        plan.zoom = static_cast<uint32_t>(zoom);
        plan.columns = columns;
        plan.rows = rows;
        plan.tileSize = tileSize;
        makeLevel(atlas.path(), QStringLiteral("osm%1").arg(zoom, 2, 10, QLatin1Char('0')), plan);
    }

    // The zoom must be stored in the atlas before makeMap, which picks its level from that stored
    // zoom; the title pointer lets tests read the window title the map writes.
    void open(int zoom)
    {
        atlas.setZoom(zoom);
        map = makeMap(nullptr, &title);
        map->EnterMapView();
    }

    // Paints once into an 800 x 600 image and hands the paint findings back to the map, which is
    // where an out-of-range pan is pulled back in.
    void paint()
    {
        QImage image(800, 600, QImage::Format_RGB32);
        QPainter p(&image);
        map->TakePaintFindings(paintMap(p, image.rect(), *map, MapPaintOptions{}));
    }
};

TEST_F(NavigationFixture, KeysMoveThePan)
{
    level(12, 20, 12);
    open(12);
    using namespace VirtualKey;
    // On a 20 x 12 level End lands on columns minus 3 and rows minus 3, giving 17 and 9; Insert
    // returns to the origin.
    EXPECT_TRUE(mapKeyPress(*map, Home, 600).repaint);
    EXPECT_EQ(map->PanX(), 9);
    EXPECT_EQ(map->PanY(), 5);
    mapKeyPress(*map, End, 600);
    EXPECT_EQ(map->PanX(), 17);
    EXPECT_EQ(map->PanY(), 9);
    mapKeyPress(*map, Insert, 600);
    EXPECT_EQ(map->PanX(), 0);
    EXPECT_EQ(map->PanY(), 0);

    // Left at the edge stays there and still updates the geometry (the
    // strip's arrow back to the edge left that of the column after it).
    mapKeyPress(*map, Right, 600);
    // A click at x 290 hits the strip's pan-left arrow, already at column 0, so the pan stays put
    // while the geometry is left as for the column after it.
    mapLeftClick(*map, QPoint(290, 10), QSize(800, 600), true, {});
    const float stale = map->geometry().ViewLeftLon;
    mapKeyPress(*map, Left, 600);
    EXPECT_EQ(map->PanX(), 0);
    EXPECT_NE(map->geometry().ViewLeftLon, stale);

    // Key presses do not clamp: thirty Right presses reach column 30, and only the paint pulls the
    // pan back to the End limit of 17.
    for (int k = 0; k < 30; ++k)
        mapKeyPress(*map, Right, 600);
    EXPECT_EQ(map->PanX(), 30);
    paint();
    EXPECT_EQ(map->PanX(), 17);

    mapKeyPress(*map, Down, 600);
    EXPECT_EQ(map->PanY(), 1);
    mapKeyPress(*map, Up, 600);
    mapKeyPress(*map, Up, 600);
    EXPECT_EQ(map->PanY(), 0);

    // Key code 65 has no binding, so the press is reported as not handled.
    EXPECT_FALSE(mapKeyPress(*map, 65, 600).handled);
    map->OpenPanView();
    mapKeyPress(*map, Escape, 600);
    EXPECT_FALSE(map->PanViewActive());
}

TEST_F(NavigationFixture, PageKeysAndNarrowLevels)
{
    level(12, 2, 40, 256);
    open(12);
    // Geometry starts fresh here so that PageDown visibly marks it stale again.
    map->RefreshStaleGeometry();
    ASSERT_FALSE(map->GeometryStale());
    // With 256-pixel tiles and a height of 600, one page moves two rows; two PageUp presses from
    // row 2 stop at row 0 rather than going negative.
    mapKeyPress(*map, VirtualKey::PageDown, 600);
    EXPECT_EQ(map->PanY(), 2);
    EXPECT_TRUE(map->GeometryStale());
    mapKeyPress(*map, VirtualKey::PageUp, 600);
    mapKeyPress(*map, VirtualKey::PageUp, 600);
    EXPECT_EQ(map->PanY(), 0);
    mapKeyPress(*map, VirtualKey::End, 600);
    EXPECT_EQ(map->PanX(), 0); // 2 columns: 2 - 3 is raised to 0
    EXPECT_EQ(map->PanY(), 37);
}

TEST_F(NavigationFixture, RightDragMovesByWholeTiles)
{
    level(12, 20, 12, 256);
    open(12);
    // Drags move the pan by whole tiles, and the table shows the rounding is not symmetric: 300
    // pixels left moves one column, 300 right moves none and 400 right moves one.
    const struct {
        int dx;
        int panX;
    } cases[] = {{-300, 1}, {300, 0}, {400, -1}};
    for (const auto& c : cases) {
        panTo(*map, 5, 0);
        // Moving the mouse left drags the map left: the pan moves right.
        mapRightDrag(*map, QPoint(500, 300), QPoint(500 + c.dx, 300));
        EXPECT_EQ(map->PanX(), 5 + c.panX) << c.dx;
        EXPECT_EQ(map->PanY(), 0);
    }
    // Dragging right from column 0 cannot move the pan below zero.
    panTo(*map, 0, 0);
    mapRightDrag(*map, QPoint(100, 100), QPoint(900, 100));
    EXPECT_EQ(map->PanX(), 0);
}

TEST_F(NavigationFixture, StripClickAreas)
{
    // The pixel cases probe both sides of each strip boundary, for example 126 is empty and 127 is
    // zoom-in, 159 is empty and 160 is zoom-out.
    const struct {
        int x;
        StripAction action;
    } cases[] = {{126, StripAction::None},       {127, StripAction::ZoomIn},   {158, StripAction::None},
                 {159, StripAction::None},       {160, StripAction::ZoomOut},  {200, StripAction::None},
                 {300, StripAction::PanLeft},    {310, StripAction::None},     {320, StripAction::PanUp},
                 {350, StripAction::PanDown},    {400, StripAction::PanRight}, {250, StripAction::PanView},
                 {40, StripAction::ZoomDialog},  {1, StripAction::None},       {78, StripAction::None}};
    for (const auto& c : cases)
        EXPECT_EQ(stripActionAt(c.x), c.action) << c.x;

    level(12, 20, 12);
    open(12);
    auto click = [&](int x, int y) { return mapLeftClick(*map, QPoint(x, y), QSize(800, 600), true, {}); };
    map->RefreshStaleGeometry();
    ASSERT_FALSE(map->GeometryStale());
    // x 390 falls in the pan-right area and x 360 in pan-down; each strip pan marks the geometry
    // stale.
    EXPECT_TRUE(click(390, 10).repaint);
    EXPECT_EQ(map->PanX(), 1);
    EXPECT_TRUE(map->GeometryStale());
    click(360, 10);
    EXPECT_EQ(map->PanY(), 1);
    // Two pan-left clicks from column 1 end at column 0, the second being absorbed at the edge.
    click(290, 10);
    click(290, 10);
    EXPECT_EQ(map->PanX(), 0);
    click(250, 10);
    EXPECT_TRUE(map->PanViewActive());
    // A covered view ignores the click.
    EXPECT_FALSE(mapLeftClick(*map, QPoint(390, 10), QSize(800, 600), false, {}).handled);
    EXPECT_EQ(map->PanX(), 0);
}

TEST_F(NavigationFixture, PanViewClickPicksTheTile)
{
    level(12, 20, 12);
    open(12);
    // The pan view showed a 1600 x 960 pan image at half its size.
    MapPaintFindings shown;
    // 1600 x 960 shown as 800 x 480 halves every distance, so x 400 is the middle of the 20
    // columns, column 10.
    shown.panImage = PanImageFit{1600, 960, 800, 480};
    map->OpenPanView();
    map->TakePaintFindings(shown);
    mapLeftClick(*map, QPoint(400, 272), QSize(800, 600), true, {});
    EXPECT_FALSE(map->PanViewActive());
    EXPECT_EQ(map->PanX(), 10);
    EXPECT_EQ(map->PanY(), 6);
    // Picking a tile from the pan view closes it and leaves the geometry fresh.
    EXPECT_FALSE(map->GeometryStale());
    // Without the pan view a click below the strip only repaints.
    mapLeftClick(*map, QPoint(100, 300), QSize(800, 600), true, {});
    EXPECT_EQ(map->PanX(), 10);
    // Before any pan image was drawn, no image size: back to the origin.
    map->OpenPanView();
    // An empty fit means no pan image was drawn; the click then resets the pan to the origin and
    // the stored fit ends with a shown width of 600.
    shown.panImage = PanImageFit{};
    map->TakePaintFindings(shown);
    mapLeftClick(*map, QPoint(100, 300), QSize(0, 0), true, {});
    EXPECT_FLOAT_EQ(map->panImageFit().PanShownWidth, 600);
    EXPECT_EQ(map->PanX(), 0);
    EXPECT_EQ(map->PanY(), 0);
}

TEST_F(NavigationFixture, WheelZoomsAndWritesAtlasZoom)
{
    level(12, 20, 12);
    level(13, 40, 24);
    open(12);
    // Zooming in from 12 to 13 doubles the pan cell, so (10, 6) becomes (20, 12) on the 40 x 24
    // level, and the new zoom is written to the atlas.
    panTo(*map, 10, 6);
    const MapInputResult result = mapWheel(*map, 120);
    EXPECT_TRUE(result.repaint);
    EXPECT_TRUE(result.erase);
    EXPECT_EQ(map->Zoom(), 13);
    EXPECT_EQ(atlas.storedZoom(), 13u);
    EXPECT_TRUE(map->LevelFolder().endsWith(QStringLiteral("osm13")));
    EXPECT_EQ(map->PanX(), 20);
    EXPECT_EQ(map->PanY(), 12);
    EXPECT_EQ(title, QStringLiteral("Aerovane Trekbuddy osm13.map"));

    mapKeyPress(*map, VirtualKey::KeypadMinus, 600);
    EXPECT_EQ(map->Zoom(), 12);
    EXPECT_EQ(atlas.storedZoom(), 12u);
    // A zero wheel delta is not handled.
    EXPECT_FALSE(mapWheel(*map, 0).handled);

    // Past the deepest level: no folder, the paint says so.
    mapKeyPress(*map, VirtualKey::KeypadPlus, 600);
    mapKeyPress(*map, VirtualKey::KeypadPlus, 600);
    EXPECT_EQ(map->Zoom(), 14);
    EXPECT_TRUE(map->LevelFolder().isEmpty());
}

TEST_F(NavigationFixture, ZoomOutAtLevelZeroChangesNothing)
{
    level(0, 1, 1);
    open(0);
    // Storing 77 after the map is open lets the test tell whether ZoomOut at level 0 writes the
    // atlas zoom at all.
    atlas.setZoom(77); // marks whether anything is written
    map->ZoomOut();
    EXPECT_EQ(map->Zoom(), 0);
    EXPECT_EQ(atlas.storedZoom(), 77u);
}

TEST_F(NavigationFixture, ZoomDialogFollowsTheStoredZoom)
{
    level(12, 20, 12);
    level(13, 40, 24);
    open(12);
    bool shown = false;
    // Strip x 40 opens the zoom dialog; the callback stands in for the dialog by storing zoom 13,
    // and the map follows the stored value without posting a message.
    mapLeftClick(*map, QPoint(40, 10), QSize(800, 600), true, [&] {
        shown = true;
        atlas.setZoom(13);
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(map->Zoom(), 13);
    EXPECT_FALSE(map->GeometryStale());
    EXPECT_TRUE(takeMessages().isEmpty());

    // Zoom 9 has no level folder, so exactly one message is posted and the level folder is left
    // empty.
    map->ZoomDialog([&] { atlas.setZoom(9); });
    const QStringList messages = takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to find a folder at the selected Atlas zoom level level.")));
    EXPECT_TRUE(map->LevelFolder().isEmpty());
}

} // namespace
