#pragma once
#include "base/options.h"
#include "pipeline/aircraft_source.h"
#include "webmap/web_map.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class Clock;
class QCoreApplication;

// The --http options of receive, replay and net.
struct CliHttpOptions {
    bool enabled = false;
    WebMapOptions map;
    std::string location; // as given, read when the server starts
};

// The rows of these options, taking their values into `options`.
std::vector<Option> httpOptions(CliHttpOptions& options);

// A command's web map, with the GUI application object its offline tiles
// need (drawing text), which outlives the map.
class CliWebMap {
public:
    CliWebMap();
    ~CliWebMap();
    // With --http given, starts the web map on `source` and says on `err`
    // where it listens ("aerovane-cli COMMAND: web map on http://...") or
    // why it cannot. False only when it could not start.
    bool start(CliHttpOptions& http, const AircraftSource& source, const char* command, std::ostream& err);
    void stop() { map_.stop(); }

private:
    std::unique_ptr<QCoreApplication> app_;
    WebMap map_;
};
