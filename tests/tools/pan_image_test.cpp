/*
 * Exercises building a pan image from a level's tile set. The fixture makes a "World 05/set"
 * folder in a temporary directory and points the settings store at a file there. makeLevel fills
 * that folder with solid-coloured tiles, each named by its pixel offset. The tests run
 * pan::makePanImage and compare the saved pan.jpg, the returned Outcome and the callback calls
 * with what the tiles imply. They also require that no pan.jpg.* file is left in the level folder
 * afterwards.
 */
#include "support/test_support.h"
#include "ui/settings.h"
#include "tools/pan_image.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Gives each tile its own colour, every channel taken mod 256; for example, (3, 2) gives (111,
// 106, 455 mod 256 = 199).
QColor tileColour(int c, int r)
{
    return QColor((c * 37) % 256, (r * 53) % 256, ((c + r) * 91) % 256);
}

class PanImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        level = QString::fromStdString(dir.path().string()) + QStringLiteral("/World 05");
        ASSERT_TRUE(QDir().mkpath(level + QStringLiteral("/set")));
        // Points the settings store at a file inside the temporary directory.
        Settings::setStoreFileForTests(QString::fromStdString((dir.path() / "NAVRO.conf").string()));
    }
    // A level of solid-coloured tiles named as atlas makers name them.
    void makeLevel(int columns, int rows, int tileSize, const char* format = "JPG")
    {
        // One image is refilled for every tile instead of making a new one each time.
        QImage tile(tileSize, tileSize, QImage::Format_RGB32);
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r) {
                tile.fill(tileColour(c, r));
                // Tile (c, r) is saved under offset (c × tileSize, r × tileSize), so with 64-pixel
                // tiles, tile (3, 2) becomes t_192_128.
                ASSERT_TRUE(tile.save(tilePath(c * tileSize, r * tileSize, format), format, 95));
            }
    }
    QString tilePath(int x, int y, const char* format = "JPG") const
    {
        // The file extension is the format name in lower case.
        return level + QStringLiteral("/set/t_%1_%2.%3").arg(x).arg(y).arg(QString::fromLatin1(format).toLower());
    }
    static bool near(QColor a, QColor b)
    {
        // Each channel may differ by less than 12, which allows for JPEG loss.
        return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
               std::abs(a.blue() - b.blue()) < 12;
    }
    QStringList leftovers() const
    {
        // Lists files matching pan.jpg.* in the level folder; every test expects this list to be
        // empty.
        return QDir(level).entryList({QStringLiteral("pan.jpg.*")}, QDir::Files);
    }

    TempDirectory dir;
    QString level;
};

} // namespace

TEST_F(PanImageTest, LaysTheTilesOutInEightyPixelSquares)
{
    makeLevel(20, 12, 64);
    QFile::remove(tilePath(64 * 5, 64 * 7)); // a missing tile stays black
    const CTileCount count(level);
    // Every tile becomes an 80-pixel square, so 20 × 80 = 1600 and 12 × 80 = 960, whatever the
    // tile size.
    EXPECT_EQ(pan::tileCountText(count),
              QStringLiteral("Tile count width 20, height 12\nPan image pixal size width 1600, height 960"));
    EXPECT_EQ(pan::tileInfoText(count), QStringLiteral("Tile 0_0 pixels width  64, height 64\nTile 0_0 colour depth 32"));

    std::vector<int> progress;
    pan::Callbacks callbacks;
    callbacks.progress = [&](int done, int total) {
        // The total is the row count: progress is reported once per row.
        EXPECT_EQ(total, 12);
        progress.push_back(done);
    };
    const pan::Outcome outcome = pan::makePanImage(level, callbacks);
    ASSERT_EQ(outcome.result, pan::Result::Saved);
    EXPECT_EQ(progress.size(), 12u);
    const QImage image(level + QStringLiteral("/pan.jpg"));
    ASSERT_EQ(image.size(), QSize(1600, 960));
    // The centre of square (c, r) lies at (80c + 40, 80r + 40).
    for (const auto& [c, r] : {std::pair{0, 0}, {3, 2}, {19, 11}, {7, 3}})
        EXPECT_TRUE(near(image.pixelColor(80 * c + 40, 80 * r + 40), tileColour(c, r))) << c << "," << r;
    // Tile (3, 2) fills the square from (240, 160).
    EXPECT_TRUE(near(image.pixelColor(242, 162), tileColour(3, 2)));
    EXPECT_TRUE(near(image.pixelColor(80 * 5 + 40, 80 * 7 + 40), Qt::black));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PanImageTest, LargeTilesPngTilesAndTheDrawingLimit)
{
    // 512-pixel PNG tiles are still scaled down to 80 pixels: 3 × 80 = 240 by 2 × 80 = 160.
    makeLevel(3, 2, 512, "PNG");
    pan::Outcome outcome = pan::makePanImage(level);
    ASSERT_EQ(outcome.result, pan::Result::Saved);
    QImage image(level + QStringLiteral("/pan.jpg"));
    EXPECT_EQ(image.size(), QSize(240, 160));
    // (200, 120) falls in column 2 (x 160 to 239) and row 1 (y 80 to 159).
    EXPECT_TRUE(near(image.pixelColor(200, 120), tileColour(2, 1)));

    // 500 contiguous columns: 40 000 pixels wide, drawn up to 32 000 only.
    QDir(level + QStringLiteral("/set")).removeRecursively();
    QDir().mkpath(level + QStringLiteral("/set"));
    QImage tile(8, 8, QImage::Format_RGB32);
    tile.fill(Qt::white);
    for (int c = 0; c < 500; ++c)
        ASSERT_TRUE(tile.save(tilePath(8 * c, 0), "JPG"));
    outcome = pan::makePanImage(level);
    ASSERT_EQ(outcome.result, pan::Result::Saved);
    EXPECT_EQ(outcome.columns, 500);
    image.load(level + QStringLiteral("/pan.jpg"));
    // The picture keeps its full width of 500 × 80 pixels even though not all of it is drawn.
    ASSERT_EQ(image.size(), QSize(40000, 80));
    // Column 399 starts at x 31 920, inside the limit; column 400 starts at 32 000 and stays
    // black.
    EXPECT_TRUE(near(image.pixelColor(399 * 80 + 40, 40), Qt::white));
    EXPECT_TRUE(near(image.pixelColor(400 * 80 + 40, 40), Qt::black));
}

TEST_F(PanImageTest, CancelAndFailuresLeaveTheEarlierPictureAlone)
{
    makeLevel(4, 3, 32);
    QFile old(level + QStringLiteral("/pan.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Known contents, so the test can see whether a failed or cancelled run touched the file.
    old.write("earlier picture");
    old.close();

    std::atomic<bool> cancel{false};
    pan::Callbacks callbacks;
    callbacks.cancel = &cancel;
    callbacks.progress = [&](int done, int) {
        // Asks for a cancel after the first row, so the run stops part-way through.
        if (done == 1)
            cancel = true;
    };
    EXPECT_EQ(pan::makePanImage(level, callbacks).result, pan::Result::Cancelled);
    QFile check(level + QStringLiteral("/pan.jpg"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("earlier picture"));
    EXPECT_TRUE(leftovers().isEmpty());

    // pan.jpg cannot be replaced: it is a folder.
    QFile::remove(level + QStringLiteral("/pan.jpg"));
    // A folder at the target path makes the final write fail.
    QDir().mkdir(level + QStringLiteral("/pan.jpg"));
    pan::Outcome failed = pan::makePanImage(level);
    EXPECT_EQ(failed.result, pan::Result::WriteFailed);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
    // Removes the folder so later steps can write pan.jpg again.
    QDir().rmdir(level + QStringLiteral("/pan.jpg"));

    // A reference tile that does not load: said once, the rest still drawn
    // with 256-pixel names assumed (none found here, so all black).
    QFile bad(tilePath(0, 0));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bad.write("not a picture");
    bad.close();
    int said = 0;
    pan::Callbacks badCallbacks;
    badCallbacks.referenceUnloadable = [&] { ++said; };
    const pan::Outcome outcome = pan::makePanImage(level, badCallbacks);
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(outcome.referenceUnloadable);

    // No reference tile: nothing to make.
    QFile::remove(tilePath(0, 0));
    QFile::remove(level + QStringLiteral("/pan.jpg"));
    // Tile 0_0 is the reference, and without it there is nothing to make.
    EXPECT_EQ(pan::makePanImage(level).result, pan::Result::NoTiles);
    EXPECT_FALSE(QFile::exists(level + QStringLiteral("/pan.jpg")));
    EXPECT_EQ(CTileCount(level).referenceWidth(), 0);
}
