#include "support/map_test_support.h"

#include "map/map_paint.h"
#include "map/modern_overlay.h"
#include "map/overlay.h"
#include "map/placement.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

MapAircraft aircraftAt(double lat, double lon)
{
    MapAircraft a;
    a.address = 0x4CA2D6;
    a.positionValid = true;
    a.lat = lat;
    a.lon = lon;
    return a;
}

// The position at a global Web Mercator pixel (256-pixel tiles), worked out
// on its own from the textbook formula.
MapPosition positionAtGlobalPixel(double gx, double gy, uint32_t zoom)
{
    const double size = std::ldexp(256.0, static_cast<int>(zoom));
    return {std::atan(std::sinh(M_PI * (1 - 2 * gy / size))) * 180 / M_PI, gx / size * 360 - 180};
}

QImage render(CTrekbuddy& map, QSize size, const std::vector<MapAircraft>& aircraft, int* drawn = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    map.TakePaintFindings(paintMap(p, image.rect(), map, {}));
    const int n = paintOverlay(p, map.projection(size), aircraft, {});
    if (drawn)
        *drawn = n;
    return image;
}

// A level of the plan in its own atlas folder, opened as the map view opens it.
struct OpenedLevel {
    CreatorLevel made;
    std::unique_ptr<CTrekbuddy> map;
};
OpenedLevel openLevel(TempAtlas& atlas, const QString& folder, const CreatorLevel& plan)
{
    atlas.setFolder(folder);
    OpenedLevel opened;
    opened.made = makeLevel(folder, QStringLiteral("osm%1").arg(plan.zoom, 2, 10, QLatin1Char('0')), plan);
    atlas.setZoom(static_cast<int>(plan.zoom));
    opened.map = makeMap();
    opened.map->EnterMapView();
    return opened;
}

struct Worst {
    double error = 0;
    int dots = 0;
};

// Aircraft spread over the whole window (its bottom rows too) are drawn
// with their position dots on the pixels the tiles show them at, for the
// pan as it is now. Returns the largest distance found.
Worst checkDots(CTrekbuddy& map, const CreatorLevel& level, const char* what)
{
    const QSize window(1280, 800);
    const int64_t panX = int64_t(map.PanX()) * 256, panY = int64_t(map.PanY()) * 256;
    std::vector<MapAircraft> aircraft;
    std::vector<QPointF> expected;
    for (const int fy : {12, 300, 590, 762}) {
        for (const int fx : {24, 640, 1240}) {
            // A spot inside the level's picture, a little off the pixel grid.
            const double px = panX + fx + 0.37, py = panY + fy + 0.61;
            if (px >= level.columns * 256 || py >= level.rows * 256)
                continue;
            const MapPosition at = positionAtGlobalPixel(level.tx * 256 + px, level.ty * 256 + py, level.zoom);
            aircraft.push_back(aircraftAt(at.lat, at.lon));
            expected.emplace_back(std::floor(px - panX) + kTileOriginX, std::floor(py - panY) + kTileOriginY);
        }
    }
    const QImage image = render(map, window, aircraft);
    if (const QByteArray shots = qgetenv("AEROVANE_MAP_SHOTS"); !shots.isEmpty())
        image.save(QString::fromLocal8Bit(shots) + QStringLiteral("/placement-") + QString::fromLatin1(what).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".png"));
    Worst worst;
    for (const QPointF& e : expected) {
        const auto dot = centreOf(image, kDotBlue, e.toPoint(), 14);
        EXPECT_TRUE(dot.has_value()) << what << " at " << e.x() << "," << e.y();
        if (!dot)
            continue;
        const double error = std::hypot(dot->x() - e.x(), dot->y() - e.y());
        EXPECT_LE(error, 1.0) << what << " at " << e.x() << "," << e.y();
        worst.error = std::max(worst.error, error);
        ++worst.dots;
    }
    return worst;
}

// Every dot within a pixel of its place at every zoom from 2 to 18, from
// 80 south to 80 north, anywhere in the window, at the level's start, after
// a page down and after the strip's arrows (which leave the geometry stale).
TEST(Placement, DotsOnTheirPixelsAtEveryZoomAndPan)
{
    TempAtlas atlas;
    const double lats[] = {-80, -52, -35, 0, 35, 52, 65, 80};
    const double lons[] = {-122.4, -58.4, 8.5, 151.2, -0.1, 24.9, -74.0, 179.0};
    std::map<std::pair<int, int>, double> table;
    int level = 0;
    for (const uint32_t zoom : {2u, 6u, 8u, 10u, 12u, 15u, 18u}) {
        for (size_t k = 0; k < std::size(lats); ++k) {
            const double n = std::ldexp(1.0, static_cast<int>(zoom));
            const int64_t ty = static_cast<int64_t>(std::floor(mercatorPixelY(lats[k], zoom) / 256));
            CreatorLevel plan = levelAt({"", lats[k], lons[k]}, zoom, static_cast<int>(std::min<double>(9, n)),
                                        static_cast<int>(std::min<double>(8, n - ty)));
            plan.format = QStringLiteral("jpg");
            auto [made, map] = openLevel(atlas, atlas.path() + QStringLiteral("/a%1").arg(level++), plan);
            const std::string what = "zoom " + std::to_string(zoom) + " lat " + std::to_string(lats[k]);
            Worst worst = checkDots(*map, made, (what + " at the start").c_str());
            if (made.rows > 4) {
                map->PageDown(600); // two rows of 256
                const Worst paged = checkDots(*map, made, (what + " after page down").c_str());
                worst.error = std::max(worst.error, paged.error);
            }
            if (made.columns > 2 && made.rows > 1) {
                map->GoToOrigin();
                map->PanBy(1, 0, PanGeometry::MarkStale);
                map->PanBy(1, 1, PanGeometry::MarkStale);
                const Worst moved = checkDots(*map, made, (what + " after the strip's arrows").c_str());
                worst.error = std::max(worst.error, moved.error);
            }
            table[{int(zoom), int(lats[k])}] = worst.error;
        }
    }
    std::printf("largest dot distance (px), zoom x latitude:\n");
    for (const int zoom : {6, 8, 10, 12}) {
        std::printf("  zoom %2d:", zoom);
        for (const int lat : {0, 35, 52, 65})
            std::printf("  %3d: %.2f", lat, table[{zoom, lat}]);
        std::printf("\n");
    }
}

// The modern style's symbols are centred on their pixels too, after pixel
// pans, in both hemispheres.
TEST(Placement, ModernSymbolsCentredOnTheirPixels)
{
    TempAtlas atlas;
    const struct {
        double lat, lon;
        uint32_t zoom;
    } cases[] = {{52.0, -1.3, 8}, {-35.0, 149.1, 12}, {64.9, -18.0, 10}};
    int level = 0;
    for (const auto& c : cases) {
        CreatorLevel plan = levelAt({"", c.lat, c.lon}, c.zoom, 8, 6);
        plan.paint = [](QImage& tile, int, int) { tile.fill(QColor(40, 90, 40)); };
        auto [made, map] = openLevel(atlas, atlas.path() + QStringLiteral("/m%1").arg(level++), plan);
        MapViewport view = map->viewport().atPanPixels(QPointF(333, 217));
        map->setViewport(view);
        const QSize window(1200, 800);
        std::vector<MapAircraft> aircraft;
        std::vector<QPointF> expected;
        for (const QPoint f : {QPoint(100, 80), QPoint(700, 300), QPoint(1100, 740)}) {
            const double px = 333 + f.x() + 0.3, py = 217 + f.y() + 0.8;
            const MapPosition at = positionAtGlobalPixel(made.tx * 256 + px, made.ty * 256 + py, c.zoom);
            aircraft.push_back(aircraftAt(at.lat, at.lon));
            expected.emplace_back(f.x() + kTileOriginX, f.y() + kTileOriginY);
        }
        QImage image(window, QImage::Format_RGB32);
        {
            QPainter p(&image);
            MapPaintOptions options;
            options.modern = true;
            map->TakePaintFindings(paintMap(p, image.rect(), *map, options));
            paintModernOverlay(p, map->projection(window), aircraft, options);
        }
        for (const QPointF& e : expected) {
            const auto symbol = centreOf(image, altitudeColour(std::nullopt).rgb(), e.toPoint(), 14);
            ASSERT_TRUE(symbol.has_value()) << c.zoom << " at " << e.x() << "," << e.y();
            EXPECT_LE(std::fabs(symbol->x() - e.x()), 1.0) << c.zoom << " at " << e.x() << "," << e.y();
            EXPECT_LE(std::fabs(symbol->y() - e.y()), 1.0) << c.zoom << " at " << e.x() << "," << e.y();
        }
    }
}

// The projection's own arithmetic against the textbook formula at every
// pixel of a window, in the south-west too, across a whole level.
TEST(Placement, ProjectionAgainstTheFormula)
{
    TempAtlas atlas;
    const struct {
        double lat, lon;
        uint32_t zoom;
    } cases[] = {{-33.87, -151.2, 14}, {64.1, -21.9, 9}, {1.3, 103.8, 17}, {-54.8, -68.3, 5}};
    for (const auto& c : cases) {
        auto [made, map] =
            openLevel(atlas, atlas.path() + QStringLiteral("/z%1").arg(c.zoom), levelAt({"", c.lat, c.lon}, c.zoom, 6, 5));
        map->PanBy(2, 1, PanGeometry::MarkStale);
        const MapProjection projection = map->projection({1024, 768});
        for (int y = 0; y < 700; y += 29) {
            for (int x = 0; x < 1000; x += 31) {
                const MapPosition at =
                    positionAtGlobalPixel((made.tx + 2) * 256.0 + x + 0.5, (made.ty + 1) * 256.0 + y + 0.5, c.zoom);
                const auto f = projection.toWindowF(at.lat, at.lon);
                ASSERT_TRUE(f.has_value());
                EXPECT_NEAR(f->x(), x + 0.5, 1e-3);
                EXPECT_NEAR(f->y(), y + 0.5, 1e-3);
                const MapPosition back = projection.toPositionF(*f);
                EXPECT_NEAR(back.lat, at.lat, 1e-9);
                EXPECT_NEAR(back.lon, at.lon, 1e-9);
            }
        }
    }
}

// A level across the antimeridian places aircraft on both sides of it.
TEST(Placement, LevelAcrossTheAntimeridian)
{
    TempAtlas atlas;
    CreatorLevel plan;
    plan.zoom = 6;
    plan.lat = -17.7; // Fiji
    plan.lon = 174.0;
    plan.columns = 5;
    plan.rows = 3;
    const CreatorLevel made = makeLevel(atlas.path(), QStringLiteral("fiji06"), plan);
    atlas.setZoom(6);
    auto map = makeMap();
    map->EnterMapView();
    ASSERT_GT(made.tx + made.columns, 64); // the level runs past 180
    int drawn = 0;
    const std::vector<MapAircraft> aircraft{aircraftAt(-17.5, 179.5), aircraftAt(-18.0, -178.5)};
    const QImage image = render(*map, {1280, 800}, aircraft, &drawn);
    EXPECT_EQ(drawn, 2);
    for (const MapAircraft& a : aircraft) {
        double gx = mercatorPixelX(a.lon, 6);
        if (gx < made.tx * 256)
            gx += 256 * 64;
        const QPointF e(std::floor(gx - made.tx * 256) + kTileOriginX,
                        std::floor(mercatorPixelY(a.lat, 6) - made.ty * 256) + kTileOriginY);
        const auto dot = centreOf(image, kDotBlue, e.toPoint(), 14);
        ASSERT_TRUE(dot.has_value()) << a.lon;
        EXPECT_LE(std::hypot(dot->x() - e.x(), dot->y() - e.y()), 1.0) << a.lon;
    }
}

// No aircraft where their place means nothing: one zoom step past the
// deepest level, and over the pan view.
TEST(Placement, NoAircraftWithoutAPlacedLevel)
{
    TempAtlas atlas;
    CreatorLevel plan;
    const CreatorLevel made = makeLevel(atlas.path(), QStringLiteral("osm12"), plan);
    atlas.setZoom(12);
    auto map = makeMap();
    map->EnterMapView();
    const MapPosition inside = positionAtGlobalPixel(made.tx * 256 + 300, made.ty * 256 + 200, 12);
    const std::vector<MapAircraft> aircraft{aircraftAt(inside.lat, inside.lon)};
    int drawn = 0;
    render(*map, {1280, 800}, aircraft, &drawn);
    EXPECT_EQ(drawn, 1);
    map->OpenPanView();
    render(*map, {1280, 800}, aircraft, &drawn);
    EXPECT_EQ(drawn, 0) << "over the pan view";
    map->ClosePanView();
    map->ZoomIn();
    ASSERT_TRUE(map->LevelFolder().isEmpty());
    const QImage image = render(*map, {1280, 800}, aircraft, &drawn);
    EXPECT_EQ(drawn, 0) << "past the deepest level";
    EXPECT_FALSE(centreOf(image, kDotBlue, {40, 60}, 40).has_value());
}

// The real Trekbuddy world maps: a latitude/longitude one and a Mercator
// one not cut from the tile grid. Cities come out where their tiles draw
// them (the calibration's own points say where).
TEST(Placement, RealTrekbuddyWorldMaps)
{
    const QString data = testDataFolder();
    if (data.isEmpty() || !QDir(data + QStringLiteral("/realdata/trekbuddy")).exists())
        GTEST_SKIP() << "no real-world data in ../shared/testdata (realdata/trekbuddy)";
    struct City {
        const char* name;
        double lat, lon;
    };
    const City cities[] = {{"London", 51.507, -0.128}, {"Sydney", -33.87, 151.21}, {"Lima", -12.05, -77.04},
                           {"Tokyo", 35.68, 139.69}};
    const struct {
        const char* folder;
        LevelProjection projection;
        QSize picture;
        double north, south; // latitude at the picture's top and bottom
        bool mercator;
    } maps[] = {{"kruhc_world_2009", LevelProjection::LatLon, {1600, 800}, 90, -90, false},
                {"kruhc_world_2019", LevelProjection::Mercator, {1240, 960}, 85, -70, true}};
    for (const auto& m : maps) {
        SCOPED_TRACE(m.folder);
        const QString source = data + QStringLiteral("/realdata/trekbuddy/") + QString::fromLatin1(m.folder);
        TempAtlas atlas;
        const QString level = atlas.path() + QStringLiteral("/world02");
        ASSERT_TRUE(QDir().mkpath(level));
        ASSERT_TRUE(QFile::link(source + QStringLiteral("/set"), level + QStringLiteral("/set")));
        ASSERT_TRUE(QFile::link(source + QStringLiteral("/world.map"), level + QStringLiteral("/world.map")));
        atlas.setZoom(2);
        auto map = makeMap();
        map->EnterMapView();
        ASSERT_TRUE(map->placement().placed);
        EXPECT_EQ(map->placement().projection, m.projection);
        const MapProjection projection = map->projection({1800, 1100});
        for (const City& c : cities) {
            // Where the picture draws the city: linear in longitude; down
            // the picture in latitude or in its Mercator value.
            const double fx = (c.lon + 180) / 360 * (m.picture.width() - 1);
            auto v = [&](double lat) { return m.mercator ? mercatorOfLatitude(lat) : lat; };
            const double fy = (v(m.north) - v(c.lat)) / (v(m.north) - v(m.south)) * (m.picture.height() - 1);
            const auto at = projection.toWindowF(c.lat, c.lon);
            ASSERT_TRUE(at.has_value()) << c.name;
            EXPECT_NEAR(at->x(), fx, 1.0) << c.name;
            EXPECT_NEAR(at->y(), fy, 1.0) << c.name;
        }
    }
}

} // namespace
