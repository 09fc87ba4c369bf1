/*
 * Provides the --http, --http-allow-origin, --atlas and --location rows, whose handlers fill a
 * CliHttpOptions, and CliWebMap, which starts a WebMap on an aircraft source. start takes the
 * location and atlas folder from stored settings when they were not given, and first creates the
 * GUI application object the tiles need. app_ is declared before map_, so the map is destroyed
 * before the application object.
 */
#include "cli/http_options.h"

#include "cli/gui_application.h"
#include "map/trekbuddy.h"
#include "ui/settings.h"


#include <memory>
#include <ostream>

namespace {
bool looksLikeWebAddress(const std::string& word) { return parseWebAddress(word).has_value(); }

} // namespace

CliWebMap::CliWebMap() = default;

CliWebMap::~CliWebMap() { map_.stop(); }

std::vector<Option> httpOptions(CliHttpOptions& options)
{
    std::vector<Option> rows = {
        {"--http", "[ADDR:]PORT",
         "serve a live map and table of the aircraft to browsers\n"
         "on 127.0.0.1:8080 (or ADDR:PORT; 0.0.0.0: every network)",
         [&options](const std::string& value) {
             options.enabled = true;
             // An empty value keeps the default address in options.map.where.
             if (value.empty())
                 return std::string();
             const std::optional<WebAddress> where = parseWebAddress(value);
             if (!where)
                 return "--http: '" + value + "' is not [ADDR:]PORT";
             options.map.where = *where;
             return std::string();
         }},
        {"--http-allow-origin", "ORIGIN", "let pages of ORIGIN (* for any) read the web map's data",
         storeText(options.map.allowOrigin)},
        {"--atlas", "FOLDER", "the web map's tiles from this Trekbuddy atlas\n(default: the stored default atlas folder)",
         [&options](const std::string& value) {
             options.map.atlasFolder = QString::fromStdString(value);
             return std::string();
         }},
        {"--location", "LAT,LON", "the receiver's place on the web map\n(default: the stored one)",
         [&options](const std::string& value) {
             // The text is only checked here; start parses it again.
             if (!parseReceiverLocation(value))
                 return "--location: '" + value + "' is not LAT,LON in degrees";
             options.location = value;
             return std::string();
         }},
    };
    // The --http row's optionalValue test is parseWebAddress, so the handler may see an empty
    // value and then leaves the default address.
    rows[0].optionalValue = looksLikeWebAddress;
    return rows;
}

bool CliWebMap::start(CliHttpOptions& http, const AircraftSource& source, const char* command, std::ostream& err)
{
    if (!http.enabled)
        return true;
    // The application object is created once and kept for the map's lifetime; guiApplication gives
    // null when one already exists.
    if (!app_)
        app_ = guiApplication();
    WebMap& map = map_;
    // A given --location wins, then a location already set in the map options, then the stored
    // one.
    if (!http.location.empty())
        http.map.location = parseReceiverLocation(http.location);
    else if (!http.map.location)
        http.map.location = Settings::receiverLocation();
    if (http.map.atlasFolder.isEmpty())
        http.map.atlasFolder = Settings::readString(MapSettings::AtlasFolder).value_or(QString());
    std::string problem;
    // On failure the problem is printed and false is returned. On success the address is printed
    // and flushed at once.
    if (!map.start(source, http.map, &problem)) {
        err << "aerovane-cli " << command << ": " << problem << "\n";
        return false;
    }
    err << "aerovane-cli " << command << ": " << map.describe() << "\n";
    err.flush();
    return true;
}
