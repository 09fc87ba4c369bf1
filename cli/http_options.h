#pragma once
#include "base/options.h"
#include "pipeline/aircraft_source.h"
#include "webmap/web_map.h"

#include <iosfwd>
#include <string>
#include <vector>

class Clock;

// The --http options of receive, replay and net.
struct CliHttpOptions {
    bool enabled = false;
    WebMapOptions map;
    std::string location; // as given, read when the server starts
};

// The rows of these options, taking their values into `options`.
std::vector<Option> httpOptions(CliHttpOptions& options);

// With --http given, starts the web map on `source` and says on `err` where
// it listens ("aerovane-cli COMMAND: web map on http://...") or why it
// cannot. False only when it could not start.
bool startWebMap(CliHttpOptions& http, const AircraftSource& source, const char* command, std::ostream& err,
                 WebMap& map);
