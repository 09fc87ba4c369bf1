#pragma once
#include "pipeline/aircraft_source.h"
#include "tracking/receiver_location.h"
#include "web/web_server.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class AtlasTileProvider;
class DescriptionIndex;

// The page's folder: share/aerovane/web beside the program (the build
// tree, an installed tree) or where it was installed; empty when none has
// its index.html.
QString findWebFolder(const QString& programDir);

// "[ADDR:]PORT" ("8081", "0.0.0.0:8080", "[::1]:8080"): nothing when it is
// not one. An address left out is 127.0.0.1.
struct WebAddress {
    std::string address = "127.0.0.1";
    int port = 8080;
};
std::optional<WebAddress> parseWebAddress(const std::string& text);

struct WebMapOptions {
    WebAddress where;
    std::string allowOrigin;
    QString atlasFolder; // empty: offline tiles only
    std::optional<ReceiverLocation> location;
    std::string sourceKind; // "stick", "recording", "feed", "demo"
    Clock* clock = nullptr;
    // The imported descriptions as the program holds them (called from the
    // server's threads; nullptr while none are loaded). Not given: the web
    // map reads the import's file from the current folder itself, on a
    // thread of its own.
    std::function<std::shared_ptr<const DescriptionIndex>()> descriptions;
};

// The web map of one program run: the server, its tiles and its page.
class WebMap {
public:
    WebMap();
    ~WebMap();
    // False with *problem set when it cannot serve (no page, port taken).
    bool start(const AircraftSource& source, const WebMapOptions& options, std::string* problem);
    void stop();
    bool running() const { return server_ != nullptr; }
    // "web map on http://127.0.0.1:8080/"
    std::string describe() const;
    WebServer* server() const { return server_.get(); }

private:
    std::function<std::shared_ptr<const DescriptionIndex>()> descriptionsOf(const WebMapOptions& options);

    std::unique_ptr<AtlasTileProvider> tiles_;
    std::thread descriptionsReader_;
    std::unique_ptr<WebServer> server_;
};
