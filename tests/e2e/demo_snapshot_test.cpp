// The demo as a user starts it: the desktop program with --demo draws the
// simulated aircraft over an offline atlas of their area, made in the
// user's data folder on first use and reused after.
#include "support/map_test_support.h"

#include "atlas/offline_tiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

ProgramRun runDemoSnapshot(const QString& home, const QString& out, const QStringList& extra = {})
{
    return runProgram(QStringLiteral(AEROVANE_APP), QStringList{QStringLiteral("--demo"), QStringLiteral("--snapshot"), out} + extra,
                      home, 280000);
}

// Tile files of every atlas under the folder, with their change times.
std::map<QString, qint64> tilesUnder(const QString& folder)
{
    std::map<QString, qint64> tiles;
    QDirIterator it(folder, {QStringLiteral("t_*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        tiles[info.filePath()] = info.lastModified().toMSecsSinceEpoch();
    }
    return tiles;
}

bool near(QRgb pixel, const QColor& colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

TEST(Demo, SnapshotShowsAircraftOverTheAtlasMadeOnFirstUseAndReusedAfter)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral(".local/share"));
    const QString first = home.filePath(QStringLiteral("first.png"));

    // The classic map's icons are counted here; the modern style, the
    // demo's own, below.
    const QStringList classic{QStringLiteral("--map-style"), QStringLiteral("classic")};
    const ProgramRun made = runDemoSnapshot(home.path(), first, classic);
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    EXPECT_TRUE(made.errors.contains(QStringLiteral("making the demo's map"))) << made.errors.toStdString();
    // The level the map opens at (the window's run makes the others).
    const std::map<QString, qint64> tiles = tilesUnder(data);
    ASSERT_GT(tiles.size(), 20u);
    for (const auto& [path, time] : tiles)
        ASSERT_TRUE(path.contains(QStringLiteral("/demo-atlas/51.470_-0.450/Demo_08/set/"))) << path.toStdString();

    const QImage image(first);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 800));
    // The map: sea and land of the offline atlas. The aircraft: the blue
    // discs of their icons, some 900 pixels each.
    int sea = 0, land = 0, icon = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sea += near(p, OfflineTileRenderer::kSea, 2);
            land += near(p, OfflineTileRenderer::kLand, 2);
            icon += near(p, QColor(30, 60, 210), 40);
        }
    const int all = image.width() * image.height();
    EXPECT_GT(sea, all / 20);
    EXPECT_GT(land, all / 10);
    EXPECT_GT(icon, 12 * 600) << "fewer than a dozen aircraft drawn";

    // A second start finds the atlas and leaves it as it was; the same
    // simulated sky gives the same picture.
    const QString second = home.filePath(QStringLiteral("second.png"));
    const ProgramRun reused = runDemoSnapshot(home.path(), second, classic);
    ASSERT_EQ(reused.exitCode, 0) << reused.errors.toStdString();
    EXPECT_FALSE(reused.errors.contains(QStringLiteral("making the demo's map"))) << reused.errors.toStdString();
    EXPECT_EQ(tilesUnder(data), tiles);
    EXPECT_EQ(QImage(second), image);

    // The demo's own style: small symbols and short labels on dark cells,
    // the altitude legend at the bottom right; no classic icon.
    const QString modern = home.filePath(QStringLiteral("modern.png"));
    const ProgramRun shown = runDemoSnapshot(home.path(), modern);
    ASSERT_EQ(shown.exitCode, 0) << shown.errors.toStdString();
    const QImage picture(modern);
    int cells = 0, dots = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            cells += qRed(p) < 75 && qGreen(p) < 75 && qBlue(p) < 85 && std::abs(qRed(p) - qBlue(p)) < 30;
            dots += p == kDotBlue;
        }
    EXPECT_GT(cells, 12 * 800) << "fewer than a dozen labels drawn";
    EXPECT_EQ(dots, 0) << "the classic position dots";
}

TEST(Demo, ElsewhereItMakesThatPlacesAtlasAndBadPlacesAreRefused)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString out = home.filePath(QStringLiteral("frankfurt.png"));
    const ProgramRun run = runDemoSnapshot(home.path(), out, {QStringLiteral("--demo-centre"), QStringLiteral("50.03,8.57"),
                                                           QStringLiteral("--size"), QStringLiteral("640x400")});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const std::map<QString, qint64> tiles = tilesUnder(home.filePath(QStringLiteral(".local/share")));
    EXPECT_GT(tiles.size(), 20u);
    for (const auto& [path, time] : tiles)
        ASSERT_TRUE(path.contains(QStringLiteral("/demo-atlas/50.030_8.570/"))) << path.toStdString();
    EXPECT_EQ(QImage(out).size(), QSize(640, 400));

    const ProgramRun bad = runDemoSnapshot(home.path(), out, {QStringLiteral("--demo-centre"), QStringLiteral("95,8")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.errors.contains(QStringLiteral("--demo-centre"))) << bad.errors.toStdString();
}

} // namespace
