#pragma once
#include "atlas/atlas_maker.h"

#include <QVector>

#include <atomic>
#include <functional>

struct TileJob {
    int zoom = 0, column = 0, row = 0; // global tile numbers
    QString path;                      // where the tile is stored
};

struct DownloadOutcome {
    QString stopReason; // empty unless the whole run had to stop early
    QString lastFailure; // why the last tile that failed failed, for the user
};

// Fetches tiles politely: the request's User-Agent, at most its number of
// requests in flight, a server's Retry-After (on 429 and 503) pauses every
// request, and a tile is written only whole (a later run skips it).
class TileDownloader {
public:
    explicit TileDownloader(const AtlasRequest& request) : request_(request) {}
    DownloadOutcome run(const QVector<TileJob>& jobs, const std::atomic<bool>* cancel,
                        const std::function<void(bool ok)>& tileDone);

private:
    const AtlasRequest& request_;
};

QString tileUrl(const QString& urlTemplate, int zoom, int column, int row);
