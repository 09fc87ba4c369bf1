/*
 * Puts the web map together: finds the page folder, makes the tile provider, fills
 * WebServerOptions from WebMapOptions and build-time values, and starts the server. Descriptions
 * come from the caller's function or from a thread that reads the import's file once; either way
 * they become the server's lookup. stop() ends the server before freeing the tiles it points to,
 * then joins the reader thread.
 */
#include "webmap/web_map.h"

#include "base/options.h"
#include "atlas/offline_tiles.h"
#include "map/map_aircraft.h"
#include "tracking/descriptions.h"
#include "webmap/atlas_tile_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

#ifndef AEROVANE_WEB_INSTALL_DIR
// Left empty, this candidate is skipped.
#define AEROVANE_WEB_INSTALL_DIR ""
#endif
#ifndef AEROVANE_VERSION
#define AEROVANE_VERSION ""
#endif
#ifndef AEROVANE_LEAFLET_DIR
#define AEROVANE_LEAFLET_DIR "/usr/share/javascript/leaflet"
#endif

QString findWebFolder(const QString& programDir)
{
    // Tried in order; the first with an index.html wins, returned as its canonical path.
    const QString candidates[] = {
        programDir + QStringLiteral("/../share/aerovane/web"),
        programDir + QStringLiteral("/share/aerovane/web"),
        QString::fromUtf8(AEROVANE_WEB_INSTALL_DIR),
    };
    for (const QString& folder : candidates) {
        const QString clean = QDir::cleanPath(folder);
        if (!folder.isEmpty() && QFileInfo::exists(clean + QStringLiteral("/index.html")))
            return QDir(clean).canonicalPath();
    }
    return QString();
}

std::optional<WebAddress> parseWebAddress(const std::string& text)
{
    WebAddress where;
    std::string port = text;
    // "[::1]:8080" gives close 4, address "::1" and port "8080"; "[]:80" is refused by close < 2.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos || close < 2)
            return std::nullopt;
        where.address = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        if (colon == 0 || text.find(':') != colon)
            return std::nullopt;
        where.address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The port must be 1 to 65535 and digits only, so "0" and "+80" both fail.
    const std::optional<int> number = parseNumber(port, 1, 65535);
    if (!number || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    where.port = *number;
    return where;
}

namespace {

// The index a reader thread fills in, shared with the lookups.
struct HeldDescriptions {
    std::mutex lock;
    std::shared_ptr<const DescriptionIndex> index;
};

DescriptionLookup describeFrom(std::function<std::shared_ptr<const DescriptionIndex>()> descriptions)
{
    return [descriptions = std::move(descriptions)](uint32_t address) -> std::string {
        // With bit 24 set the lookup is empty without asking for the index.
        if (address & 0x1000000) // not an ICAO address: the import knows none
            return {};
        // The index is asked for on each call, so one loaded later is used as soon as it is in.
        const std::shared_ptr<const DescriptionIndex> index = descriptions();
        const AircraftDescription* d = index ? index->find(address) : nullptr;
        return d ? descriptionText(*d).toStdString() : std::string();
    };
}

} // namespace

std::function<std::shared_ptr<const DescriptionIndex>()> WebMap::descriptionsOf(const WebMapOptions& options)
{
    if (options.descriptions)
        return options.descriptions;
    // A large import takes a while to read: the map serves without
    // descriptions until it is in.
    auto held = std::make_shared<HeldDescriptions>();
    const std::string path = QDir::current().filePath(QString::fromLatin1(kDescriptionsFileName)).toStdString();
    // start() calls stop() first, which joins any earlier reader, so this never replaces a running
    // thread. When the file cannot be read, the index stays null and every description is empty.
    descriptionsReader_ = std::thread([held, path] {
        std::optional<DescriptionIndex> read = DescriptionIndex::fromFile(path);
        if (!read)
            return;
        auto index = std::make_shared<const DescriptionIndex>(std::move(*read));
        std::lock_guard<std::mutex> guard(held->lock);
        held->index = std::move(index);
    });
    // The pointer is copied under the lock, so the index lives on while a description is being
    // made.
    return [held] {
        std::lock_guard<std::mutex> guard(held->lock);
        return held->index;
    };
}

WebMap::WebMap() = default;

WebMap::~WebMap() { stop(); }

bool WebMap::start(const AircraftSource& source, const WebMapOptions& options, std::string* problem)
{
    stop();
    const QString page = findWebFolder(QCoreApplication::applicationDirPath());
    if (page.isEmpty()) {
        if (problem)
            *problem = "the web map's page (share/aerovane/web) is not installed";
        return false;
    }
    // Atlas tiles plus offline drawing, with the default cache of 512 tiles.
    tiles_ = std::make_unique<AtlasTileProvider>(options.atlasFolder);
    WebServerOptions o;
    o.bindAddress = options.where.address;
    o.port = options.where.port;
    o.webRoot = page.toStdString();
    o.leafletRoot = AEROVANE_LEAFLET_DIR;
    o.allowOrigin = options.allowOrigin;
    o.version = AEROVANE_VERSION;
    o.sourceKind = options.sourceKind;
    o.location = options.location;
    o.mapAttribution = offlineMapAttribution().toStdString();
    o.clock = options.clock;
    o.tiles = tiles_.get();
    o.describe = describeFrom(descriptionsOf(options));
    // The server holds a raw pointer to tiles_, so tiles_ must outlive it.
    server_ = std::make_unique<WebServer>(source, std::move(o));
    if (!server_->start(problem)) {
        // The reader thread, if one was started, runs on until stop() joins it.
        server_.reset();
        tiles_.reset();
        return false;
    }
    return true;
}

void WebMap::stop()
{
    // Stopped first: the server's threads call into tiles_ until it has stopped.
    if (server_)
        server_->stop();
    server_.reset();
    tiles_.reset();
    if (descriptionsReader_.joinable())
        descriptionsReader_.join();
}

std::string WebMap::describe() const { return server_ ? "web map on " + server_->url() : std::string(); }
