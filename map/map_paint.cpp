/*
 * Draws the tile map view, the pan view and the map information page. Both views compose into a
 * black off-screen buffer, which is the cache's when one is given, then copy it to the painter
 * shifted by one pixel. The map view draws the zoom number, the button strip and a status line,
 * then lays tiles from the level folder. Each tile's "X_Y" pixel position is looked up in a cached
 * folder listing and the tile is decoded through the cache's least-recently-used store. What a
 * paint discovers goes back as MapPaintFindings instead of being written to the map.
 */
#include "map/map_paint.h"

#include "ui/regular_file.h"
#include "ui/text_style.h"
#include "map/trekbuddy.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// How long, in milliseconds, a listing must have been taken after its folder's last change before
// it can be reused.
constexpr qint64 kQuietMs = 2000;
// The most of a file read as one tile or as a level's pan picture (a pan
// picture of the largest level is a few hundred megabytes at most).
constexpr qint64 kTileFileLimit = 16 * 1024 * 1024;
constexpr qint64 kPanFileLimit = 512 * 1024 * 1024;
const QString kNoBuffer = QStringLiteral("Error could not CreateCompatibleBitmap");

// A map text face with the character cell (height and average width) asked for.
QFont mapTextFont(int cellHeight, int averageWidth)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setStyleHint(QFont::Serif, QFont::PreferQuality);
    font.setWeight(QFont::Normal);
    font.setPixelSize(std::max(1, cellHeight));
    const QFontMetrics full(font);
    // When the face's line height overshoots the cell, the pixel size shrinks in proportion: a
    // 32-pixel cell whose line is 38 pixels tall becomes 32 * 32 / 38 = 26 pixels.
    if (full.height() > cellHeight)
        font.setPixelSize(std::max(1, cellHeight * cellHeight / full.height()));
    const int average = QFontMetrics(font).averageCharWidth();
    // The stretch is a percentage that brings the average character width to the one asked for: an
    // average of 8 against 16 wanted gives 200. It is clamped to 1..4000, and skipped when either
    // width is zero.
    if (average > 0 && averageWidth > 0)
        font.setStretch(std::clamp(100 * averageWidth / average, 1, 4000));
    return font;
}

// White text on an opaque black cell, top-left corner at (x, y).
void drawMapText(QPainter& painter, int x, int y, const QString& text)
{
    // Metrics are taken for the painter's device, so the black cell matches the text as that
    // device renders it.
    const QFontMetrics metrics(painter.font(), painter.device());
    painter.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), Qt::black);
    painter.setPen(Qt::white);
    // drawText takes the baseline, so adding the ascent keeps (x, y) as the cell's top-left.
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

void drawMapLines(QPainter& painter, int x, int firstY, const QStringList& lines)
{
    int y = firstY;
    for (const QString& line : lines) {
        drawMapText(painter, x, y, line);
        // Lines are a fixed 50 pixels apart, whatever the font size.
        y += 50;
    }
}

// The off-screen buffer, black; null (after the message) when it cannot be made.
QImage& makeBuffer(const QRect& area, const CTrekbuddy& map, MapTileCache* cache, QImage& local)
{
    // With a cache the buffer belongs to the cache, which nulls it on a size change. Without one
    // it is the caller's `local`, which must outlive the returned reference.
    QImage& buffer = cache ? cache->buffer(area.size()) : local;
    // A buffer of the right size is reused and only refilled; anything else, a null image
    // included, is allocated afresh.
    if (buffer.size() != area.size())
        buffer = QImage(area.size(), QImage::Format_RGB32);
    // A failed allocation leaves a null image. The message is shown on the map, and callers must
    // stop when they see isNull.
    if (buffer.isNull()) {
        map.showMessage(kNoBuffer);
        return buffer;
    }
    buffer.fill(Qt::black);
    return buffer;
}

// The buffer goes to the view from its (1, 1): the last row and column of the
// view get nothing from it and stay black.
void copyBuffer(QPainter& painter, const QRect& area, const QImage& buffer)
{
    painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), Qt::black);
    painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), Qt::black);
    // The source starts at (1, 1) and is one pixel short each way. For an 800 x 600 area, buffer
    // pixels (1, 1) to (799, 599) land at the area's (0, 0) to (798, 598), which is why the right
    // column and bottom row are blacked first.
    painter.drawImage(area.topLeft(), buffer, QRect(1, 1, area.width() - 1, area.height() - 1));
}

// A tile or pan picture, read only from a regular file of a sane size: a
// FIFO or device in an atlas must not hold the window up.
QImage loadPicture(const QString& path, qint64 maxBytes, bool* present = nullptr)
{
    // `present` is false only for the Missing status, so a file that exists but fails the read
    // still counts as present.
    const RegularFileRead file = readRegularFile(path, maxBytes);
    if (present)
        *present = file.status != RegularFileRead::Missing;
    if (!file.ok())
        return {};
    // The format is taken from the bytes; data that does not decode gives a null image.
    return QImage::fromData(file.data);
}

QImage loadTile(const QString& path)
{
    QImage image = loadPicture(path, kTileFileLimit);
    if (image.isNull())
        return image;
    // Tiles with alpha become premultiplied ARGB32 and the rest RGB32, so every tile handed out is
    // in one of those two formats.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// Every "_X_Y." in a name, as the "X_Y" keys a search for "*_X_Y.*" finds it by.
QStringList tilePositionsIn(const QString& name)
{
    QStringList keys;
    const qsizetype n = name.size();
    // Scans for '_', digits, '_', digits, '.'. In "map_256_512.png" the key is "256_512".
    // "a_1_2_3.png" yields only "2_3", because "1_2" is followed by '_' rather than '.'.
    for (qsizetype i = 0; i < n; ++i) {
        if (name[i] != QLatin1Char('_'))
            continue;
        qsizetype j = i + 1;
        // Only ASCII digits count; isDigit alone also accepts the digits of other scripts.
        while (j < n && name[j].isDigit() && name[j].unicode() < 128)
            ++j;
        if (j == i + 1 || j >= n || name[j] != QLatin1Char('_'))
            continue;
        qsizetype k = j + 1;
        while (k < n && name[k].isDigit() && name[k].unicode() < 128)
            ++k;
        if (k == j + 1 || k >= n || name[k] != QLatin1Char('.'))
            continue;
        keys << name.mid(i + 1, k - i - 1);
    }
    return keys;
}

QString positionKey(int64_t x, int64_t y) { return QString::number(x) + QLatin1Char('_') + QString::number(y); }

QImage buttonPicture(int width, const std::function<void(QPainter&)>& draw)
{
    // Every button is 32 pixels tall on a white ground, and `draw` paints on it with antialiasing
    // on.
    QImage image(width, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

QImage wordButton(int width, const QString& word, const QColor& rim)
{
    return buttonPicture(width, [&](QPainter& p) {
        // Black first, so the corners outside the rounded rim stay black.
        p.fillRect(QRect(0, 0, width, 32), Qt::black);
        p.setPen(QPen(rim, 3));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(2.5, 2.5, width - 5, 27), 9, 9);
        QFont font(QStringLiteral("Arial"));
        font.setStyleHint(QFont::SansSerif);
        font.setBold(true);
        font.setPixelSize(17);
        p.setFont(font);
        p.setPen(QColor(0, 0, 220));
        p.drawText(QRect(0, 0, width, 32), Qt::AlignCenter, word);
    });
}

// An arrow pointing up, turned by `quarterTurns` clockwise.
QImage arrowButton(const QColor& colour, int quarterTurns)
{
    return buttonPicture(32, [&](QPainter& p) {
        p.fillRect(QRect(0, 0, 32, 32), Qt::black);
        p.setPen(QPen(QColor(160, 160, 160), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
        // The arrow is drawn about the centre, so the rotation turns it in place: 1 quarter turn
        // points it right, 2 down, 3 left.
        p.translate(16, 16);
        p.rotate(90.0 * quarterTurns);
        QPainterPath arrow;
        arrow.moveTo(0, -12);
        arrow.lineTo(11, 0);
        arrow.lineTo(4, 0);
        arrow.lineTo(4, 12);
        arrow.lineTo(-4, 12);
        arrow.lineTo(-4, 0);
        arrow.lineTo(-11, 0);
        arrow.closeSubpath();
        p.setPen(QPen(colour.darker(140), 1));
        p.setBrush(colour);
        p.drawPath(arrow);
    });
}

} // namespace

// ---------------------------------------------------------------------------
// Tile cache

QImage MapTileCache::tile(const QString& path)
{
    // With keepDecoded off, every call decodes afresh and nothing is stored.
    if (!keepDecoded_)
        return loadTile(path);
    // Size and time are read on every call: an entry whose file changed in either is dropped and
    // reloaded, which is how edits on disk show at the next paint.
    const QFileInfo info(path);
    const int64_t size = info.size();
    const QDateTime modified = info.lastModified();
    if (auto it = entries_.find(path); it != entries_.end()) {
        if (it->second.size == size && it->second.modified == modified) {
            // A hit moves the path to the front of the ages list; splice keeps the iterator stored
            // in the entry valid.
            ages_.splice(ages_.begin(), ages_, it->second.age);
            return it->second.image;
        }
        bytes_ -= it->second.image.sizeInBytes();
        ages_.erase(it->second.age);
        entries_.erase(it);
    }
    QImage image = loadTile(path);
    // Null images are never cached, so a missing tile is tried again next paint. An image larger
    // than the whole limit is returned uncached, so the cache is not emptied for it.
    if (image.isNull() || image.sizeInBytes() > limit_)
        return image;
    // Evicts from the back, the least recently used, until the new image fits or nothing is left.
    while (bytes_ + image.sizeInBytes() > limit_ && !ages_.empty()) {
        auto oldest = entries_.find(ages_.back());
        bytes_ -= oldest->second.image.sizeInBytes();
        entries_.erase(oldest);
        ages_.pop_back();
    }
    ages_.push_front(path);
    // The entry keeps the iterator to its own node in the ages list, so hits and removals need no
    // search.
    entries_.emplace(path, Entry{image, size, modified, ages_.begin()});
    bytes_ += image.sizeInBytes();
    return image;
}

const MapTileCache::Listing& MapTileCache::listing(const QString& folder)
{
    // A folder's modification time changes whenever an entry is added,
    // removed or renamed.
    // File times are coarse: a listing taken within a moment of the folder's
    // last change may have missed a later change with the same time, so it
    // is trusted only once the folder had been quiet for a while.
    const QDateTime modified = QFileInfo(folder).lastModified();
    auto it = listings_.find(folder);
    // Reused only when the folder's time is valid and unchanged and the listing was taken more
    // than kQuietMs after it. A listing taken 500 ms after a change is redone at every call until
    // one is taken over two seconds after that change.
    if (it != listings_.end() && it->modified == modified && modified.isValid() &&
        it->modified.msecsTo(it->listedAt) > kQuietMs)
        return *it;
    // More than 16 listed folders clears them all instead of evicting one.
    if (listings_.size() > 16)
        listings_.clear();
    Listing fresh;
    fresh.modified = modified;
    fresh.listedAt = QDateTime::currentDateTimeUtc();
    // Hidden and system entries are included, in the directory's own order, so "first" means first
    // as the file system lists it.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                     QDir::Unsorted);
    for (const QString& name : names)
        for (const QString& key : tilePositionsIn(name))
            if (!fresh.firstByPosition.contains(key))
                fresh.firstByPosition.insert(key, name);
    // insert replaces any older listing for the folder. The reference returned lasts until
    // listings_ next changes.
    return *listings_.insert(folder, std::move(fresh));
}

std::optional<QString> MapTileCache::findTile(const QString& folder, int64_t x, int64_t y)
{
    const Listing& found = listing(folder);
    const auto it = found.firstByPosition.constFind(positionKey(x, y));
    if (it == found.firstByPosition.constEnd())
        return std::nullopt;
    return *it;
}

QImage& MapTileCache::buffer(QSize size)
{
    // A size change frees the old buffer; makeBuffer then sees a null image of the wrong size and
    // allocates a new one.
    if (buffer_.size() != size)
        buffer_ = QImage();
    return buffer_;
}

void MapTileCache::clear()
{
    entries_.clear();
    ages_.clear();
    listings_.clear();
    buffer_ = QImage();
    bytes_ = 0;
}

// ---------------------------------------------------------------------------
// Strip

const std::vector<StripButton>& stripButtons()
{
    // Built once, at the first call. Each entry is a button's left x and its picture, and the map
    // view draws them all at y 0 of its buffer.
    static const std::vector<StripButton> buttons = [] {
        const QColor blue(40, 70, 230), green(20, 160, 40);
        return std::vector<StripButton>{
            {0, wordButton(80, QStringLiteral("Zoom"), blue)},
            {130, arrowButton(blue, 0)},
            {164, arrowButton(blue, 2)},
            {220, wordButton(55, QStringLiteral("Pan"), green)},
            {278, arrowButton(green, 3)},
            {310, arrowButton(green, 0)},
            {342, arrowButton(green, 2)},
            {374, arrowButton(green, 1)},
        };
    }();
    return buttons;
}

// ---------------------------------------------------------------------------
// Paints

MapPaintFindings paintMap(QPainter& painter, const QRect& area, const CTrekbuddy& map, const MapPaintOptions& options,
                          MapTileCache* cache)
{
    // While the pan view is active it replaces the map view entirely, and the cache goes unused.
    if (map.PanViewActive())
        return paintPanView(painter, area, map, options);
    if (area.isEmpty())
        return {};
    QImage local;
    QImage& buffer = makeBuffer(area, map, cache, local);
    if (buffer.isNull())
        return {};
    MapPaintFindings found;
    const int w = area.width(), h = area.height();
    {
        // The buffer's painter is scoped so it has ended before copyBuffer reads the image.
        QPainter p(&buffer);
        // The zoom number gets a cell a third of an inch tall and a sixth wide: at 96 dpi, 32 by
        // 16 pixels. The status font is half that, 16 by 8.
        p.setFont(mapTextFont(options.dpiY / 3, options.dpiX / 6));
        drawMapText(p, 80, 0, QString::number(map.Zoom()));
        for (const StripButton& button : stripButtons())
            p.drawImage(button.left, 0, button.picture);
        const QFont statusFont = mapTextFont(options.dpiY / 6, options.dpiX / 12);
        p.setFont(statusFont);
        // The corner of the tile at the pan as the pan is now, not as the
        // last geometry update left it.
        const auto corner = map.panCorner();
        // Without a pan corner, the geometry's view top-left is shown instead.
        const double cornerLat = corner ? corner->lat : map.geometry().ViewTopLat;
        const double cornerLon = corner ? corner->lon : map.geometry().ViewLeftLon;
        drawMapText(p, 410, 8,
                    QString::asprintf("Tile  X %d, Y %d, %f   %f", map.PanX(), map.PanY(), cornerLat, cornerLon));

        // Without a level folder it is looked up again, and a level found is
        // drawn from its first tile.
        QString level = map.LevelFolder();
        int32_t panX = map.PanX(), panY = map.PanY();
        bool drewSomething = false;
        if (level.isEmpty()) {
            // A level found this way is reported in the findings and drawn from pan (0, 0); with
            // none found, only the message is drawn.
            level = map.lookUpLevelFolder().value_or(QString());
            found.levelLookedUp = level;
            panX = panY = 0;
            if (level.isEmpty()) {
                drawMapLines(p, 5, 100,
                             {QStringLiteral("Unable to find a tile folder for this zoom level."),
                              QStringLiteral("Check that the default Trekbuddy atlas folder"),
                              QStringLiteral("is set to the correct folder and that there is "),
                              QStringLiteral("a subfolder for the current zoom level. ")});
                drewSomething = true;
            }
        }

        if (!drewSomething) {
            // With decoding off, this per-paint cache still keeps each folder's listing, so the
            // lookups of one paint share one directory read.
            MapTileCache paintLocal;
            paintLocal.setKeepDecoded(false);
            MapTileCache& tiles = cache ? *cache : paintLocal;
            const QString folder = CTrekbuddy::tileFolderIn(level);
            const int32_t tileWidth = map.TileWidth(), tileHeight = map.TileHeight();
            // The modern style pans by pixels and fills any window; the
            // classic map shows at most 8 x 6 whole tiles.
            const int offsetX = options.modern ? map.viewport().OffsetX : 0;
            const int offsetY = options.modern ? map.viewport().OffsetY : 0;
            // Modern columns cover the window plus its pixel offset, with two spare: a 1000-pixel
            // window, an offset of 100 and 256-pixel tiles give 1100 / 256 + 2 = 6. A zero tile
            // size falls back to the classic 8 x 6.
            const int columns = options.modern && tileWidth > 0 ? (w + offsetX) / tileWidth + 2 : kMapColumns;
            const int rows = options.modern && tileHeight > 0 ? (h + offsetY) / tileHeight + 2 : kMapRows;
            int drawn = 0;
            // The clip keeps tiles out of the strip above kTileAreaTop, where the buttons and
            // status line are.
            if (options.modern)
                p.setClipRect(QRect(0, kTileAreaTop, w, h - kTileAreaTop));
            // Each loop also stops once the next column or row would start past the window. The
            // products are taken in 64 bits.
            for (int i = 0; i < columns && static_cast<int64_t>(tileWidth) * i - offsetX <= w; ++i) {
                for (int j = 0; j < rows && static_cast<int64_t>(tileHeight) * j - offsetY + kTileAreaTop <= h; ++j) {
                    // Tiles are named by pixel position, so pan (2, 3) with 256-pixel tiles is
                    // looked up as "512_768".
                    const int64_t x = (static_cast<int64_t>(panX) + i) * tileWidth;
                    const int64_t y = (static_cast<int64_t>(panY) + j) * tileHeight;
                    const auto name = tiles.findTile(folder, x, y);
                    if (!name)
                        continue;
                    // A name listed but not decodable is skipped like a missing one, and does not
                    // count as drawn.
                    const QImage tile = tiles.tile(folder + QLatin1Char('/') + *name);
                    if (tile.isNull())
                        continue;
                    p.drawImage(tileWidth * i - offsetX, tileHeight * j + kTileAreaTop - offsetY, tile);
                    ++drawn;
                }
            }
            p.setClipping(false);
            // noTiles goes back for the map to act on; the text tells the user that the pan values
            // will be reset.
            if (drawn == 0) {
                found.noTiles = true;
                p.setFont(statusFont);
                drawMapLines(p, 5, 100,
                             {QStringLiteral("No image tiles were found for this zoom level."),
                              QStringLiteral("Check that the default Trekbuddy atlas folder"),
                              QStringLiteral("is set to the correct folder and that there is "),
                              QStringLiteral("a subfolder for the current zoom level. "),
                              QStringLiteral("Check that the x and y pan values are"),
                              QStringLiteral("not outside of the map area."),
                              QStringLiteral("Note: the x and y pan values will now be reset.")});
            }
        }
    }
    copyBuffer(painter, area, buffer);
    return found;
}

MapPaintFindings paintPanView(QPainter& painter, const QRect& area, const CTrekbuddy& map,
                              const MapPaintOptions& options)
{
    if (area.isEmpty())
        return {};
    QImage local;
    QImage& buffer = makeBuffer(area, map, nullptr, local);
    if (buffer.isNull())
        return {};
    MapPaintFindings found;
    {
        QPainter p(&buffer);
        p.setFont(mapTextFont(options.dpiY / 8, options.dpiX / 16));
        drawMapText(p, 20, 5,
                    QStringLiteral("Reposition the map by clicking on the place you want or press Esc to cancel"));
        const QString level = map.LevelFolder();
        bool present = false;
        // Without a level folder there is no read and `present` stays false, which picks the "no
        // pan.jpg" text.
        const QImage pan = level.isEmpty() ? QImage() : loadPicture(level + QStringLiteral("/pan.jpg"), kPanFileLimit, &present);
        if (pan.isNull()) {
            p.setFont(mapTextFont(options.dpiY / 4, options.dpiX / 8));
            drawMapLines(p, 50, 100,
                         {present ? QStringLiteral("The pan.jpg file for this zoom level cannot be read.")
                                  : QStringLiteral("There is no pan.jpg file for this zoom level."),
                          present ? QStringLiteral("You can make it again by using the")
                                  : QStringLiteral("You can create one by using the"),
                          QStringLiteral("Trekbuddy menu and Make pan files.")});
        } else {
            // Area sizes are at least 1, so the ratios below never divide by zero.
            const float W = static_cast<float>(std::max(1, area.width()));
            const float H = static_cast<float>(std::max(1, area.height()));
            const float iw = static_cast<float>(pan.width()), ih = static_cast<float>(pan.height());
            PanImageFit fit;
            fit.PanImageWidth = pan.width();
            fit.PanImageHeight = pan.height();
            QSize drawn;
            // Keeps proportions inside the area: width limits when the image's width ratio is the
            // larger. A 2000 x 1000 image in an 800 x 600 area gives 2.5 against 1.67, so it shows
            // 800 x 400.
            if (iw / W > ih / H) {
                fit.PanShownWidth = W;
                fit.PanShownHeight = ih / iw * W;
                drawn = QSize(static_cast<int>(W), static_cast<int>(fit.PanShownHeight));
            } else {
                fit.PanShownHeight = H;
                fit.PanShownWidth = iw / ih * H;
                drawn = QSize(static_cast<int>(fit.PanShownWidth), static_cast<int>(H));
            }
            // The image's own size and its shown size go back in the findings for the map to take
            // on.
            found.panImage = fit;
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Placed at the left edge under the text strip, scaled smoothly to the fitted size.
            p.drawImage(QRect(QPoint(0, kTileAreaTop), drawn), pan);
        }
    }
    copyBuffer(painter, area, buffer);
    return found;
}

std::vector<MapInfoLine> mapInfoLines(const CTrekbuddy& map, const WindowBounds& shown)
{
    // Each value line formats one double with its own printf format. The y values are fixed page
    // positions whose wider gaps separate calibration, shown bounds and tile size.
    auto value = [](int y, const char* format, double v) { return MapInfoLine{y, QString::asprintf(format, v)}; };
    const MapCalibration& c = map.calibration();
    const ViewGeometry& g = map.geometry();
    return {
        value(50, "TopLeftLat %f ", c.TopLeftLat),
        value(80, "TopLeftLon %f ", c.TopLeftLon),
        value(110, "BottomRightLat %f ", c.BottomRightLat),
        value(140, "BottomRightLon %f ", c.BottomRightLon),
        value(170, "DegreesLatPerTile %f ", g.DegreesLatPerTile),
        value(200, "DegreesLonPerTile %f ", g.DegreesLonPerTile),
        value(230, "MapLatDeg %f ", c.TopLeftLat - c.BottomRightLat),
        value(260, "MapLonDeg %f ", c.TopLeftLon - c.BottomRightLon),
        value(320, "TopLatitude %f ", shown.TopLatitude),
        value(350, "BottomLatitude %f ", shown.BottomLatitude),
        value(410, "LeftLongitude %f ", shown.LeftLongitude),
        value(440, "RightLongitude %f ", shown.RightLongitude),
        {500, QString::asprintf("TileWidth %d ", map.TileWidth())},
        {530, QString::asprintf("TileHeight %d ", map.TileHeight())},
        {560, QStringLiteral("Select another view mode from the View Menu ")},
        {590, QStringLiteral("to continue using the program")},
    };
}

void paintMapInfo(QPainter& painter, const CTrekbuddy& map, const WindowBounds& shown, const MapPaintOptions& options)
{
    // save and restore give the caller back its font after the page is drawn.
    painter.save();
    painter.setFont(textFont(options.textFontName, options.textFontHeight));
    for (const MapInfoLine& line : mapInfoLines(map, shown))
        drawTextLine(painter, 80, line.y, line.text);
    painter.restore();
}
