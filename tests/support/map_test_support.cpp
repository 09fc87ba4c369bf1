/*
 * Builds synthetic atlas levels and the surrounding fixtures for map tests. makeLevel finds the
 * level's top-left tile from its place with the Web Mercator pixel formulas, saves one image per
 * tile into a "set" folder, and writes a calibration file whose four corner points give the
 * level's edges in degrees and minutes. TempAtlas points the settings store at a file in its own
 * temporary folder and seeds the atlas folder and zoom; its destructor switches the store back, so
 * it must outlive the maps that read those settings. makeMap routes map messages into a file-local
 * list that takeMessages drains, and runProgram starts a program under the isolated home that
 * prepare sets up.
 */
#include "support/map_test_support.h"

#include "ui/settings.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <climits>
#include <cmath>

namespace {
// Filled by the message callback of every map makeMap builds and shared by all tests in the
// process; takeMessages empties it, which TempAtlas does on construction.
QStringList messages;

// The sign is dropped here; calibrationPoint adds the hemisphere letter. Example: 51.4779 gives
// degrees 51 and minutes 0.4779 * 60 = 28.674, written "  51,28.674000".
QString degreesAndMinutes(double value)
{
    const double a = std::fabs(value);
    int degrees = static_cast<int>(std::floor(a));
    double minutes = (a - degrees) * 60.0;
    // Six decimals, as atlas makers write them; 60.000000 carries over.
    if (QString::asprintf("%.6f", minutes) == QStringLiteral("60.000000")) {
        degrees += 1;
        minutes = 0;
    }
    return QString::asprintf("%4d,%.6f", degrees, minutes);
}
} // namespace

QString testDataFolder()
{
    const QByteArray env = qgetenv("AEROVANE_TESTDATA");
    // The environment variable wins when set and non-empty; otherwise the path fixed at build time
    // is used.
    const QString folder = env.isEmpty() ? QStringLiteral(AEROVANE_TESTDATA) : QString::fromLocal8Bit(env);
    // An empty string, not the missing path, tells callers to skip tests that need real data.
    return QDir(folder).exists() ? folder : QString();
}

QStringList takeMessages()
{
    QStringList taken;
    // Swapping hands back everything collected and leaves the shared list empty in one step.
    taken.swap(messages);
    return taken;
}

const std::vector<TestPlace>& testPlaces()
{
    static const std::vector<TestPlace> places{
        {"north-east", 60.1699, 24.9384},  {"north-west", 40.7128, -74.0060},  {"south-east", -33.8688, 151.2093},
        {"south-west", -34.6037, -58.3816}, {"near-Greenwich", 51.4779, -0.0015}, {"far-north", 69.6492, 18.9553},
    };
    return places;
}

CreatorLevel levelAt(const TestPlace& place, uint32_t zoom, int columns, int rows)
{
    CreatorLevel level;
    level.zoom = zoom;
    level.lat = place.lat;
    level.lon = place.lon;
    level.columns = columns;
    level.rows = rows;
    return level;
}

std::optional<QPointF> centreOf(const QImage& image, QRgb c, QPoint near, int radius)
{
    // The sentinels stay at INT_MAX/INT_MIN when no pixel matches, which the check after the loops
    // relies on.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    // The search square is clipped to the image, e.g. near (3,3) with radius 5 scans x and y from
    // 0 to 8.
    for (int y = std::max(0, near.y() - radius); y <= std::min(image.height() - 1, near.y() + radius); ++y)
        for (int x = std::max(0, near.x() - radius); x <= std::min(image.width() - 1, near.x() + radius); ++x)
            if (image.pixel(x, y) == c) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (left == INT_MAX)
        return std::nullopt;
    // Centre of the bounding box, so it can fall on a half pixel: left 10 and right 13 give 11.5.
    return QPointF((left + right) / 2.0, (top + bottom) / 2.0);
}

// `column * 20 % 200` groups as (column * 20) % 200. Example: tile (3,1) gets red 100, green 70
// and blue 90; blue alternates between 90 and 190 like a checkerboard.
QColor tileColour(int column, int row) { return QColor(40 + column * 20 % 200, 40 + row * 30 % 200, 90 + (column + row) % 2 * 100); }

// The world is 256 * 2^zoom pixels wide; at zoom 1, longitude 0 lands on pixel 256.
double mercatorPixelX(double lon, uint32_t zoom) { return (lon + 180.0) / 360.0 * std::ldexp(256.0, static_cast<int>(zoom)); }

double mercatorPixelY(double lat, uint32_t zoom)
{
    const double phi = lat * M_PI / 180.0;
    // Latitude 0 gives asinh(tan 0) = 0, so the equator sits at half the world height; northern
    // latitudes give smaller y.
    return (1.0 - std::asinh(std::tan(phi)) / M_PI) / 2.0 * std::ldexp(256.0, static_cast<int>(zoom));
}

QString calibrationPoint(int number, int x, int y, double lat, double lon)
{
    // The first four fields give the corner's pixel; the latitude and longitude follow as unsigned
    // degrees,minutes plus N/S and E/W.
    return QString::asprintf("Point%02d,xy,%5d,%5d,in, deg,", number, x, y) + degreesAndMinutes(lat) +
           (lat < 0 ? QStringLiteral(",S,") : QStringLiteral(",N,")) + degreesAndMinutes(lon) +
           (lon < 0 ? QStringLiteral(",W,") : QStringLiteral(",E,")) +
           QStringLiteral(" grid,   ,           ,           ,N");
}

CreatorLevel makeLevel(const QString& atlas, const QString& name, CreatorLevel level)
{
    // Number of tiles across the world at this zoom, used by the edge conversions below.
    const double n = std::ldexp(1.0, static_cast<int>(level.zoom));
    // Floor of the global pixel over 256 is the tile holding the place. Example: longitude -0.25
    // at zoom 12 gives 179.75 / 360 * 4096 = 2045.16, so tx is 2045.
    level.tx = static_cast<int64_t>(std::floor(mercatorPixelX(level.lon, level.zoom) / 256.0));
    level.ty = static_cast<int64_t>(std::floor(mercatorPixelY(level.lat, level.zoom) / 256.0));
    level.folder = atlas + QLatin1Char('/') + name;
    // The set folder has to exist before the tiles are saved into it.
    QDir().mkpath(level.folder + QStringLiteral("/set"));
    for (int c = 0; c < level.columns; ++c) {
        for (int r = 0; r < level.rows; ++r) {
            QImage tile(level.tileSize, level.tileSize, QImage::Format_RGB32);
            tile.fill(tileColour(c, r));
            if (level.paint)
                level.paint(tile, c, r);
            // %1 and %2 take the folder and prefix, then the pixel offsets of the tile and the
            // format: column 2 of 256-pixel tiles gives "t_512_0.png".
            const QString file = QStringLiteral("%1/set/%2%3_%4.%5")
                                     .arg(level.folder, level.prefix)
                                     .arg(c * level.tileSize)
                                     .arg(r * level.tileSize)
                                     .arg(level.format);
            tile.save(file);
        }
    }
    // A level running past the antimeridian names its east edge west of it.
    auto lonOf = [&](double column) {
        // Tile column to the longitude of its west edge; past 180 it wraps, so column n + 1
        // becomes -179.91 rather than 180.09.
        const double lon = column / n * 360.0 - 180.0;
        // The 1e-9 margin keeps an edge lying exactly on 180 as 180 instead of wrapping it to
        // -180.
        return lon > 180.0 + 1e-9 ? lon - 360.0 : lon;
    };
    auto latOf = [&](double row) { return std::atan(std::sinh(M_PI - row * 2.0 * M_PI / n)) * 180.0 / M_PI; };
    // Edges of the tile grid, not the place: the top is row ty's edge, the bottom the edge below
    // its last row.
    const double top = latOf(level.ty), bottom = latOf(level.ty + level.rows);
    const double left = lonOf(level.tx), right = lonOf(level.tx + level.columns);
    // Corner points sit on the first and last pixels (0 and w - 1) but carry the outer edge
    // coordinates.
    const int w = level.columns * level.tileSize, h = level.rows * level.tileSize;
    QFile map(level.folder + QLatin1Char('/') + name + QStringLiteral(".map"));
    map.open(QIODevice::WriteOnly | QIODevice::Text);
    // The image name is always name plus ".png", whatever level.format is.
    QStringList lines{QStringLiteral("OziExplorer Map Data File Version 2.2"), name, name + QStringLiteral(".png"),
                      QStringLiteral("1 ,Map Code,"), QStringLiteral("WGS 84,WGS 84,   0.0000,   0.0000,WGS 84"),
                      QStringLiteral("Reserved 1"), QStringLiteral("Reserved 2"), QStringLiteral("Magnetic Variation,,,E"),
                      QStringLiteral("Map Projection,Mercator,PolyCal,No,AutoCalOnly,No,BSBUseWPX,No"),
                      calibrationPoint(1, 0, 0, top, left), calibrationPoint(2, w - 1, 0, top, right),
                      calibrationPoint(3, w - 1, h - 1, bottom, right), calibrationPoint(4, 0, h - 1, bottom, left)};
    // Points 5 to 30 are written as blank entries so the file keeps its fixed thirty point lines.
    for (int k = 5; k <= 30; ++k)
        lines << QString::asprintf("Point%02d,xy,     ,     ,in, deg,    ,        ,N,    ,        ,W, grid,   ,           ,           ,N", k);
    // MMPNUM 4 matches the four corner points; IWH records the full pixel size of the level.
    lines << QStringLiteral("Projection Setup,,,,,,,,,,") << QStringLiteral("Map Feature = MF ; Map Comment = MC     These follow if they exist")
          << QStringLiteral("MM0,Yes") << QStringLiteral("MMPNUM,4") << QStringLiteral("IWH,Map Image Width/Height,%1,%2").arg(w).arg(h);
    // Lines end in CR LF and the text is stored as Latin-1.
    map.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    return level;
}

TempAtlas::TempAtlas()
{
    atlas_ = dir_.filePath(QStringLiteral("atlas"));
    QDir().mkpath(atlas_);
    settings_ = dir_.filePath(QStringLiteral("NAVRO.conf"));
    // The store is switched first so the writes below land in this atlas's own settings file.
    Settings::setStoreFileForTests(settings_);
    Settings::writeString(MapSettings::AtlasFolder, atlas_);
    Settings::writeDword(MapSettings::AtlasZoom, 12);
    // Messages left by earlier tests are discarded so each test starts with an empty list.
    takeMessages();
}

// Points the store at the file defaultMapTestStore names, so later tests stop reading this atlas's
// settings.
TempAtlas::~TempAtlas() { Settings::setStoreFileForTests(defaultMapTestStore()); }

void TempAtlas::setZoom(int zoom) { Settings::writeDword(MapSettings::AtlasZoom, static_cast<uint32_t>(zoom)); }
void TempAtlas::setFolder(const QString& folder) { Settings::writeString(MapSettings::AtlasFolder, folder); }
std::optional<uint32_t> TempAtlas::storedZoom() const { return Settings::readDword(MapSettings::AtlasZoom); }

// The override and title pointers are read and written whenever the map calls back, so the caller
// keeps them alive as long as the map.
std::unique_ptr<CTrekbuddy> makeMap(int* override, QString* title)
{
    TrekbuddyServices services;
    services.message = [](const QString& text) { messages << text; };
    if (override)
        services.zoomOverride = [override] { return *override; };
    if (title)
        services.setTitle = [title](const QString& t) { *title = t; };
    return std::make_unique<CTrekbuddy>(services);
}

void panTo(CTrekbuddy& map, int x, int y)
{
    // Going to the origin first makes the pan absolute rather than relative to where the map was.
    map.GoToOrigin();
    map.PanBy(x, y, PanGeometry::Update);
}

void prepare(QProcess& process, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen keeps the program from needing a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    // Both XDG folders point inside the test home so the program's settings and data land there
    // too.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
}

ProgramRun runProgram(const QString& program, const QStringList& args, const QString& home, int timeoutMs)
{
    QProcess process;
    prepare(process, home);
    process.start(program, args);
    ProgramRun run;
    // On timeout the process is killed and waited for again, exitCode stays -1 and errors carries
    // "did not finish".
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("did not finish");
        return run;
    }
    // A crash counts as -1 even though Qt still reports some exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}
