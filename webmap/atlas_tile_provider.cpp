/*
 * Serves web map tiles in two tiers. The constructor scans the atlas folder once and keeps each
 * level whose tiles are 256 by 256 pixels and whose top-left corner falls on a whole Web Mercator
 * column and row, recording where its tile grid starts. tile() first returns that level's file as
 * it is; failing that, when offline drawing is on and the zoom allows it, it looks in a cache
 * ordered by use and otherwise draws the tile and stores it. levels_ is written only in the
 * constructor; the cache and the renderer each have their own mutex.
 */
#include "webmap/atlas_tile_provider.h"

#include "atlas/atlas_maker.h"
#include "atlas/offline_tiles.h"
#include "map/trekbuddy.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include <cmath>

namespace {
// A corner on a tile edge (calibrations keep a few decimals) is on the grid.
std::optional<int> onGrid(double value)
{
    // Within 0.01 of a tile of a whole number counts: 1234.004 gives 1234, 1234.3 gives nothing.
    const double r = std::round(value);
    if (std::fabs(value - r) > 0.01)
        return std::nullopt;
    return static_cast<int>(r);
}
} // namespace

AtlasTileProvider::AtlasTileProvider(const QString& atlasFolder, bool offline, size_t cachedTiles)
    : offline_(offline), cachedTiles_(cachedTiles)
{
    if (atlasFolder.isEmpty())
        return;
    // The last two digits of a folder's name are its zoom: "Map_15" is zoom 15; names not ending
    // in two digits are skipped.
    static const QRegularExpression zoomAtEnd(QStringLiteral("(\\d\\d)$"));
    const QDir atlas(atlasFolder);
    // Folders come sorted by name; when two give the same zoom, the first one kept stays.
    for (const QString& name : atlas.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QRegularExpressionMatch m = zoomAtEnd.match(name);
        if (!m.hasMatch())
            continue;
        const int z = m.captured(1).toInt();
        const QString folder = atlas.filePath(name);
        const std::optional<QString> map = CTrekbuddy::findFirst(folder, QStringLiteral("*.map"));
        const std::optional<TileNaming> naming = CTrekbuddy::tileNamingIn(folder);
        if (!map || !naming || levels_.count(z))
            continue;
        QFile file(folder + QLatin1Char('/') + *map);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const MapCalibration c = parseMapCalibration(file.readAll());
        const QString set = CTrekbuddy::tileFolderIn(folder) + QLatin1Char('/');
        // Only levels of 256-pixel tiles whose corner sits on the grid line up.
        if (QImageReader(set + naming->referenceName).size() != QSize(256, 256))
            continue;
        // The global column and row of the level's top-left tile, e.g. 17612.003 at zoom 15 gives
        // column0 17612.
        const std::optional<int> column0 = onGrid(tileColumnOf(c.TopLeftLon, uint32_t(z)));
        const std::optional<int> row0 = onGrid(tileRowOf(c.TopLeftLat, uint32_t(z)));
        if (!column0 || !row0)
            continue;
        Level level;
        level.folder = folder;
        level.tileStart = set + naming->prefix;
        level.extension = naming->extension;
        level.column0 = *column0;
        level.row0 = *row0;
        // The counted columns and rows bound the grid that atlasTileFile accepts.
        level.columns = CTrekbuddy::countTileColumnsIn(folder);
        level.rows = CTrekbuddy::countTileRowsIn(folder);
        levels_.emplace(z, level);
    }
}

AtlasTileProvider::~AtlasTileProvider() = default;

std::map<int, QString> AtlasTileProvider::levels() const
{
    std::map<int, QString> out;
    for (const auto& [z, level] : levels_)
        out.emplace(z, level.folder);
    return out;
}

QString AtlasTileProvider::atlasTileFile(int z, int x, int y) const
{
    const auto it = levels_.find(z);
    if (it == levels_.end())
        return {};
    const Level& l = it->second;
    // File names carry pixel offsets within the level: with column0 40 and row0 20, (x 42, y 21)
    // gives i 2, j 1 and the name PREFIX512_256 plus the extension.
    const int i = x - l.column0, j = y - l.row0;
    if (i < 0 || j < 0 || i >= l.columns || j >= l.rows)
        return {};
    const QString path = l.tileStart + QString::number(i * 256) + QLatin1Char('_') + QString::number(j * 256) + l.extension;
    // A gap in the set gives an empty path, so tile() falls through to drawing.
    return QFile::exists(path) ? path : QString();
}

std::optional<WebTile> AtlasTileProvider::tile(int z, int x, int y, const std::string& extension)
{
    const QString path = atlasTileFile(z, x, y);
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // The level's own file, byte for byte, whatever its format.
            const QByteArray bytes = file.readAll();
            // The type follows the file's extension: .jpg or .jpeg is JPEG, anything else is
            // labelled PNG.
            const bool jpeg = path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ||
                              path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
            return WebTile{jpeg ? "image/jpeg" : "image/png", bytes.toStdString()};
        }
    }
    if (!offline_ || z > kMaxOfflineZoom)
        return std::nullopt;
    // The extension is part of the key, since the same tile as PNG and as JPEG are different
    // bytes.
    const Key key{z, x, y, extension};
    {
        std::lock_guard<std::mutex> guard(cacheMutex_);
        const auto it = cacheIndex_.find(key);
        if (it != cacheIndex_.end()) {
            // A hit moves its entry to the front; splice keeps the list's iterators valid, so
            // cacheIndex_ stays right.
            cache_.splice(cache_.begin(), cache_, it->second);
            return it->second->second;
        }
    }
    WebTile made;
    {
        // One tile drawn at a time: the renderer's paths are shared.
        std::lock_guard<std::mutex> guard(renderMutex_);
        // The renderer is made on first need; when it is invalid every call returns nothing and it
        // is kept.
        if (!renderer_)
            renderer_ = std::make_unique<OfflineTileRenderer>();
        if (!renderer_->isValid())
            return std::nullopt;
        made = encodeWebTile(renderer_->renderTile(z, x, y), extension);
    }
    // The cache lock was released while drawing, so another thread may have stored this key
    // meanwhile; its entry then stays and this tile is only returned. With cachedTiles_ 0 the new
    // entry is dropped at once.
    std::lock_guard<std::mutex> guard(cacheMutex_);
    if (!cacheIndex_.count(key)) {
        cache_.emplace_front(key, made);
        cacheIndex_[key] = cache_.begin();
        while (cache_.size() > cachedTiles_) {
            cacheIndex_.erase(cache_.back().first);
            cache_.pop_back();
        }
    }
    return made;
}

WebTile encodeWebTile(const QImage& image, const std::string& extension)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Only "jpg" gives JPEG at quality 88; any other extension, "jpeg" included, gives PNG at the
    // default quality.
    const bool jpeg = extension == "jpg";
    image.save(&buffer, jpeg ? "JPG" : "PNG", jpeg ? 88 : -1);
    return WebTile{jpeg ? "image/jpeg" : "image/png", bytes.toStdString()};
}
