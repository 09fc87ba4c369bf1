#pragma once
#include "web/tile_provider.h"

#include <QImage>
#include <QString>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

class OfflineTileRenderer;

// The web map's tiles: from the levels of a Trekbuddy atlas, each placed on
// the global Web Mercator grid by its calibration, and where no level has
// the tile, drawn by the offline renderer (up to its highest zoom) and kept
// in a bounded cache. Safe to call from several threads.
class AtlasTileProvider : public TileProvider {
public:
    // `atlasFolder` may be empty (offline tiles only); `offline` false: no
    // tiles beyond the atlas.
    explicit AtlasTileProvider(const QString& atlasFolder, bool offline = true, size_t cachedTiles = 512);
    ~AtlasTileProvider() override;

    std::optional<WebTile> tile(int z, int x, int y, const std::string& extension) override;

    // The levels found on the grid: zoom -> folder (tests, the status line).
    std::map<int, QString> levels() const;
    // The file of the atlas tile at (z, x, y), empty when no level has it.
    QString atlasTileFile(int z, int x, int y) const;

private:
    struct Level {
        QString folder;    // the level folder
        QString tileStart; // ".../set/PREFIX"
        QString extension; // ".png"
        int column0 = 0, row0 = 0, columns = 0, rows = 0;
    };
    std::map<int, Level> levels_;
    const bool offline_;
    const size_t cachedTiles_;

    std::mutex renderMutex_;
    std::unique_ptr<OfflineTileRenderer> renderer_;

    using Key = std::tuple<int, int, int, std::string>;
    std::mutex cacheMutex_;
    std::list<std::pair<Key, WebTile>> cache_; // most recent first
    std::map<Key, std::list<std::pair<Key, WebTile>>::iterator> cacheIndex_;
};

// A rendered tile as the web map serves it: PNG, or JPEG for "jpg".
WebTile encodeWebTile(const QImage& image, const std::string& extension);
