// The web map's tiles: an atlas level's own files where a level covers the
// tile, the offline renderer's drawing elsewhere.
#include "atlas/atlas_maker.h"
#include "atlas/offline_tiles.h"
#include "webmap/atlas_tile_provider.h"
#include "webmap/web_map.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(AtlasTileProvider, AtlasTilesAreTheLevelsFilesAndTheRestIsDrawnOffline)
{
    QTemporaryDir dir;
    AtlasRequest request;
    request.outDir = dir.path();
    request.name = QStringLiteral("Thames");
    request.north = 51.9;
    request.south = 51.2;
    request.west = -0.9;
    request.east = 0.3;
    request.zoomFrom = 7;
    request.zoomTo = 8;
    ASSERT_TRUE(makeAtlas(request).ok);
    const AtlasLevel level = atlasLevel(request.north, request.south, request.west, request.east, 8);

    AtlasTileProvider tiles(dir.path(), true, 2);
    ASSERT_EQ(tiles.levels().size(), 2u);
    EXPECT_EQ(tiles.levels().at(8), QDir(dir.path()).filePath(atlasLevelName(request.name, 8)));

    // Every tile of the level, byte for byte, at its place on the grid.
    for (int i = 0; i < level.columns; ++i) {
        for (int j = 0; j < level.rows; ++j) {
            const QString file = QStringLiteral("%1/%2/set/t_%3_%4.png")
                                     .arg(dir.path(), atlasLevelName(request.name, 8))
                                     .arg(i * 256)
                                     .arg(j * 256);
            const std::optional<WebTile> tile = tiles.tile(8, level.firstColumn + i, level.firstRow + j, "png");
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->contentType, "image/png");
            EXPECT_EQ(QByteArray::fromStdString(tile->bytes), fileBytes(file));
        }
    }

    // Outside the level, and at a zoom no level has: the renderer's tile,
    // the same again once it has left the two-tile cache.
    const OfflineTileRenderer renderer;
    const int outside[][3] = {{8, level.firstColumn + level.columns, level.firstRow}, {9, 255, 170}, {3, 3, 2}};
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& t : outside) {
            SCOPED_TRACE(testing::Message() << t[0] << "/" << t[1] << "/" << t[2]);
            EXPECT_TRUE(tiles.atlasTileFile(t[0], t[1], t[2]).isEmpty());
            const std::optional<WebTile> tile = tiles.tile(t[0], t[1], t[2], "png");
            ASSERT_TRUE(tile);
            EXPECT_EQ(tile->bytes, encodeWebTile(renderer.renderTile(t[0], t[1], t[2]), "png").bytes);
        }
    }
    const std::optional<WebTile> jpeg = tiles.tile(4, 7, 5, "jpg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->contentType, "image/jpeg");
    EXPECT_EQ(jpeg->bytes.substr(0, 3), std::string("\xFF\xD8\xFF"));
    // Past the data's detail there is nothing to draw.
    EXPECT_FALSE(tiles.tile(kMaxOfflineZoom + 1, 0, 0, "png"));
    AtlasTileProvider atlasOnly(dir.path(), false);
    EXPECT_FALSE(atlasOnly.tile(3, 3, 2, "png"));
}

TEST(AtlasTileProvider, LevelsOffTheGridArePassedOver)
{
    // A real Trekbuddy atlas of 240-pixel tiles: its levels do not line up
    // with 256-pixel grid tiles, so the offline tiles stand in for them.
    const QString world = QStringLiteral(AEROVANE_TESTDATA "/realdata/trekbuddy/kruhc_world_2019");
    if (!QDir(world).exists())
        GTEST_SKIP() << "no " << world.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(world, dir.filePath(QStringLiteral("world_02"))));
    AtlasTileProvider tiles(dir.path(), false);
    EXPECT_TRUE(tiles.levels().empty());
}

TEST(WebAddress, IsAPortWithAnAddressOrNot)
{
    struct Case {
        const char* text;
        const char* address; // nullptr: not one
        int port;
    };
    const Case cases[] = {
        {"8081", "127.0.0.1", 8081}, {"0.0.0.0:8080", "0.0.0.0", 8080}, {"[::1]:9000", "::1", 9000},
        {"localhost:1", "localhost", 1}, {"0", nullptr, 0}, {"65536", nullptr, 0}, {"sky.cu8", nullptr, 0},
        {":8080", nullptr, 0}, {"::1:8080", nullptr, 0}, {"[::1]", nullptr, 0}, {"80 ", nullptr, 0},
        {"+80", nullptr, 0}, {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<WebAddress> where = parseWebAddress(c.text);
        ASSERT_EQ(where.has_value(), c.address != nullptr);
        if (where) {
            EXPECT_EQ(where->address, c.address);
            EXPECT_EQ(where->port, c.port);
        }
    }
}
