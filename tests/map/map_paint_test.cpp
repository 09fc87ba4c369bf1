/*
 * Checks what paintMap draws for a level of generated tiles: where tiles land and how they
 * overlap, the button strip with its zoom number and status line, the texts for a missing folder
 * or for no tiles, the pan view's fit of its picture, and the info page. Each test renders into a
 * fresh image, lets the map take the paint's findings (which can correct the pan), then samples
 * pixels or counts near-white text pixels in bands of rows. MapTileCache is checked for reloading
 * a changed tile within its byte bound and for finding tiles by offsets. A real atlas from shared
 * test data is drawn only when that data is present.
 */
#include "support/map_test_support.h"

#include "map/map_paint.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The view as the map paint leaves it, with what the paint found taken on
// by the map as the view has it taken on; saved for a look when asked.
QImage render(CTrekbuddy& map, QSize size, MapTileCache* cache = nullptr, const char* shot = nullptr)
{
    // The start colour is near-black but not black, so a pure black pixel in the result was put
    // there by the paint itself.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    {
        // The painter lives in its own block so it has ended before the image is saved or
        // returned.
        QPainter p(&image);
        map.TakePaintFindings(paintMap(p, image.rect(), map, MapPaintOptions{}, cache));
    }
    // A copy is saved as <folder>/<shot>.png only when the test names a shot and
    // AEROVANE_MAP_SHOTS is set to a folder.
    const QByteArray folder = qgetenv("AEROVANE_MAP_SHOTS");
    if (shot && !folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(shot) + QStringLiteral(".png"));
    return image;
}

// Each channel above 200 counts as text white; tile colours and backgrounds are expected to stay
// below that.
bool isWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

// Number of white (text) pixels in the band of rows [top, top + height) from x on.
int whiteIn(const QImage& image, int x, int top, int height, int right = -1)
{
    int count = 0;
    // A negative right edge means up to the image's width; the right edge is exclusive and rows
    // are clamped to the image, so whiteIn(image, 4, 99, 17, 420) counts rows 99 to 115 over
    // columns 4 to 419.
    const int end = right < 0 ? image.width() : right;
    for (int y = std::max(0, top); y < std::min(image.height(), top + height); ++y)
        for (int xx = x; xx < end; ++xx)
            count += isWhite(image.pixel(xx, y)) ? 1 : 0;
    return count;
}

// Each test calls make first: until then map is null and level holds no folder.
struct PaintFixture : ::testing::Test {
    TempAtlas atlas;
    CreatorLevel level;
    std::unique_ptr<CTrekbuddy> map;

    void make(int columns, int rows, int tileSize)
    {
        level.zoom = 12;
        level.columns = columns;
        level.rows = rows;
        level.tileSize = tileSize;
        // level is replaced by what makeLevel returns, whose folder is where tests later write
        // their own tiles and pan.jpg.
        level = makeLevel(atlas.path(), QStringLiteral("osm12"), level);
        atlas.setZoom(12);
        map = makeMap();
        // The map view is entered only after the atlas zoom is set, so it opens the level just
        // made.
        map->EnterMapView();
    }
};

TEST_F(PaintFixture, TilesInColumnOrderAtTheirPlacesOnePixelUpAndLeft)
{
    // Ten by eight 64-pixel tiles panned to column 1, row 1: tile (1 + i, 1 + j) is expected at
    // view column i, row j.
    make(10, 8, 64);
    panTo(*map, 1, 1);
    MapTileCache cache;
    const QImage uncached = render(*map, {600, 400}, nullptr, "tiles");
    const QImage cached = render(*map, {600, 400}, &cache);
    // The cache must give the same picture as reading every tile from disk.
    EXPECT_EQ(uncached, cached);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 6; ++j) {
            // The tile's top-left pixel shows at (64 i - 1, 64 j + 32).
            const QPoint inside(64 * i - 1 + 20, 64 * j + kTileOriginY + 20);
            EXPECT_EQ(QColor(uncached.pixel(inside)), tileColour(1 + i, 1 + j)) << i << "," << j;
            // For i = 0 the tile's top-left pixel would be at x = -1, outside the image, so only
            // later columns check the exact corner.
            if (i > 0) {
                EXPECT_EQ(QColor(uncached.pixel(64 * i - 1, 64 * j + 32)), tileColour(1 + i, 1 + j));
            }
        }
    }
    // Past eight columns the window stays black.
    EXPECT_EQ(uncached.pixel(560, 100), qRgb(0, 0, 0));
    // The last row and column of the view come from outside the buffer: black.
    EXPECT_EQ(uncached.pixel(599, 200), qRgb(0, 0, 0));
    // Row 399 and column 599 are the view's last, which the one-pixel shift leaves without a tile
    // pixel.
    EXPECT_EQ(uncached.pixel(300, 399), qRgb(0, 0, 0));
}

TEST_F(PaintFixture, TilesKeepTheirOwnSizeAndLaterOnesOverdraw)
{
    make(4, 3, 64);
    // A bigger tile in column 1, row 0.
    QImage big(100, 100, QImage::Format_RGB32);
    big.fill(Qt::magenta);
    // The file name's offsets are in pixels, so t_64_0 with 64-pixel tiles is column 1, row 0,
    // drawn from x = 63, y = 32.
    ASSERT_TRUE(big.save(level.folder + QStringLiteral("/set/t_64_0.png")));
    const QImage image = render(*map, {400, 300});
    // Its own overhang to the right is overdrawn by column 2, the overhang
    // downwards by row 1 of its own column.
    EXPECT_EQ(QColor(image.pixel(63 + 50, 32 + 50)), QColor(Qt::magenta));
    EXPECT_EQ(QColor(image.pixel(63 + 50, 32 + 80)), tileColour(1, 1));
    // Column 2 starts at 2 * 64 - 1 = 127, so x = 137 lies in the bigger tile's overhang and shows
    // column 2's colour.
    EXPECT_EQ(QColor(image.pixel(127 + 10, 32 + 10)), tileColour(2, 0));
}

TEST_F(PaintFixture, StripZoomNumberAndStatusLine)
{
    make(4, 3, 256);
    const QImage image = render(*map, {800, 600}, nullptr, "strip");
    // Each button picture is compared from its pixel (1, 1) with the image at (left, 0), the same
    // one pixel up and left as the tiles.
    for (const StripButton& button : stripButtons()) {
        const QImage& picture = button.picture;
        EXPECT_EQ(picture.height(), 32);
        int differing = 0;
        for (int y = 1; y < 32; ++y)
            for (int x = 1; x < picture.width(); ++x)
                differing += image.pixel(button.left + x - 1, y - 1) != picture.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "button at " << button.left;
    }
    // The eight buttons' widths in strip order; the wide first one is the Zoom button and the
    // 55-pixel one sits between the arrows.
    const std::vector<int> widths{80, 32, 32, 55, 32, 32, 32, 32};
    for (size_t k = 0; k < widths.size(); ++k)
        EXPECT_EQ(stripButtons()[k].picture.width(), widths[k]);
    // Columns 79 to 127 over rows 0 to 30 hold the zoom number; more than 20 white pixels says it
    // was drawn.
    EXPECT_GT(whiteIn(image, 79, 0, 31, 128), 20);  // "12" between the Zoom button and the arrows
    EXPECT_GT(whiteIn(image, 409, 7, 16), 100);     // status line
    // Rows 25 to 30 below the status text stay free of white.
    EXPECT_EQ(whiteIn(image, 409, 25, 6), 0);
}

TEST_F(PaintFixture, MissingLevelFolderText)
{
    make(4, 3, 256);
    panTo(*map, 4, 2);
    // Pointing the atlas at a folder that does not exist makes FindLevelFolder find no level.
    atlas.setFolder(atlas.path() + QStringLiteral("/nowhere"));
    map->FindLevelFolder();
    ASSERT_TRUE(map->LevelFolder().isEmpty());
    const QImage image = render(*map, {800, 600}, nullptr, "missing-folder");
    // Painting with no level folder also puts the pan back to 0, 0.
    EXPECT_EQ(map->PanX(), 0);
    EXPECT_EQ(map->PanY(), 0);
    // Four text lines, each band 17 rows high starting at rows 99, 149, 199 and 249, from x = 4 to
    // 419.
    for (int line = 0; line < 4; ++line)
        EXPECT_GT(whiteIn(image, 4, 99 + 50 * line, 17, 420), 150) << line;
    EXPECT_EQ(whiteIn(image, 0, 299, 200), 0);
    EXPECT_EQ(whiteIn(image, 0, 120, 28), 0); // between the lines
}

TEST_F(PaintFixture, NoTilesTextCorrectsThePan)
{
    // Twenty 16-pixel columns with the pan set to column 30, past the last, so no tile is there to
    // draw.
    make(20, 12, 16);
    panTo(*map, 30, 0);
    const QImage image = render(*map, {800, 600}, nullptr, "no-tiles");
    // The paint moves the pan back to column 17 and marks the geometry stale, so the next paint
    // uses the corrected pan.
    EXPECT_EQ(map->PanX(), 17);
    EXPECT_EQ(map->PanY(), 0);
    EXPECT_TRUE(map->GeometryStale());
    for (int line = 0; line < 7; ++line)
        EXPECT_GT(whiteIn(image, 4, 99 + 50 * line, 17, 420), 150) << line;
    // The next paint shows tiles.
    const QImage next = render(*map, {800, 600});
    // (5, 40) lies in the first tile below the strip, now column 17 of row 0, and the no-tiles
    // text is gone.
    EXPECT_EQ(QColor(next.pixel(5, 40)), tileColour(17, 0));
    EXPECT_EQ(whiteIn(next, 0, 99, 400), 0);
}

TEST_F(PaintFixture, NoTilesOnANarrowLevelResetsToZero)
{
    // With only two columns, a pan past the end goes back to column 0.
    make(2, 2, 16);
    panTo(*map, 5, 0);
    render(*map, {800, 600});
    EXPECT_EQ(map->PanX(), 0);
}

TEST_F(PaintFixture, PanViewFitsTheImage)
{
    make(4, 3, 64);
    QImage pan(4000, 2000, QImage::Format_RGB32);
    pan.fill(QColor(200, 30, 30));
    ASSERT_TRUE(pan.save(level.folder + QStringLiteral("/pan.jpg")));
    map->OpenPanView();
    QImage image = render(*map, {1000, 800}, nullptr, "pan-view");
    // 4000 by 2000 in a 1000 by 800 window is limited by width: a scale of 1000 / 4000 = 0.25
    // gives 1000 by 500.
    EXPECT_EQ(map->panImageFit().PanImageWidth, 4000);
    EXPECT_FLOAT_EQ(map->panImageFit().PanShownWidth, 1000);
    EXPECT_FLOAT_EQ(map->panImageFit().PanShownHeight, 500);
    // (500, 282) is the middle of the shown picture below the strip; 510 rows down is past its
    // 500, so black there.
    EXPECT_GT(qRed(image.pixel(500, 32 + 250)), 150);
    EXPECT_EQ(image.pixel(500, 32 + 510), qRgb(0, 0, 0));
    // The instruction line's white text lies between x = 19 and 699 in rows 4 to 16.
    EXPECT_GT(whiteIn(image, 19, 4, 13, 700), 50); // the instruction line

    QImage tall(1000, 2000, QImage::Format_RGB32);
    tall.fill(QColor(200, 30, 30));
    ASSERT_TRUE(tall.save(level.folder + QStringLiteral("/pan.jpg")));
    image = render(*map, {1000, 800});
    // 1000 by 2000 is limited by height: a scale of 800 / 2000 = 0.4 gives 400 by 800.
    EXPECT_FLOAT_EQ(map->panImageFit().PanShownWidth, 400);
    EXPECT_FLOAT_EQ(map->panImageFit().PanShownHeight, 800);
    // Drawn below the strip, the 800 rows run past the window's bottom; x = 390 is inside the 400
    // shown columns, x = 410 outside.
    EXPECT_GT(qRed(image.pixel(390, 790)), 150); // cut off at the bottom
    EXPECT_EQ(image.pixel(410, 400), qRgb(0, 0, 0));
}

TEST_F(PaintFixture, PanViewWithoutImageSaysHowToMakeOne)
{
    make(4, 3, 64);
    map->OpenPanView();
    const QImage image = render(*map, {1000, 800}, nullptr, "pan-missing");
    // Three text lines, 25 rows high from rows 99, 149 and 199, from x = 49 to the window's right.
    for (int line = 0; line < 3; ++line)
        EXPECT_GT(whiteIn(image, 49, 99 + 50 * line, 25), 150) << line;
    // No strip in the pan view.
    EXPECT_EQ(image.pixel(150, 15), qRgb(0, 0, 0));
}

TEST_F(PaintFixture, InfoPageLines)
{
    make(4, 3, 64);
    // The info page takes the bounds of what an 800 by 600 window shows.
    const WindowBounds shown = map->projection({800, 600}).bounds();
    const auto lines = mapInfoLines(*map, shown);
    // Sixteen lines from y = 50 down to y = 590, with the last telling how to go back to the map.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0].y, 50);
    EXPECT_EQ(lines[0].text, QString::asprintf("TopLeftLat %f ", double(map->calibration().TopLeftLat)));
    EXPECT_TRUE(lines[6].text.startsWith(QStringLiteral("MapLatDeg 0.")));  // north: positive
    EXPECT_TRUE(lines[7].text.startsWith(QStringLiteral("MapLonDeg -0."))); // left minus right
    EXPECT_EQ(lines[12].text, QStringLiteral("TileWidth 64 "));
    EXPECT_EQ(lines[15].y, 590);
    EXPECT_EQ(lines[15].text, QStringLiteral("to continue using the program"));

    // 640 rows, so the line at y = 590 and its text below it fit in the image.
    QImage image(800, 640, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        paintMapInfo(p, *map, shown, MapPaintOptions{});
    }
    // (81, 51) lies in the first line's box, which is grey (50, 50, 50) rather than the black
    // fill.
    EXPECT_EQ(QColor(image.pixel(81, 51)), QColor(50, 50, 50)); // the text's own background
}

TEST(TileCache, ChangedTileShowsAtTheNextPaintAndTheCacheIsBounded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t_0_0.png"));
    QImage tile(64, 64, QImage::Format_RGB32);
    tile.fill(Qt::red);
    tile.save(path);
    // The bound is three 64 by 64 tiles at four bytes a pixel: 49152 bytes.
    MapTileCache cache(3 * 64 * 64 * 4);
    EXPECT_EQ(QColor(cache.tile(path).pixel(0, 0)), QColor(Qt::red));
    // A different size makes the file on disk differ, and the next lookup gives the green picture,
    // not the cached red one.
    tile = QImage(64, 65, QImage::Format_RGB32); // other size on disk
    tile.fill(Qt::green);
    tile.save(path);
    EXPECT_EQ(QColor(cache.tile(path).pixel(0, 0)), QColor(Qt::green));
    // Nine more tiles each loaded once; the cache must drop older ones to stay within its
    // three-tile bound.
    for (int k = 1; k < 10; ++k) {
        const QString other = dir.filePath(QStringLiteral("t_%1_0.png").arg(k * 64));
        tile.save(other);
        cache.tile(other);
    }
    EXPECT_LE(cache.bytes(), 3 * 64 * 64 * 4);
    // The listing finds "*_X_Y.*" whatever the prefix and extension.
    EXPECT_EQ(cache.findTile(dir.path(), 128, 0), QStringLiteral("t_128_0.png"));
    // No file has offsets 12, 0, so nothing is found.
    EXPECT_FALSE(cache.findTile(dir.path(), 12, 0).has_value());
    // An empty file: findTile matches by name, and the .jpeg extension counts as well as .png.
    QFile(dir.filePath(QStringLiteral("x_640_0.jpeg"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(cache.findTile(dir.path(), 640, 0), QStringLiteral("x_640_0.jpeg"));
}

// A real Trekbuddy map in a temporary atlas, under a level folder ending in two digits.
TEST(RealAtlas, KruhcWorldMapShowsItsTiles)
{
    const QString data = testDataFolder();
    // The test needs the shared data folder and is skipped without it.
    if (data.isEmpty())
        GTEST_SKIP() << "shared test data is absent";
    TempAtlas atlas;
    const QString source = data + QStringLiteral("/realdata/trekbuddy/kruhc_world_2019");
    // The level folder name ends in 02, the zoom set below.
    const QString level = atlas.path() + QStringLiteral("/world02");
    QDir().mkpath(level + QStringLiteral("/set"));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("/world.map"), level + QStringLiteral("/world.map")));
    // Every file in the source set folder is copied, not just known names.
    for (const QString& name : QDir(source + QStringLiteral("/set")).entryList(QDir::Files))
        QFile::copy(source + QStringLiteral("/set/") + name, level + QStringLiteral("/set/") + name);
    atlas.setZoom(2);
    auto map = makeMap();
    map->EnterMapView();
    EXPECT_EQ(map->Zoom(), 2);
    EXPECT_EQ(map->TileWidth(), 240);
    EXPECT_EQ(map->TileHeight(), 320);
    EXPECT_EQ(map->CountTileColumns(), 6);
    EXPECT_EQ(map->CountTileRows(), 3);
    EXPECT_FLOAT_EQ(map->calibration().TopLeftLat, 85.0f);
    EXPECT_FLOAT_EQ(map->calibration().BottomRightLat, -70.0f);
    EXPECT_FLOAT_EQ(map->calibration().TopLeftLon, -180.0f);
    // Six columns across 360 degrees give 60 degrees of longitude per tile.
    EXPECT_FLOAT_EQ(map->geometry().DegreesLonPerTile, 60.0f);
    const QImage image = render(*map, {1280, 800}, nullptr, "real-world");
    int coloured = 0;
    // Sampling every 7th pixel from row 40 gives 109 rows by 183 columns, 19947 samples; over 5000
    // not black means about a quarter of them show tiles.
    for (int y = 40; y < 800; y += 7)
        for (int x = 0; x < 1280; x += 7)
            coloured += image.pixel(x, y) != qRgb(0, 0, 0) ? 1 : 0;
    EXPECT_GT(coloured, 5000);
}

} // namespace
