#pragma once
#include "atlas/offline_tiles.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// What one atlas run makes: levels FROM to TO of the area, tiles from a tile
// server or drawn from the built-in map data.
struct AtlasRequest {
    QString outDir;
    QString name;
    double north = 0, south = 0, west = 0, east = 0;
    int zoomFrom = 0, zoomTo = 0;
    QString sourceTemplate; // https://host/{z}/{x}/{y}.png; empty for offline
    QString format = QStringLiteral("png"); // png or jpg (offline tiles)
    unsigned offlineLayers = OfflineLayer::All; // what offline tiles draw over land and sea
    // More tiles than this in all levels together is refused before any work.
    qint64 maxTiles = 10000;
    // Downloads: what the server is told, and the most requests in flight.
    QByteArray userAgent;
    int connections = 2;
    // Longest Retry-After the downloader waits for before giving a tile up.
    int maxRetryAfterSeconds = 300;
    // Longest one tile may take from its request to its last byte.
    int tileDeadlineSeconds = 60;
    // Failed tiles in a row after which the run stops.
    int maxConsecutiveFailures = 5;
};

// One level of the atlas: the global Web Mercator tiles it covers.
struct AtlasLevel {
    int zoom = 0;
    int firstColumn = 0, firstRow = 0; // global tile numbers of the top-left tile
    int columns = 0, rows = 0;
    qint64 tileCount() const { return qint64(columns) * rows; }
};

// Highest zoom the offline drawing is offered for: the built-in map data
// holds no more detail than that.
constexpr int kMaxOfflineZoom = 14;
constexpr int kMaxZoom = 20;
constexpr double kMercatorMaxLat = 85.05112877980659;

AtlasLevel atlasLevel(double north, double south, double west, double east, int zoom);
// The first problem with the request, as a sentence for the user; empty when fine.
QString validateAtlasRequest(const AtlasRequest& request);
qint64 atlasTileCount(const AtlasRequest& request);

QString atlasLevelName(const QString& name, int zoom);
// The OziExplorer 2.2 calibration of a level (CRLF line ends).
QByteArray atlasCalibration(const QString& levelName, const AtlasLevel& level, const QString& extension);

struct AtlasProgress {
    qint64 done = 0, total = 0;
    QString message;
};

struct AtlasResult {
    bool ok = false;
    qint64 written = 0; // tiles made or fetched in this run
    qint64 kept = 0;    // tiles already on disk from an earlier run
    qint64 failed = 0;
    QString error;
};

// Makes the atlas. Runs on the calling thread, which needs a Qt event loop
// for downloads (it spins its own). `cancel` may be set from another thread;
// tiles written so far stay and a later run resumes with the rest.
AtlasResult makeAtlas(const AtlasRequest& request, const std::function<void(const AtlasProgress&)>& progress = {},
                      const std::atomic<bool>* cancel = nullptr);

// The User-Agent the tool sends unless told otherwise.
QByteArray defaultAtlasUserAgent();
