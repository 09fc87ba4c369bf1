/*
 * Tests the parsing of calibration point lines, the lookup of a zoom level's folder, tile counting
 * and the view geometry built from a calibration. The small helpers write empty, image or text
 * files into a temporary atlas, and `TempAtlas` points the settings at that atlas folder and zoom,
 * which `makeMap` then reads. The map object needs its calls in order: `ProbeLevel` (or
 * `EnterMapView`) finds the level before tile counts or `UpdateGeometry` mean anything. A zoom
 * change is `SavePanForZoom`, then `ReadAtlasZoom` and `ProbeLevel`, then `RemapPanAfterZoom`.
 */
#include "support/map_test_support.h"

#include "ui/settings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Makes an empty file; the column and row counts below only need the tile's name to exist, not
// real image data.
void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// Writes a real image, because `ProbeLevel` reads the tile width and height from the reference
// tile's pixels.
void writeImage(const QString& path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path);
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
}

// Builds one point line with a fixed pixel of 10,20; the argument fills in latitude degrees,
// minutes and hemisphere, then longitude degrees, minutes and hemisphere.
QByteArray pointLine(const char* coordinates) { return QByteArray("Point01,xy,   10,   20,in, deg,") + coordinates + ", grid,   ,,,N\n"; }

// ---------------------------------------------------------------------------
// Calibration files

TEST(Calibration, ReadsDegreesMinutesAndHemispheres)
{
    // One point fills the top-left corner: 51 + 30/60 = 51.5 north, and W turns 0 + 15/60 into
    // -0.25.
    const MapCalibration one = parseMapCalibration(pointLine("  51, 30.0000,N,   0, 15.0000,W"));
    EXPECT_FLOAT_EQ(one.TopLeftLat, 51.5f);
    EXPECT_FLOAT_EQ(one.TopLeftLon, -0.25f);

    // The points come top-left, bottom-left, top-right, bottom-right; each corner gets its own
    // values, e.g. 0 + 45/60 = 0.75 east for the right side.
    const MapCalibration four = parseMapCalibration(pointLine("51,30,N,0,15,W") + pointLine("51,0,N,0,15,W") +
                                                    pointLine("51,30,N,0,45,E") + pointLine("51,0,N,0,45,E"));
    EXPECT_FLOAT_EQ(four.TopLeftLat, 51.5f);
    EXPECT_FLOAT_EQ(four.TopRightLat, 51.5f);
    EXPECT_FLOAT_EQ(four.BottomRightLat, 51.0f);
    EXPECT_FLOAT_EQ(four.BottomLeftLat, 51.0f);
    EXPECT_FLOAT_EQ(four.TopLeftLon, -0.25f);
    EXPECT_FLOAT_EQ(four.BottomLeftLon, -0.25f);
    EXPECT_FLOAT_EQ(four.BottomRightLon, 0.75f);
}

TEST(Calibration, SkipsLinesThatFailTheRules)
{
    // A minus sign is not a digit: the hemisphere field alone gives the sign.
    EXPECT_FLOAT_EQ(parseMapCalibration(pointLine("-12,0,S,10,0,E") + pointLine("5,0,N,11,0,E")).BottomLeftLat, 5.0f);
    // Spare points with empty coordinates, and lines without "Point", count for nothing.
    const MapCalibration none = parseMapCalibration(
        pointLine("    ,        ,N,    ,        ,W") + QByteArray("MMPLL,1,  36.000000,  56.000000\nPoin\n"));
    // When no point counts, every corner keeps its zero start.
    EXPECT_EQ(none.TopLeftLat, 0.0f);
    EXPECT_EQ(none.BottomRightLat, 0.0f);
    EXPECT_EQ(none.TopLeftLon, 0.0f);
    EXPECT_EQ(none.BottomRightLon, 0.0f);
    // A latitude counts once its hemisphere field exists, without any longitude.
    const MapCalibration latOnly = parseMapCalibration("Point01,xy,1,2,in,deg,10,30,S\n");
    // 10 + 30/60 = 10.5, and S makes it -10.5.
    EXPECT_FLOAT_EQ(latOnly.TopLeftLat, -10.5f);
    EXPECT_EQ(latOnly.TopLeftLon, 0.0f);
    // Without the hemisphere field the point is dropped and the latitude stays 0.
    EXPECT_FLOAT_EQ(parseMapCalibration("Point01,xy,1,2,in,deg,10,30\n").TopLeftLat, 0.0f);
}

TEST(Calibration, RealOziExplorerFiles)
{
    const QString data = testDataFolder();
    if (data.isEmpty())
        GTEST_SKIP() << "shared test data is absent";
    const QDir dir(data + QStringLiteral("/realdata/ozimap/mapsoft2"));
    const QStringList files = dir.entryList({QStringLiteral("*.map")}, QDir::Files, QDir::Name);
    // The folder must hold exactly 18 map files, so the loop over all of them below covers a known
    // set.
    ASSERT_EQ(files.size(), 18);

    struct Expected {
        const char* file;
        double top, bottom, left, right; // degrees; all 0 for grid-only points
    };
    // Each value is degrees plus minutes/60, with a southern or western hemisphere negated, as in
    // the ozi2 bottom edge.
    const Expected table[] = {
        {"ms2conv__test_data__ozi1.map", 0, 0, 0, 0},
        {"ms2conv__test_data__ozi2b.map", 0, 0, 0, 0},
        {"ms2conv__test_data__ozi3.map", 56.0, 55 + 50.0 / 60, 36.0, 36.25},
        {"ms2conv__test_data__ozi2.map", 9 + 59.9586 / 60, -(8 + 0.05772 / 60), 44 + 59.93976 / 60, 59 + 59.95176 / 60},
        {"ms2render__test_data_img__o37-122.map", 56 + 39.998364 / 60, 56 + 19.997552 / 60, 36 + 29.882477 / 60,
         36 + 59.881914 / 60},
        {"ms2render__test_data_mkref__9410_4633_14.map", 61 + 20.644704 / 60, 61 + 20.012380 / 60, 26 + 45.761719 / 60,
         26 + 47.080078 / 60},
    };
    for (const Expected& e : table) {
        QFile f(dir.filePath(QString::fromLatin1(e.file)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << e.file;
        const MapCalibration c = parseMapCalibration(f.readAll());
        EXPECT_NEAR(c.TopLeftLat, e.top, 1e-5) << e.file;
        EXPECT_NEAR(c.BottomRightLat, e.bottom, 1e-5) << e.file;
        EXPECT_NEAR(c.TopLeftLon, e.left, 1e-5) << e.file;
        EXPECT_NEAR(c.BottomRightLon, e.right, 1e-5) << e.file;
    }
    // Every one of them, the malformed ones included, reads to sane corners.
    for (const QString& name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const MapCalibration c = parseMapCalibration(f.readAll());
        // Top not south of bottom, left not east of right, and latitude within plus or minus 90.
        EXPECT_GE(c.TopLeftLat, c.BottomLeftLat) << qPrintable(name);
        EXPECT_LE(c.TopLeftLon, c.TopRightLon) << qPrintable(name);
        EXPECT_LE(std::fabs(c.TopLeftLat), 90.0f) << qPrintable(name);
    }
}

// A real calibration of one zoom-14 web tile: its corner is read back onto
// that very tile.
TEST(Calibration, RealWebTileCornerFindsItsTile)
{
    const QString data = testDataFolder();
    if (data.isEmpty())
        GTEST_SKIP() << "shared test data is absent";
    // The file name carries the tile's column 9410, row 4633 and zoom 14, which the checks below
    // expect back.
    QFile f(data + QStringLiteral("/realdata/ozimap/mapsoft2/ms2render__test_data_mkref__9410_4633_14.map"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    const MapCalibration c = parseMapCalibration(f.readAll());
    EXPECT_EQ(tileColumnOf(c.TopLeftLon, 14), 9410);
    EXPECT_EQ(tileRowOf(c.TopLeftLat, 14), 4633);
}

// ---------------------------------------------------------------------------
// Level folders and tiles

TEST(LevelFolder, EndsInTheZoomDigitsFirstMatchWins)
{
    // Zoom 8 must find "level08" and not "level18", although both end in 8; zoom 9 must not find
    // "level9", because the zoom is matched as two digits.
    TempAtlas atlas;
    QDir(atlas.path()).mkpath(QStringLiteral("level08"));
    QDir(atlas.path()).mkpath(QStringLiteral("level18"));
    QDir(atlas.path()).mkpath(QStringLiteral("level9"));
    auto map = makeMap();
    const struct {
        int zoom;
        const char* found;
    } cases[] = {{8, "level08"}, {18, "level18"}, {9, nullptr}};
    for (const auto& c : cases) {
        atlas.setZoom(c.zoom);
        // The zoom is read back from the settings before the folder is looked for.
        ASSERT_EQ(map->ReadAtlasZoom(), c.zoom);
        const auto folder = map->FindLevelFolder();
        if (c.found) {
            ASSERT_TRUE(folder.has_value()) << c.zoom;
            EXPECT_EQ(*folder, atlas.path() + QStringLiteral("/") + QString::fromLatin1(c.found));
            EXPECT_EQ(map->LevelFolder(), *folder);
        } else {
            EXPECT_FALSE(folder.has_value()) << c.zoom;
            // A miss also clears the remembered level folder, so an earlier find does not linger.
            EXPECT_TRUE(map->LevelFolder().isEmpty());
        }
    }
}

// The atlas folder is taken whole, however long it is.
TEST(LevelFolder, LongAtlasPathIsReadWhole)
{
    TempAtlas atlas;
    QString deep = atlas.path();
    // The path grows past 400 characters before the level folder is added.
    while (deep.size() < 400)
        deep += QStringLiteral("/a-rather-long-folder-name-for-an-atlas");
    QDir().mkpath(deep + QStringLiteral("/osm_12"));
    atlas.setFolder(deep);
    atlas.setZoom(12);
    auto map = makeMap();
    ASSERT_TRUE(map->FindLevelFolder().has_value());
    EXPECT_EQ(map->LevelFolder(), deep + QStringLiteral("/osm_12"));
}

TEST(LevelFolder, ReadAtlasZoomTakesTheLowestByteSigned)
{
    TempAtlas atlas;
    auto map = makeMap();
    // 0x10D has 0x0D = 13 as its lowest byte.
    atlas.setZoom(0x10D);
    EXPECT_EQ(map->ReadAtlasZoom(), 13);
    atlas.setZoom(0xFF);
    // 0xFF read as a signed byte is -1.
    EXPECT_EQ(map->ReadAtlasZoom(), -1);
    // Pointing the settings at a file that does not exist leaves no zoom key, so the default 11 is
    // returned.
    Settings::setStoreFileForTests(atlas.settingsFile() + QStringLiteral(".missing"));
    EXPECT_EQ(map->ReadAtlasZoom(), 11); // no key at all
}

TEST(TileCounts, BinarySearchOverTheFirstRowAndColumn)
{
    TempAtlas atlas;
    const QString set = atlas.path() + QStringLiteral("/z12/set");
    QDir().mkpath(set);
    atlas.setZoom(12);
    auto map = makeMap();
    map->ProbeLevel();
    // With an empty set folder there is no reference tile, so both the count and the tile width
    // are 0.
    EXPECT_EQ(map->CountTileColumns(), 0); // no reference tile
    EXPECT_EQ(map->TileWidth(), 0);

    // The reference tile 256 x 128 gives the tile size, and its name gives the prefix "map_" and
    // extension ".png" used to name the others.
    writeImage(set + QStringLiteral("/map_0_0.png"), 256, 128);
    map->ProbeLevel();
    EXPECT_EQ(map->TileWidth(), 256);
    EXPECT_EQ(map->TileHeight(), 128);
    EXPECT_EQ(map->CountTileColumns(), 1);
    const auto naming = map->tileNaming();
    ASSERT_TRUE(naming.has_value());
    EXPECT_EQ(naming->prefix, QStringLiteral("map_"));
    EXPECT_EQ(naming->extension, QStringLiteral(".png"));

    // Columns are named by their x pixel offset, 256 per step; the count is taken again on each
    // call, without a new probe.
    touch(set + QStringLiteral("/map_256_0.png"));
    touch(set + QStringLiteral("/map_512_0.png"));
    EXPECT_EQ(map->CountTileColumns(), 3);
    for (int c = 3; c < 10; ++c)
        touch(set + QStringLiteral("/map_%1_0.png").arg(c * 256));
    EXPECT_EQ(map->CountTileColumns(), 10);
    for (int c = 10; c < 600; ++c)
        touch(set + QStringLiteral("/map_%1_0.png").arg(c * 256));
    // 600 columns exist, but the count stops at 512.
    EXPECT_EQ(map->CountTileColumns(), 512);
    // Rows step by the tile height.
    touch(set + QStringLiteral("/map_0_128.png"));
    touch(set + QStringLiteral("/map_0_256.png"));
    EXPECT_EQ(map->CountTileRows(), 3);
}

// ---------------------------------------------------------------------------
// Geometry

TEST(Geometry, WebMercatorTileOfTheTopLeftCorner)
{
    TempAtlas atlas;
    const QString level = atlas.path() + QStringLiteral("/london12");
    QDir().mkpath(level + QStringLiteral("/set"));
    writeImage(level + QStringLiteral("/set/t_0_0.png"), 256, 256);
    // One calibration point at 51.5 north, 0.25 west.
    writeText(level + QStringLiteral("/london.map"), pointLine(" 51, 30.0000,N,   0, 15.0000,W"));
    atlas.setZoom(12);
    auto map = makeMap();
    map->ProbeLevel();
    // `UpdateGeometry` returns 0 when a calibration is read and -1 when none is found.
    ASSERT_EQ(map->UpdateGeometry(), 0);
    // (-0.25 + 180) / 360 * 4096 = 2045.16, so column 2045; the view's left edge is that column's
    // west side, 2045/4096 * 360 - 180 = -0.263671875.
    EXPECT_EQ(tileColumnOf(map->calibration().TopLeftLon, 12), 2045);
    EXPECT_EQ(tileRowOf(map->calibration().TopLeftLat, 12), 1362);
    EXPECT_FLOAT_EQ(map->geometry().ViewLeftLon, -0.263671875f);
    EXPECT_NEAR(map->geometry().ViewTopLat, 51.50874, 1e-4);
    // The height in degrees of tile row 1362 at zoom 12.
    EXPECT_NEAR(map->geometry().DegreesLatPerTile, 0.054736, 1e-5);
    EXPECT_NEAR(map->geometry().DegreesLonPerTile, 0.0, 1e-9); // one column, no span

    // The zoom override takes the place of the level's zoom.
    int override = 13;
    // The override makes the arithmetic use zoom 13: 179.75/360 * 8192 = 4090.3, so column 4090.
    auto overridden = makeMap(&override);
    overridden->ProbeLevel();
    overridden->UpdateGeometry();
    EXPECT_FLOAT_EQ(overridden->geometry().ViewLeftLon, static_cast<float>(4090.0 / 8192 * 360 - 180));

    // Without a calibration file nothing changes.
    QFile::remove(level + QStringLiteral("/london.map"));
    // After a pan with the calibration gone, the call fails and the earlier left edge stays.
    panTo(*map, 3, 0);
    EXPECT_EQ(map->UpdateGeometry(), -1);
    EXPECT_FLOAT_EQ(map->geometry().ViewLeftLon, -0.263671875f);
}

// Levels made as atlas makers make them, at every zoom from 5 to 15 and on
// both sides of the equator and of Greenwich: the level's first tile is the
// tile its corner was cut at, never its neighbour.
TEST(Geometry, CreatorLevelsLandOnTheirOwnTile)
{
    TempAtlas atlas;
    int offByOneWithoutTolerance = 0;
    for (const TestPlace& place : testPlaces()) {
        for (uint32_t zoom = 5; zoom <= 15; ++zoom) {
            CreatorLevel plan = levelAt(place, zoom, 2, 2);
            // Each place gets its own atlas folder, so the newest level made there is the one the
            // settings point at.
            plan.tileSize = 16; // small tiles; the arithmetic does not care
            // One atlas per place, with a level per zoom.
            const QString placeAtlas = atlas.path() + QLatin1Char('/') + QString::fromLatin1(place.name);
            atlas.setFolder(placeAtlas);
            const QString name = QStringLiteral("level%1").arg(zoom, 2, 10, QLatin1Char('0'));
            const CreatorLevel level = makeLevel(placeAtlas, name, plan);
            atlas.setZoom(static_cast<int>(zoom));
            auto map = makeMap();
            map->ProbeLevel();
            ASSERT_EQ(map->LevelFolder(), level.folder);
            ASSERT_EQ(map->UpdateGeometry(), 0);
            const MapCalibration& c = map->calibration();
            // The calibration's corner must map back to the very tile the level was cut at.
            EXPECT_EQ(tileRowOf(c.TopLeftLat, zoom), level.ty) << place.name << " zoom " << zoom;
            EXPECT_EQ(tileColumnOf(c.TopLeftLon, zoom), level.tx) << place.name << " zoom " << zoom;
            const double n = std::ldexp(1.0, static_cast<int>(zoom));
            // The left edge is the west side of column tx, e.g. tx 2045 at zoom 12 gives -0.2637.
            EXPECT_NEAR(map->geometry().ViewLeftLon, level.tx / n * 360 - 180, 1e-4) << place.name << " zoom " << zoom;
            EXPECT_NEAR(map->geometry().ViewTopLat, tileRowTopLatitude(static_cast<double>(level.ty), zoom), 1e-4)
                << place.name << " zoom " << zoom;
            // The projection's top edge matches the geometry's view top.
            EXPECT_FLOAT_EQ(map->projection({1280, 800}).bounds().TopLatitude, map->geometry().ViewTopLat);
            // How often a plain floor would have picked the neighbour.
            const double phi = c.TopLeftLat * M_PI / 180;
            // Plain floor of the textbook tile formula, with no tolerance, for comparison.
            if (std::floor((1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / M_PI) * 0.5 * n) != level.ty ||
                std::floor((c.TopLeftLon + 180.0) / 360.0 * n) != level.tx)
                ++offByOneWithoutTolerance;
        }
    }
    // The fixture does reproduce the fault the tolerance mends.
    EXPECT_GT(offByOneWithoutTolerance, 0);
}

TEST(Geometry, RemapKeepsTheRelativePlaceAcrossAZoom)
{
    TempAtlas atlas;
    // Tiles of 8 pixels keep the levels small; the fine level has twice the columns and rows of
    // the coarse one.
    CreatorLevel coarse;
    coarse.zoom = 11;
    coarse.columns = 20;
    coarse.rows = 12;
    coarse.tileSize = 8;
    makeLevel(atlas.path(), QStringLiteral("osm11"), coarse);
    CreatorLevel fine = coarse;
    fine.zoom = 12;
    fine.columns = 40;
    fine.rows = 24;
    makeLevel(atlas.path(), QStringLiteral("osm12"), fine);

    QString title;
    atlas.setZoom(11);
    auto map = makeMap(nullptr, &title);
    map->EnterMapView();
    panTo(*map, 10, 6);
    // The pan and level size are saved before the zoom changes, since the remap needs the old 20 x
    // 12.
    map->SavePanForZoom();
    EXPECT_EQ(map->panBeforeZoom().SavedColumns, 20);
    EXPECT_EQ(map->panBeforeZoom().SavedRows, 12);
    atlas.setZoom(12);
    map->ReadAtlasZoom();
    map->ProbeLevel();
    // 10 of 20 columns and 6 of 12 rows scale to 20 of 40 and 12 of 24.
    map->RemapPanAfterZoom();
    EXPECT_EQ(map->PanX(), 20);
    EXPECT_EQ(map->PanY(), 12);
    // The title passed to `makeMap` is updated to name the new level.
    EXPECT_EQ(title, QStringLiteral("Aerovane Trekbuddy osm12.map"));
}

TEST(Geometry, WindowBoundsAndPointsInTheWindow)
{
    TempAtlas atlas;
    CreatorLevel plan;
    plan.zoom = 12;
    plan.lat = -33.86; // southern hemisphere
    plan.lon = 151.2;
    plan.columns = 10;
    plan.rows = 8;
    // Tiles of 16 pixels, so the window sizes below count tiles exactly.
    plan.tileSize = 16;
    const CreatorLevel level = makeLevel(atlas.path(), QStringLiteral("sydney12"), plan);
    atlas.setZoom(12);
    auto map = makeMap();
    map->EnterMapView();
    ASSERT_EQ(map->TileWidth(), 16);
    const ViewGeometry& g = map->geometry();
    const MapProjection small = map->projection({80, 64 + 32}); // 5 x 4 tiles below the strip
    const WindowBounds& b = small.bounds();
    EXPECT_NEAR(b.TopLatitude, g.ViewTopLat, 1e-5);
    EXPECT_NEAR(b.LeftLongitude, g.ViewLeftLon, 1e-6);
    // The right edge is five tile widths of longitude east of the left.
    EXPECT_NEAR(b.RightLongitude, b.LeftLongitude + 5 * g.DegreesLonPerTile, 1e-5);
    // Four tile rows down, each a little shorter in degrees than the one
    // above it this far south.
    EXPECT_GT(b.BottomLatitude, b.TopLatitude - 4 * g.DegreesLatPerTile);
    // The degrees per tile is one figure, while Mercator rows shrink in degrees toward the south,
    // so the bottom edge comes out a little north of four of them.
    EXPECT_NEAR(b.BottomLatitude, b.TopLatitude - 4 * g.DegreesLatPerTile, 1e-3);

    // Just inside the top-left corner: the top-left pixel of the tiles.
    EXPECT_EQ(small.toWindow(b.TopLatitude - 1e-6, b.LeftLongitude + 1e-6), QPoint(0, 0));
    // South of the top edge means further down.
    const auto inside =
        small.toWindow(b.TopLatitude - 2.5 * g.DegreesLatPerTile, b.LeftLongitude + 1.5 * g.DegreesLonPerTile);
    ASSERT_TRUE(inside.has_value());
    EXPECT_NEAR(inside->x(), 24, 1);
    EXPECT_NEAR(inside->y(), 40, 1);
    // Above the level's first row is outside.
    EXPECT_FALSE(small.toWindow(b.TopLatitude + 1e-4, b.LeftLongitude + 0.001).has_value());

    // A window wider than what is left of the level: positions keep the
    // tiles' own scale, and past the level's east edge nothing is shown.
    const MapProjection wide = map->projection({400, 64 + 32});
    // 7.5 tiles east is 7.5 * 16 = 120 pixels, on the same scale as the small window.
    const auto east = wide.toWindow(wide.bounds().TopLatitude - 0.5 * g.DegreesLatPerTile,
                                    wide.bounds().LeftLongitude + 7.5 * g.DegreesLonPerTile);
    ASSERT_TRUE(east.has_value());
    EXPECT_NEAR(east->x(), 120, 1);
    // 10.5 tiles east lies past the level's tenth column, so no point is returned.
    EXPECT_FALSE(wide.toWindow(wide.bounds().TopLatitude - 0.5 * g.DegreesLatPerTile,
                               wide.bounds().LeftLongitude + 10.5 * g.DegreesLonPerTile)
                     .has_value());
    EXPECT_EQ(level.columns, 10);
}

} // namespace
