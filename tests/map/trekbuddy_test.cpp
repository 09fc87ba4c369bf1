#include "support/map_test_support.h"

#include "ui/settings.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace {

void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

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

QByteArray pointLine(const char* coordinates) { return QByteArray("Point01,xy,   10,   20,in, deg,") + coordinates + ", grid,   ,,,N\n"; }

// ---------------------------------------------------------------------------
// Calibration files

TEST(Calibration, ReadsDegreesMinutesAndHemispheres)
{
    const MapCalibration one = parseMapCalibration(pointLine("  51, 30.0000,N,   0, 15.0000,W"));
    EXPECT_FLOAT_EQ(one.TopLeftLat, 51.5f);
    EXPECT_FLOAT_EQ(one.TopLeftLon, -0.25f);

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
    EXPECT_EQ(none.TopLeftLat, 0.0f);
    EXPECT_EQ(none.BottomRightLat, 0.0f);
    EXPECT_EQ(none.TopLeftLon, 0.0f);
    EXPECT_EQ(none.BottomRightLon, 0.0f);
    // A latitude counts once its hemisphere field exists, without any longitude.
    const MapCalibration latOnly = parseMapCalibration("Point01,xy,1,2,in,deg,10,30,S\n");
    EXPECT_FLOAT_EQ(latOnly.TopLeftLat, -10.5f);
    EXPECT_EQ(latOnly.TopLeftLon, 0.0f);
    EXPECT_FLOAT_EQ(parseMapCalibration("Point01,xy,1,2,in,deg,10,30\n").TopLeftLat, 0.0f);
}

TEST(Calibration, RealOziExplorerFiles)
{
    const QString data = testDataFolder();
    if (data.isEmpty())
        GTEST_SKIP() << "shared test data is absent";
    const QDir dir(data + QStringLiteral("/realdata/ozimap/mapsoft2"));
    const QStringList files = dir.entryList({QStringLiteral("*.map")}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 18);

    struct Expected {
        const char* file;
        double top, bottom, left, right; // degrees; all 0 for grid-only points
    };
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
        map->Zoom = c.zoom;
        const auto folder = map->FindLevelFolder();
        if (c.found) {
            ASSERT_TRUE(folder.has_value()) << c.zoom;
            EXPECT_EQ(*folder, atlas.path() + QStringLiteral("/") + QString::fromLatin1(c.found));
            EXPECT_EQ(map->LevelFolder, *folder);
        } else {
            EXPECT_FALSE(folder.has_value()) << c.zoom;
            EXPECT_TRUE(map->LevelFolder.isEmpty());
        }
    }
}

// The atlas folder is taken whole, however long it is.
TEST(LevelFolder, LongAtlasPathIsReadWhole)
{
    TempAtlas atlas;
    QString deep = atlas.path();
    while (deep.size() < 400)
        deep += QStringLiteral("/a-rather-long-folder-name-for-an-atlas");
    QDir().mkpath(deep + QStringLiteral("/osm_12"));
    atlas.setFolder(deep);
    auto map = makeMap();
    map->Zoom = 12;
    ASSERT_TRUE(map->FindLevelFolder().has_value());
    EXPECT_EQ(map->LevelFolder, deep + QStringLiteral("/osm_12"));
}

TEST(LevelFolder, ReadAtlasZoomTakesTheLowestByteSigned)
{
    TempAtlas atlas;
    auto map = makeMap();
    atlas.setZoom(0x10D);
    EXPECT_EQ(map->ReadAtlasZoom(), 13);
    atlas.setZoom(0xFF);
    EXPECT_EQ(map->ReadAtlasZoom(), -1);
    Settings::setStoreFileForTests(atlas.settingsFile() + QStringLiteral(".missing"));
    EXPECT_EQ(map->ReadAtlasZoom(), 11); // no key at all
}

TEST(TileCounts, BinarySearchOverTheFirstRowAndColumn)
{
    TempAtlas atlas;
    const QString set = atlas.path() + QStringLiteral("/z12/set");
    QDir().mkpath(set);
    auto map = makeMap();
    map->Zoom = 12;
    map->ProbeLevel();
    EXPECT_EQ(map->CountTileColumns(), 0); // no reference tile
    EXPECT_EQ(map->TileWidth, 0);

    writeImage(set + QStringLiteral("/map_0_0.png"), 256, 128);
    map->ProbeLevel();
    EXPECT_EQ(map->TileWidth, 256);
    EXPECT_EQ(map->TileHeight, 128);
    EXPECT_EQ(map->CountTileColumns(), 1);
    const auto naming = map->tileNaming();
    ASSERT_TRUE(naming.has_value());
    EXPECT_EQ(naming->prefix, QStringLiteral("map_"));
    EXPECT_EQ(naming->extension, QStringLiteral(".png"));

    touch(set + QStringLiteral("/map_256_0.png"));
    touch(set + QStringLiteral("/map_512_0.png"));
    EXPECT_EQ(map->CountTileColumns(), 3);
    for (int c = 3; c < 10; ++c)
        touch(set + QStringLiteral("/map_%1_0.png").arg(c * 256));
    EXPECT_EQ(map->CountTileColumns(), 10);
    for (int c = 10; c < 600; ++c)
        touch(set + QStringLiteral("/map_%1_0.png").arg(c * 256));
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
    writeText(level + QStringLiteral("/london.map"), pointLine(" 51, 30.0000,N,   0, 15.0000,W"));
    auto map = makeMap();
    map->Zoom = 12;
    map->ProbeLevel();
    ASSERT_EQ(map->UpdateGeometry(), 0);
    EXPECT_EQ(tileColumnOf(map->TopLeftLon, 12), 2045);
    EXPECT_EQ(tileRowOf(map->TopLeftLat, 12), 1362);
    EXPECT_FLOAT_EQ(map->ViewLeftLon, -0.263671875f);
    EXPECT_NEAR(map->ViewTopLat, 51.50874, 1e-4);
    EXPECT_NEAR(map->DegreesLatPerTile, 0.054736, 1e-5);
    EXPECT_NEAR(map->DegreesLonPerTile, 0.0, 1e-9); // one column, no span

    // The zoom override takes the place of the level's zoom.
    int override = 13;
    auto overridden = makeMap(&override);
    overridden->Zoom = 12;
    overridden->ProbeLevel();
    overridden->UpdateGeometry();
    EXPECT_FLOAT_EQ(overridden->ViewLeftLon, static_cast<float>(4090.0 / 8192 * 360 - 180));

    // Without a calibration file nothing changes.
    QFile::remove(level + QStringLiteral("/london.map"));
    map->PanX = 3;
    EXPECT_EQ(map->UpdateGeometry(), -1);
    EXPECT_FLOAT_EQ(map->ViewLeftLon, -0.263671875f);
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
            plan.tileSize = 16; // small tiles; the arithmetic does not care
            // One atlas per place, with a level per zoom.
            const QString placeAtlas = atlas.path() + QLatin1Char('/') + QString::fromLatin1(place.name);
            atlas.setFolder(placeAtlas);
            const QString name = QStringLiteral("level%1").arg(zoom, 2, 10, QLatin1Char('0'));
            const CreatorLevel level = makeLevel(placeAtlas, name, plan);
            auto map = makeMap();
            map->Zoom = static_cast<int>(zoom);
            map->ProbeLevel();
            ASSERT_EQ(map->LevelFolder, level.folder);
            ASSERT_EQ(map->UpdateGeometry(), 0);
            EXPECT_EQ(tileRowOf(map->TopLeftLat, zoom), level.ty) << place.name << " zoom " << zoom;
            EXPECT_EQ(tileColumnOf(map->TopLeftLon, zoom), level.tx) << place.name << " zoom " << zoom;
            const double n = std::ldexp(1.0, static_cast<int>(zoom));
            EXPECT_NEAR(map->ViewLeftLon, level.tx / n * 360 - 180, 1e-4) << place.name << " zoom " << zoom;
            EXPECT_NEAR(map->ViewTopLat, tileRowTopLatitude(static_cast<double>(level.ty), zoom), 1e-4)
                << place.name << " zoom " << zoom;
            map->ComputeWindowBounds(1280, 800);
            EXPECT_FLOAT_EQ(map->TopLatitude, map->ViewTopLat);
            // How often a plain floor would have picked the neighbour.
            const double phi = map->TopLeftLat * M_PI / 180;
            if (std::floor((1 - std::log(std::tan(phi) + 1 / std::cos(phi)) / M_PI) * 0.5 * n) != level.ty ||
                std::floor((map->TopLeftLon + 180.0) / 360.0 * n) != level.tx)
                ++offByOneWithoutTolerance;
        }
    }
    // The fixture does reproduce the fault the tolerance mends.
    EXPECT_GT(offByOneWithoutTolerance, 0);
}

TEST(Geometry, RemapKeepsTheRelativePlaceAcrossAZoom)
{
    TempAtlas atlas;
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
    auto map = makeMap(nullptr, &title);
    map->Zoom = 11;
    map->EnterMapView();
    map->PanX = 10;
    map->PanY = 6;
    map->SavePanForZoom();
    EXPECT_EQ(map->SavedColumns, 20);
    EXPECT_EQ(map->SavedRows, 12);
    map->Zoom = 12;
    map->ProbeLevel();
    map->RemapPanAfterZoom();
    EXPECT_EQ(map->PanX, 20);
    EXPECT_EQ(map->PanY, 12);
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
    plan.tileSize = 16;
    const CreatorLevel level = makeLevel(atlas.path(), QStringLiteral("sydney12"), plan);
    auto map = makeMap();
    map->Zoom = 12;
    map->EnterMapView();
    ASSERT_EQ(map->TileWidth, 16);
    map->ComputeWindowBounds(80, 64); // 5 x 4 tiles of the level
    EXPECT_FLOAT_EQ(map->TopLatitude, map->ViewTopLat);
    EXPECT_NEAR(map->LeftLongitude, map->TopLeftLon, 1e-6);
    EXPECT_NEAR(map->RightLongitude, map->LeftLongitude + 5 * map->DegreesLonPerTile, 1e-5);
    EXPECT_NEAR(map->BottomLatitude, map->TopLatitude - 4 * map->DegreesLatPerTile, 1e-5);

    int x = -1, y = -1;
    // Just inside the top-left corner: the top-left pixel of the tiles.
    ASSERT_TRUE(map->MapPointToWindow(map->TopLatitude - 1e-6, map->LeftLongitude + 1e-6, 80, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // South of the top edge means further down.
    ASSERT_TRUE(map->MapPointToWindow(map->TopLatitude - 2.5 * map->DegreesLatPerTile,
                                      map->LeftLongitude + 1.5 * map->DegreesLonPerTile, 80, x, y));
    EXPECT_NEAR(x, 24, 1);
    EXPECT_NEAR(y, 40, 1);
    // On the edge is outside.
    EXPECT_FALSE(map->MapPointToWindow(map->TopLatitude, map->LeftLongitude + 0.001, 80, x, y));
    EXPECT_FALSE(map->MapPointToWindow(map->TopLatitude - 0.001, map->RightLongitude + 1e-4, 80, x, y));

    // A window wider than what is left of the level: the bounds end at the
    // level's edge and positions keep the tiles' own scale.
    map->ComputeWindowBounds(400, 64);
    EXPECT_FLOAT_EQ(map->RightLongitude, map->BottomRightLon);
    ASSERT_TRUE(map->MapPointToWindow(map->TopLatitude - 0.5 * map->DegreesLatPerTile,
                                      map->LeftLongitude + 7.5 * map->DegreesLonPerTile, 400, x, y));
    EXPECT_NEAR(x, 120, 1);
    EXPECT_EQ(level.columns, 10);
}

} // namespace
