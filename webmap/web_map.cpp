#include "webmap/web_map.h"

#include "base/options.h"
#include "atlas/offline_tiles.h"
#include "webmap/atlas_tile_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef AEROVANE_WEB_INSTALL_DIR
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
    const std::optional<int> number = parseNumber(port, 1, 65535);
    if (!number || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    where.port = *number;
    return where;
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
    server_ = std::make_unique<WebServer>(source, std::move(o));
    if (!server_->start(problem)) {
        server_.reset();
        tiles_.reset();
        return false;
    }
    return true;
}

void WebMap::stop()
{
    if (server_)
        server_->stop();
    server_.reset();
    tiles_.reset();
}

std::string WebMap::describe() const { return server_ ? "web map on " + server_->url() : std::string(); }
