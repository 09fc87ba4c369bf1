#include "cli/http_options.h"

#include "map/trekbuddy.h"
#include "ui/settings.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <memory>
#include <ostream>

namespace {
bool looksLikeWebAddress(const std::string& word) { return parseWebAddress(word).has_value(); }

// Drawing tiles needs a GUI application object, though no window is shown.
void ensureGuiApplication()
{
    static std::unique_ptr<QCoreApplication> app;
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "aerovane-cli";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
}
} // namespace

std::vector<Option> httpOptions(CliHttpOptions& options)
{
    std::vector<Option> rows = {
        {"--http", "[ADDR:]PORT",
         "serve a live map and table of the aircraft to browsers on\n"
         "http://127.0.0.1:8080/ (or on ADDR:PORT; 0.0.0.0: every network)",
         [&options](const std::string& value) {
             options.enabled = true;
             if (value.empty())
                 return std::string();
             const std::optional<WebAddress> where = parseWebAddress(value);
             if (!where)
                 return "--http: '" + value + "' is not [ADDR:]PORT";
             options.map.where = *where;
             return std::string();
         }},
        {"--http-allow-origin", "ORIGIN", "let pages of ORIGIN (or * for any) read the web map's data",
         storeText(options.map.allowOrigin)},
        {"--atlas", "FOLDER", "the web map's tiles from this Trekbuddy atlas (default: the stored one)",
         [&options](const std::string& value) {
             options.map.atlasFolder = QString::fromStdString(value);
             return std::string();
         }},
        {"--location", "LAT,LON", "the receiver's place for the web map (default: the stored one)",
         [&options](const std::string& value) {
             if (!parseReceiverLocation(value))
                 return "--location: '" + value + "' is not LAT,LON in degrees";
             options.location = value;
             return std::string();
         }},
    };
    rows[0].optionalValue = looksLikeWebAddress;
    return rows;
}

bool startWebMap(CliHttpOptions& http, const AircraftSource& source, const char* command, std::ostream& err,
                 WebMap& map)
{
    if (!http.enabled)
        return true;
    ensureGuiApplication();
    if (!http.location.empty())
        http.map.location = parseReceiverLocation(http.location);
    else if (!http.map.location)
        http.map.location = Settings::receiverLocation();
    if (http.map.atlasFolder.isEmpty())
        http.map.atlasFolder = Settings::readString(MapSettings::AtlasFolder).value_or(QString());
    std::string problem;
    if (!map.start(source, http.map, &problem)) {
        err << "aerovane-cli " << command << ": " << problem << "\n";
        return false;
    }
    err << "aerovane-cli " << command << ": " << map.describe() << "\n";
    err.flush();
    return true;
}
