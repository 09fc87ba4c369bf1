/*
 * Runs the make-atlas command. The option table fills an AtlasRequest inside a MakeAtlasRequest,
 * whose flags record which options were seen. cliMakeAtlas checks the required options and their
 * conflicts, then makeAtlasTiles runs makeAtlas with progress output and a cancel flag. A watcher
 * thread turns SIGINT or SIGTERM into that flag, so an interrupted run stops the way a cancel
 * does. Exit codes are 2 for a wrong command line or a request that validateAtlasRequest rejects,
 * 1 when makeAtlas reports failure, and 0 otherwise.
 */
#include "atlas/atlas_maker.h"
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/gui_application.h"
#include "cli/echo.h"
#include "base/stop_signal.h"

#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <thread>

#include <climits>
#include <limits>
#include <memory>
#include <ostream>

namespace {

struct MakeAtlasRequest {
    AtlasRequest atlas;
    // haveBbox and haveZooms tell cliMakeAtlas that the required options were given, because a
    // value in atlas does not by itself show that. layersGiven lets it refuse --layers together
    // with --source.
    bool haveBbox = false, haveZooms = false, offline = false, layersGiven = false;
};

// Takes a text value into a Qt string of the request.
template <class QtText>
Option::Take storeQt(QtText& target)
{
    // Returns an empty string, which accepts the value; the referenced field must outlive the
    // option table.
    return [&target](const std::string& value) {
        target = QtText::fromStdString(value);
        return std::string();
    };
}

// Takes four comma-separated numbers in the order north, south, west, east, e.g.
// "52.5,47.0,5.5,15.0". Any other count is refused, and whether the values make sense is left to
// validateAtlasRequest.
std::string takeBbox(MakeAtlasRequest& r, const std::string& value)
{
    const double far = std::numeric_limits<double>::max();
    const auto n = parseNumbers(value, ',', -far, far);
    if (!n || n->size() != 4)
        return "--bbox needs NORTH,SOUTH,WEST,EAST in degrees";
    r.atlas.north = (*n)[0];
    r.atlas.south = (*n)[1];
    r.atlas.west = (*n)[2];
    r.atlas.east = (*n)[3];
    r.haveBbox = true;
    return {};
}

// One number sets both ends, so "8" gives levels 8 to 8 and "6-10" gives 6 to 10; three or more
// parts are refused.
std::string takeZooms(MakeAtlasRequest& r, const std::string& value)
{
    // Levels out of the map's range are told by validateAtlasRequest.
    const auto n = parseNumbers(value, '-', INT_MIN, INT_MAX);
    if (!n || n->size() > 2)
        return "--zooms needs FROM-TO, e.g. 6-10";
    r.atlas.zoomFrom = n->front();
    r.atlas.zoomTo = n->back();
    r.haveZooms = true;
    return {};
}

CliCommand makeAtlasCommand(MakeAtlasRequest& r)
{
    AtlasRequest& a = r.atlas;
    CliCommand command;
    command.name = "make-atlas";
    command.table.options = {
        {"--out", "DIR", "the atlas folder (made if missing)", storeQt(a.outDir)},
        {"--name", "NAME", "the atlas name, the start of every level folder's name", storeQt(a.name)},
        {"--bbox", "N,S,W,E", "the area in degrees, north and east positive",
         [&r](const std::string& value) { return takeBbox(r, value); }},
        {"--zooms", "FROM-TO", "the zoom levels, e.g. 6-10 (or one level: 8)",
         [&r](const std::string& value) { return takeZooms(r, value); }},
        {"--offline", "",
         "draw the tiles from the built-in map data: land, borders and\n"
         "a graticule, with towns, airports, runways, rivers and lakes\n"
         "(the default; up to zoom 14)",
         storeTrue(r.offline)},
        {"--layers", "LIST",
         "what offline tiles draw over land and sea, a comma list of\n"
         "places, airports, runways, water (default all; none for a\n"
         "plain map)",
         [&a, &r](const std::string& value) {
             // The parse reports a problem through error, and an empty error text accepts the
             // option.
             QString error;
             r.layersGiven = true;
             a.offlineLayers = parseOfflineLayers(QString::fromStdString(value), &error);
             return error.toStdString();
         }},
        {"--source", "URL",
         "fetch the tiles from a tile server, e.g.\n"
         "https://tiles.example.org/{z}/{x}/{y}.png; use only a server\n"
         "whose terms allow it. At most 2 requests at a time, the\n"
         "program named in the User-Agent, Retry-After honoured",
         storeQt(a.sourceTemplate)},
        {"--format", "png|jpg", "the offline tiles' format (default png)", storeQt(a.format)},
        {"--max-tiles", "N", "refuse an atlas of more tiles than N (default 10000)",
         storeNumber(a.maxTiles, 1LL, LLONG_MAX, [](const std::string&) { return "--max-tiles needs a positive number"; })},
        {"--user-agent", "TEXT", "the User-Agent sent to the tile server", storeQt(a.userAgent)},
        {"--help", "", "show this text", {}},
    };
    command.usage = "Usage: aerovane-cli make-atlas --out DIR --name NAME --bbox NORTH,SOUTH,WEST,EAST\n"
                    "                               --zooms FROM-TO [--source URL_TEMPLATE | --offline]\n"
                    "                               [--layers LIST] [--format png|jpg] [--max-tiles N]\n"
                    "\n"
                    "Makes a Trekbuddy atlas for the map: one folder DIR/NAME_ZZ per zoom level with\n"
                    "its calibration NAME_ZZ.map, its tile list NAME_ZZ.set and the 256-pixel Web\n"
                    "Mercator tiles set/t_X_Y.png (X and Y are pixel offsets within the level).\n"
                    "Point Trekbuddy -> \"Default atlas folder\" at DIR to use it.\n"
                    "\n"
                    "Options:\n" +
                    optionHelp(command.table.options, 21) +
                    "\n"
                    "Tiles already on disk are kept: a second run after an interruption makes only\n"
                    "the missing ones. Exit code 0 when every tile is there, 1 when some are not,\n"
                    "2 for a wrong command line.\n";
    return command;
}

// Makes the atlas, telling the progress by tens of percent; the exit code.
int makeAtlasTiles(const AtlasRequest& request, CliStreams io)
{
    // Created before atlasTileCount and makeAtlas run, and kept until this function returns.
    const std::unique_ptr<QCoreApplication> app = guiApplication();
    const qint64 total = atlasTileCount(request);
    io.out << "Making " << total << " tiles in " << request.outDir.toStdString() << " ("
           << (request.sourceTemplate.isEmpty() ? "offline" : "from " + request.sourceTemplate.toStdString()) << ")\n";
    qint64 lastShown = -1;
    // SIGINT and SIGTERM stop the run as a cancel does: the tiles made so
    // far stay and each level started has its tile list.
    const StopSignal stop(StopMode::FlagOnce);
    // cancel is handed to makeAtlas; finished tells the watcher to end once makeAtlas has
    // returned.
    std::atomic<bool> cancel{false}, finished{false};
    // Polls the stop request every 50 ms and turns it into the cancel flag, so a signal is noticed
    // within about that time.
    std::thread watcher([&] {
        while (!finished.load()) {
            if (stop.requested())
                cancel.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const AtlasResult result = makeAtlas(request, [&](const AtlasProgress& p) {
        if (!p.message.isEmpty())
            io.out << p.message.toStdString() << "\n";
        // lastShown starts at -1, and -1 / 10 is 0 in C++, so nothing is printed below 10 percent.
        // After that a count is printed each time the tens digit changes: with 250 tiles, at 25,
        // 50 and so on. A total of zero counts as 100 percent.
        const qint64 percent = p.total ? p.done * 100 / p.total : 100;
        if (percent / 10 != lastShown / 10 && p.message.isEmpty()) {
            io.out << "  " << p.done << " of " << p.total << " tiles\n";
            lastShown = percent;
        }
    }, &cancel);
    // Set only after makeAtlas returns, then joined, so the watcher never writes cancel after the
    // run and never outlives the locals it references.
    finished.store(true);
    watcher.join();
    io.out << "Tiles made: " << result.written << ", already there: " << result.kept << ", missing: " << result.failed
           << "\n";
    // The counts are printed either way; a failure also writes the error and exits with 1.
    if (!result.ok) {
        io.err << "aerovane-cli make-atlas: " << echoText(result.error.toStdString()) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int cliMakeAtlas(const std::vector<std::string>& args, CliStreams io)
{
    MakeAtlasRequest request;
    const CliCommand command = makeAtlasCommand(request);
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    const AtlasRequest& atlas = request.atlas;
    // The four required options are checked only after the whole command line is read.
    if (atlas.outDir.isEmpty() || atlas.name.isEmpty() || !request.haveBbox || !request.haveZooms)
        return usageError(command, io, "--out, --name, --bbox and --zooms are required");
    if (request.offline && !atlas.sourceTemplate.isEmpty())
        return usageError(command, io, "--source and --offline exclude each other");
    if (request.layersGiven && !atlas.sourceTemplate.isEmpty())
        return usageError(command, io, "--layers is for offline tiles, not for --source");
    // A problem in the request, such as zoom levels outside the map's range, exits with 2 like a
    // command-line error.
    if (const QString problem = validateAtlasRequest(atlas); !problem.isEmpty()) {
        io.err << "aerovane-cli make-atlas: " << echoText(problem.toStdString()) << "\n";
        return 2;
    }
    return makeAtlasTiles(atlas, io);
}
