// Atlas files that are not what they seem: an oversized calibration, FIFOs
// and devices where files should be, a tile folder listed in any order.
#include "support/map_test_support.h"

#include "map/map_paint.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

namespace {

void writeImage(const QString& path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path, "PNG");
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

const QByteArray kLondon = "Point01,xy,   10,   20,in, deg, 51, 30.0000,N,   0, 15.0000,W, grid,   ,,,N\n";

// A level folder "london12" with one 256-pixel tile and the given calibration.
QString londonLevel(const TempAtlas& atlas)
{
    const QString level = atlas.path() + QStringLiteral("/london12");
    QDir().mkpath(level + QStringLiteral("/set"));
    writeImage(level + QStringLiteral("/set/t_0_0.png"), 256, 256);
    return level;
}

QImage renderPanView(CTrekbuddy& map)
{
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    paintMap(p, image.rect(), map, MapPaintOptions{});
    return image;
}

} // namespace

TEST(AtlasFiles, ACalibrationFileBeyondASaneSizeIsNotRead)
{
    TempAtlas atlas;
    const QString level = londonLevel(atlas);
    atlas.setZoom(12);
    auto map = makeMap();
    map->ProbeLevel();
    const QString file = level + QStringLiteral("/london.map");
    writeText(file, kLondon);
    ASSERT_EQ(map->UpdateGeometry(), 0);
    EXPECT_FLOAT_EQ(map->calibration().TopLeftLat, 51.5f);

    // The same point after one line of 100 000 characters: as unreadable as a missing file.
    writeText(file, QByteArray(100000, 'x') + "\n" +
                        "Point01,xy,   10,   20,in, deg, 40, 0.0000,N,   3, 0.0000,W, grid,   ,,,N\n");
    EXPECT_EQ(map->UpdateGeometry(), -1);
    EXPECT_FLOAT_EQ(map->calibration().TopLeftLat, 51.5f);
}

TEST(AtlasFiles, ALongLineIsLookedAtInPiecesOfTheLineLimit)
{
    // A point line after 498 filler characters on the same line is a piece of its own.
    const QByteArray line = QByteArray(498, ' ') + kLondon;
    EXPECT_FLOAT_EQ(parseMapCalibration(line).TopLeftLat, 51.5f);
    // One character more and the point line is cut between two pieces.
    EXPECT_FLOAT_EQ(parseMapCalibration(QByteArray(497, ' ') + kLondon).TopLeftLat, 0.0f);
    // Line ends of both kinds, and a last line without one.
    EXPECT_FLOAT_EQ(parseMapCalibration("x\r\n" + kLondon.trimmed()).TopLeftLon, -0.25f);
}

TEST(AtlasFiles, OnlyRegularFilesAreOpened)
{
    TempAtlas atlas;
    const QString level = londonLevel(atlas);
    atlas.setZoom(12);
    QString title;
    auto map = makeMap(nullptr, &title);
    map->ProbeLevel();
    writeText(level + QStringLiteral("/london.map"), kLondon);
    ASSERT_EQ(map->UpdateGeometry(), 0);

    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make;
    } cases[] = {{"a FIFO", [](const QString& p) { return mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
                 {"a link to /dev/zero", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = level + QStringLiteral("/london.map");
        QFile::remove(file);
        ASSERT_TRUE(c.make(file));
        EXPECT_EQ(map->UpdateGeometry(), -1);
        map->SavePanForZoom();
        title.clear();
        map->RemapPanAfterZoom();
        EXPECT_TRUE(title.startsWith(QStringLiteral("Aerovane Trekbuddy"))); // the title names the file found

        // The pan picture: a FIFO, a link to a device or a file that is no
        // picture each say the pan.jpg cannot be read, unlike a missing one.
        const QString pan = level + QStringLiteral("/pan.jpg");
        QFile::remove(pan);
        map->OpenPanView();
        const QImage missing = renderPanView(*map);
        ASSERT_TRUE(c.make(pan));
        const QImage unreadable = renderPanView(*map);
        EXPECT_NE(unreadable, missing);
        QFile::remove(pan);
        writeText(pan, "not a picture");
        EXPECT_EQ(renderPanView(*map), unreadable);
        QFile::remove(pan);
        map->ClosePanView();
    }

    // A FIFO where the reference tile should be gives no tile size, at once.
    QFile::remove(level + QStringLiteral("/set/t_0_0.png"));
    ASSERT_EQ(mkfifo(QFile::encodeName(level + QStringLiteral("/set/t_0_0.png")).constData(), 0600), 0);
    map->ProbeLevel();
    EXPECT_EQ(map->TileWidth(), 0);
}

TEST(AtlasFiles, TheReferenceTileHasBothOffsetsZeroInAnyListingOrder)
{
    const QStringList names = {QStringLiteral("world_1200_0.png"), QStringLiteral("world_0_3400.png"),
                               QStringLiteral("world_0_0.png"), QStringLiteral("world_2560_0.png")};
    QStringList reversed = names;
    const QStringList& forwards = names;
    std::reverse(reversed.begin(), reversed.end());
    for (const QStringList* order : {&forwards, const_cast<const QStringList*>(&reversed)}) {
        const ReferenceTiles found = findReferenceTiles(QString(), order);
        EXPECT_EQ(found.probe, QStringLiteral("world_0_0.png"));
        EXPECT_EQ(found.named, QStringLiteral("world_0_0.png"));
    }
    // Without "_" before the offsets the tile gives the size but no naming.
    const QStringList bare = {QStringLiteral("t10_0.png"), QStringLiteral("t0_0.png")};
    const ReferenceTiles found = findReferenceTiles(QString(), &bare);
    EXPECT_EQ(found.probe, QStringLiteral("t0_0.png"));
    EXPECT_FALSE(found.named.has_value());

    // On disk, made in both orders (so listed in both, whatever the file
    // system's order): an edge tile of another size never gives the tile size.
    for (bool edgeFirst : {true, false}) {
        SCOPED_TRACE(edgeFirst);
        TempAtlas atlas;
        const QString set = atlas.path() + QStringLiteral("/world12/set");
        QDir().mkpath(set);
        const QString edge = set + QStringLiteral("/world_1200_0.png"), origin = set + QStringLiteral("/world_0_0.png");
        writeImage(edgeFirst ? edge : origin, edgeFirst ? 100 : 300, 50);
        writeImage(edgeFirst ? origin : edge, edgeFirst ? 300 : 100, 50);
        writeImage(set + QStringLiteral("/world_300_0.png"), 300, 50);
        atlas.setZoom(12);
        auto map = makeMap();
        map->ProbeLevel();
        EXPECT_EQ(map->TileWidth(), 300);
        EXPECT_EQ(map->tileNaming()->referenceName, QStringLiteral("world_0_0.png"));
    }
}

TEST(AtlasFiles, TheTileFolderIsListedOncePerLevelChange)
{
    TempAtlas atlas;
    const QString set = atlas.path() + QStringLiteral("/z12/set");
    QDir().mkpath(set);
    for (int c = 0; c < 3; ++c)
        writeImage(set + QStringLiteral("/map_%1_0.png").arg(c * 256), 256, 256);
    atlas.setZoom(12);
    auto map = makeMap();
    map->ProbeLevel();
    EXPECT_EQ(map->CountTileColumns(), 3);
    // Another reference tile in its place: the counts and the naming still
    // follow the one found as the level was probed, without listing the
    // folder again.
    ASSERT_TRUE(QFile::rename(set + QStringLiteral("/map_0_0.png"), set + QStringLiteral("/other_0_0.png")));
    EXPECT_EQ(map->tileNaming()->prefix, QStringLiteral("map_"));
    // A level change (here: the same level probed again) lists it afresh.
    map->ProbeLevel();
    EXPECT_EQ(map->tileNaming()->prefix, QStringLiteral("other_"));
    EXPECT_EQ(map->CountTileColumns(), 1);
}
