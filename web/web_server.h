#pragma once
#include "pipeline/aircraft_source.h"
#include "tracking/receiver_location.h"
#include "web/aircraft_json.h"
#include "web/tile_provider.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Clock;

struct WebServerOptions {
    // Where it listens: the loopback address unless the user names another.
    std::string bindAddress = "127.0.0.1";
    int port = 8080; // 0: any free port (tests)
    // The page's folder and Leaflet's; a file is served only from within them.
    std::string webRoot;
    std::string leafletRoot = "/usr/share/javascript/leaflet";
    // Sent as Access-Control-Allow-Origin on the interface's answers; empty:
    // no other site's page may read them.
    std::string allowOrigin;

    // What /api/receiver tells.
    std::string version;
    std::string sourceKind; // "stick", "recording", "feed", "demo"
    std::optional<ReceiverLocation> location;
    // Where the data of the tiles the server draws comes from, as the map's
    // attribution shows it.
    std::string mapAttribution;

    // The clock of the source's table (the age of a value counts from it);
    // nullptr: the process clock.
    Clock* clock = nullptr;
    // How often the table is read and pushed to the event streams.
    int updateIntervalMs = 1000;
    TileProvider* tiles = nullptr; // not owned; nullptr: no tiles
    DescriptionLookup describe;

    // What a client may hold: connections at once, the wait for the next
    // request on a kept connection, the time to send a whole request line
    // and headers (at most maxRequestHeadBytes), the wait for the client to
    // take what is written.
    int maxConnections = 64;
    int idleTimeoutMs = 5000;
    int requestTimeoutMs = 10000;
    int writeTimeoutMs = 5000;
    size_t maxRequestHeadBytes = 16384;
};

// The web map's server: the page, the aircraft as JSON and as an event
// stream, and map tiles, read-only. Its own thread reads the source's table
// once per update interval and everything it serves comes from that copy,
// so clients never reach the receiver's thread; requests are served on a
// pool of threads of its own.
class WebServer {
public:
    WebServer(const AircraftSource& source, WebServerOptions options);
    // Stops it.
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds and starts serving; false with *problem set ("cannot listen on
    // 127.0.0.1:8080: ...") when it cannot.
    bool start(std::string* problem);
    // Closes every connection and returns once its threads have ended.
    void stop();

    uint16_t port() const;
    // "http://127.0.0.1:8080/"
    std::string url() const;
    // Reads the table now instead of at the next interval (tests).
    void refresh();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "http://ADDR:PORT/", with an IPv6 address in brackets.
std::string webServerUrl(const std::string& address, uint16_t port);
