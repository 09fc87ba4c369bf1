#include "atlas/atlas_maker.h"
#include "cli/commands.h"
#include "cli/echo.h"

#include <QGuiApplication>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli make-atlas --out DIR --name NAME --bbox NORTH,SOUTH,WEST,EAST\n"
    "                               --zooms FROM-TO [--source URL_TEMPLATE | --offline]\n"
    "                               [--format png|jpg] [--max-tiles N]\n"
    "\n"
    "Makes a Trekbuddy atlas for the map: one folder DIR/NAME_ZZ per zoom level with\n"
    "its calibration NAME_ZZ.map, its tile list NAME_ZZ.set and the 256-pixel Web\n"
    "Mercator tiles set/t_X_Y.png (X and Y are pixel offsets within the level).\n"
    "Point Trekbuddy -> \"Default atlas folder\" at DIR to use it.\n"
    "\n"
    "Options:\n"
    "  --out DIR          the atlas folder (made if missing)\n"
    "  --name NAME        the atlas name, the start of every level folder's name\n"
    "  --bbox N,S,W,E     the area in degrees, north and east positive\n"
    "  --zooms FROM-TO    the zoom levels, e.g. 6-10 (or one level: 8)\n"
    "  --offline          draw the tiles from the built-in Natural Earth land, border\n"
    "                     and country data with a graticule (the default; up to zoom 14)\n"
    "  --source URL       fetch the tiles from a tile server, e.g.\n"
    "                     https://tiles.example.org/{z}/{x}/{y}.png; use only a server\n"
    "                     whose terms allow it. At most 2 requests at a time, the\n"
    "                     program named in the User-Agent, Retry-After honoured\n"
    "  --format png|jpg   the offline tiles' format (default png)\n"
    "  --max-tiles N      refuse an atlas of more tiles than N (default 10000)\n"
    "  --user-agent TEXT  the User-Agent sent to the tile server\n"
    "  --help             show this text\n"
    "\n"
    "Tiles already on disk are kept: a second run after an interruption makes only\n"
    "the missing ones. Exit code 0 when every tile is there, 1 when some are not,\n"
    "2 for a wrong command line.\n";

bool parseNumbers(const std::string& text, char separator, std::vector<double>& out)
{
    out.clear();
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty())
            return false;
        char* stop = nullptr;
        errno = 0;
        const double v = std::strtod(part.c_str(), &stop);
        if (errno != 0 || !stop || *stop != '\0')
            return false;
        out.push_back(v);
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

int usageError(CliStreams io, const std::string& message)
{
    io.err << "aerovane-cli make-atlas: " << message << "\n\n" << kUsage;
    return 2;
}

} // namespace

int cliMakeAtlas(const std::vector<std::string>& args, CliStreams io)
{
    AtlasRequest request;
    bool haveBbox = false, haveZooms = false, offline = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        } else if (a == "--offline") {
            offline = true;
        } else if (a == "--out" || a == "--name" || a == "--bbox" || a == "--zooms" || a == "--source" ||
                   a == "--format" || a == "--max-tiles" || a == "--user-agent") {
            if (!value(v))
                return usageError(io, a + " needs a value");
            if (a == "--out")
                request.outDir = QString::fromStdString(v);
            else if (a == "--name")
                request.name = QString::fromStdString(v);
            else if (a == "--source")
                request.sourceTemplate = QString::fromStdString(v);
            else if (a == "--format")
                request.format = QString::fromStdString(v);
            else if (a == "--user-agent")
                request.userAgent = QByteArray::fromStdString(v);
            else if (a == "--max-tiles") {
                char* stop = nullptr;
                const long long n = std::strtoll(v.c_str(), &stop, 10);
                if (v.empty() || *stop != '\0' || n < 1)
                    return usageError(io, "--max-tiles needs a positive number");
                request.maxTiles = n;
            } else if (a == "--bbox") {
                std::vector<double> n;
                if (!parseNumbers(v, ',', n) || n.size() != 4)
                    return usageError(io, "--bbox needs NORTH,SOUTH,WEST,EAST in degrees");
                request.north = n[0];
                request.south = n[1];
                request.west = n[2];
                request.east = n[3];
                haveBbox = true;
            } else if (a == "--zooms") {
                std::vector<double> n;
                if (!parseNumbers(v, '-', n) || n.empty() || n.size() > 2 || n[0] != int(n[0]) ||
                    n.back() != int(n.back()))
                    return usageError(io, "--zooms needs FROM-TO, e.g. 6-10");
                request.zoomFrom = int(n[0]);
                request.zoomTo = int(n.back());
                haveZooms = true;
            }
        } else {
            return usageError(io, "unknown option '" + echoText(a) + "'");
        }
    }
    if (request.outDir.isEmpty() || request.name.isEmpty() || !haveBbox || !haveZooms)
        return usageError(io, "--out, --name, --bbox and --zooms are required");
    if (offline && !request.sourceTemplate.isEmpty())
        return usageError(io, "--source and --offline exclude each other");
    if (const QString problem = validateAtlasRequest(request); !problem.isEmpty()) {
        io.err << "aerovane-cli make-atlas: " << echoText(problem.toStdString()) << "\n";
        return 2;
    }

    // Drawing text into tiles needs a GUI application object, though no window
    // is shown; the offscreen platform works without a display.
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "aerovane-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    const qint64 total = atlasTileCount(request);
    io.out << "Making " << total << " tiles in " << request.outDir.toStdString() << " ("
           << (request.sourceTemplate.isEmpty() ? "offline" : "from " + request.sourceTemplate.toStdString()) << ")\n";
    qint64 lastShown = -1;
    const AtlasResult result = makeAtlas(request, [&](const AtlasProgress& p) {
        if (!p.message.isEmpty())
            io.out << p.message.toStdString() << "\n";
        const qint64 percent = p.total ? p.done * 100 / p.total : 100;
        if (percent / 10 != lastShown / 10 && p.message.isEmpty()) {
            io.out << "  " << p.done << " of " << p.total << " tiles\n";
            lastShown = percent;
        }
    });
    io.out << "Tiles made: " << result.written << ", already there: " << result.kept << ", missing: " << result.failed
           << "\n";
    if (!result.ok) {
        io.err << "aerovane-cli make-atlas: " << echoText(result.error.toStdString()) << "\n";
        return 1;
    }
    return 0;
}
