// The atlas maker: the levels it writes are read back by the map object, and
// downloads from a tile server the test runs on 127.0.0.1 are polite and resume.
#include "atlas/atlas_maker.h"
#include "atlas/offline_tiles.h"
#include "cli/commands.h"
#include "map/trekbuddy.h"
#include "support/file_size_limit.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <sstream>

namespace {

// Result of one in-process run of the command: its exit code and all it wrote to standard output
// and standard error.
struct CliRun {
    int code;
    std::string out, err;
};

// Runs the make-atlas subcommand inside the test process by putting the program and subcommand
// names before args and passing pointers into those strings as argv. args is taken by value, so
// the strings the pointers refer to live for the whole call. Standard input is an empty stream, so
// the command sees end of input at once.
CliRun runCli(std::vector<std::string> args)
{
    args.insert(args.begin(), {"aerovane-cli", "make-atlas"});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    std::istringstream in;
    std::ostringstream out, err;
    const int code = cliMain(int(argv.size()), argv.data(), {in, out, err});
    return {code, out.str(), err.str()};
}

// Reads one pixel of a level by its level-wide position. Tiles are 256 by 256 and named by the
// level pixel of their top-left corner, so x 700, y 300 opens t_512_256.png and reads its pixel
// 188, 44. A missing or unreadable tile gives an invalid QColor, which matches neither the land
// nor the sea colour.
QColor pixelAt(const QString& levelFolder, int x, int y)
{
    const QImage tile(QStringLiteral("%1/set/t_%2_%3.png").arg(levelFolder).arg(x / 256 * 256).arg(y / 256 * 256));
    return tile.isNull() ? QColor() : tile.pixelColor(x % 256, y % 256);
}

// A level opened as the map opens it.
struct OpenedLevel {
    // The services are built in a lambda that is called at once, so the map member can be made
    // from them in the initialiser list. The constructor then probes the level and keeps
    // UpdateGeometry's result, which the tests expect to be 0 for a readable level.
    explicit OpenedLevel(const QString& atlas, int zoom)
        : map([&] {
              TrekbuddyServices s;
              s.atlasFolder = atlas;
              s.startZoom = zoom;
              return s;
          }())
    {
        map.ProbeLevel();
        geometry = map.UpdateGeometry();
    }
    CTrekbuddy map;
    // Stays -1 until the constructor stores UpdateGeometry's result.
    int geometry = -1;
};

// Level pixel of a place, from the Web Mercator arithmetic alone.
QPoint levelPixel(const AtlasLevel& level, double lat, double lon)
{
    // Width of the world in pixels at this zoom, 256 times 2 to the zoom: 8192 at zoom 5.
    // mercatorX and mercatorY are scaled by it, so the pixel comes out right when they are
    // fractions of the world. Subtracting the first column and row times 256 moves the origin to
    // the level's top-left tile.
    const double scale = 256.0 * std::ldexp(1.0, level.zoom);
    return QPoint(int(mercatorX(lon) * scale) - level.firstColumn * 256, int(mercatorY(lat) * scale) - level.firstRow * 256);
}

} // namespace

// Makes zooms 5 to 7 of a box over the British Isles offline, with no extra layers. For each zoom
// it opens the level as the map would, then checks the size in tiles, the calibrated corners and
// the tile list, and that known land and sea places fall on pixels of the matching colour.
TEST(AtlasMaker, OfflineLevelsAreReadBackByTheMapWithRightCornersAndLand)
{
    QTemporaryDir dir;
    // The British Isles and the North Sea: land and sea in known places.
    const double north = 59, south = 49.5, west = -8.5, east = 5;
    // The bbox is given as north, south, west, east, the same order as the constants above and as
    // atlasLevel's arguments.
    const CliRun run = runCli({"--out", dir.path().toStdString(), "--name", "Britain", "--bbox", "59,49.5,-8.5,5",
                               "--zooms", "5-7", "--offline", "--layers", "none"});
    ASSERT_EQ(run.code, 0) << run.err;

    for (int zoom = 5; zoom <= 7; ++zoom) {
        SCOPED_TRACE(zoom);
        // The level is worked out apart from the written files; every check below compares against
        // it.
        const AtlasLevel level = atlasLevel(north, south, west, east, zoom);
        const QString folder = dir.filePath(atlasLevelName(QStringLiteral("Britain"), zoom));
        OpenedLevel opened(dir.path(), zoom);
        // The map must find the folder that atlasLevelName gives for this name and zoom inside the
        // atlas directory.
        ASSERT_EQ(opened.map.LevelFolder(), folder);
        ASSERT_EQ(opened.geometry, 0);
        EXPECT_EQ(opened.map.TileWidth(), 256);
        EXPECT_EQ(opened.map.TileHeight(), 256);
        EXPECT_EQ(opened.map.CountTileColumns(), level.columns);
        EXPECT_EQ(opened.map.CountTileRows(), level.rows);
        // The calibration's top-left corner is the top-left tile's corner in the global grid.
        const MapCalibration& corners = opened.map.calibration();
        // The top-left corner must fall in the level's first column and row of the global tile
        // grid. The near-equality checks then pin it to the column edge: column 15 of 32 at zoom 5
        // is 15 / 32 * 360 - 180 = -11.25 degrees.
        EXPECT_EQ(tileColumnOf(corners.TopLeftLon, zoom), level.firstColumn);
        EXPECT_EQ(tileRowOf(corners.TopLeftLat, zoom), level.firstRow);
        EXPECT_NEAR(corners.TopLeftLon, level.firstColumn / std::ldexp(1.0, zoom) * 360 - 180, 1e-4);
        EXPECT_NEAR(corners.BottomRightLon, (level.firstColumn + level.columns) / std::ldexp(1.0, zoom) * 360 - 180,
                    1e-4);
        // Web Mercator tiles stop near 85.05 degrees, so the top edge lies between the box's north
        // edge and that limit, and the bottom edge is at or south of the box's south edge.
        EXPECT_LE(corners.TopLeftLat, 85.06);
        EXPECT_GE(corners.TopLeftLat, north);
        EXPECT_LE(corners.BottomLeftLat, south);

        // Every tile of the level is there and in the level's list.
        QFile set(folder + QStringLiteral("/Britain_%1.set").arg(zoom, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(set.open(QIODevice::ReadOnly));
        EXPECT_EQ(set.readAll().count("\r\n"), level.tileCount());

        // The map puts a place where the tiles show it: window x from the
        // overlay arithmetic against the tile pixel of the place.
        struct Place {
            const char* name;
            double lat, lon;
            bool land;
        };
        const Place places[] = {{"Birmingham", 52.48, -1.90, true},
                                {"North Sea", 56.0, 3.0, false},
                                {"Irish midlands", 53.3, -7.8, true},
                                {"Celtic Sea", 50.5, -7.5, false},
                                {"Sutherland", 58.3, -4.5, true},
                                {"off Cape Wrath", 58.8, -5.0, false}};
        // Projects onto a window the size of the whole level, columns times 256 by rows times 256,
        // so window pixels and level pixels share one scale and one origin.
        const MapProjection whole = opened.map.projection({level.columns * 256, level.rows * 256});
        for (const Place& p : places) {
            SCOPED_TRACE(p.name);
            const QPoint expected = levelPixel(level, p.lat, p.lon);
            const auto at = whole.toWindow(p.lat, p.lon);
            ASSERT_TRUE(at.has_value());
            const int x = at->x(), y = at->y();
            // Longitude steps linearly in both the map and Mercator, so x must agree within 2
            // pixels in every row.
            EXPECT_NEAR(x, expected.x(), 2);
            // The map steps latitude linearly by the top row's height, so only
            // the top row is exact; further south the map drifts from the tiles.
            if (expected.y() < 256) {
                EXPECT_NEAR(y, expected.y(), 6);
            }
            // Most of the pixels around the place (a grid line or a name may cross it).
            int land = 0, sea = 0;
            // Counts land and sea pixels in the 5 by 5 square around the place, 25 pixels in all.
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QColor c = pixelAt(folder, expected.x() + dx, expected.y() + dy);
                    land += c == OfflineTileRenderer::kLand;
                    sea += c == OfflineTileRenderer::kSea;
                }
            // At least 13 of the 25, a majority, must have the expected colour, so a line or a
            // label crossing a few pixels does not fail the check.
            EXPECT_GE(p.land ? land : sea, 13) << "land " << land << ", sea " << sea;
        }
    }
}

// Checks the calibration text without writing any files: its header lines, CRLF line ends, corner
// points given as degrees, decimal minutes and hemisphere, and that parsing the text back gives
// the tile edges.
TEST(AtlasMaker, CalibrationHasTheFourCornersInDegreesMinutesAndHemisphere)
{
    // Zoom 12 tile 2045, 1362 (London): the corners are the tile edges, west of Greenwich.
    const AtlasLevel level{12, 2045, 1362, 2, 1};
    const QByteArray map = atlasCalibration(QStringLiteral("London_12"), level, QStringLiteral("png"));
    EXPECT_TRUE(map.startsWith("OziExplorer Map Data File Version 2.2\r\nLondon_12\r\nLondon_12.png\r\n"));
    // Every newline must belong to a CRLF pair.
    EXPECT_EQ(map.count("\r\n"), map.count('\n'));
    EXPECT_TRUE(map.contains("Point01,xy,     0,     0,in, deg,  51, 30.524548,N,   0, 15.820313,W,"));
    EXPECT_TRUE(map.contains("Point03,xy,   512,   256,in, deg,  51, 27.240415,N,   0,  5.273438,W,"));
    const MapCalibration c = parseMapCalibration(map);
    EXPECT_NEAR(c.TopLeftLat, 51.50874, 1e-4);
    EXPECT_NEAR(c.TopLeftLon, -0.263671875, 1e-6);
    EXPECT_NEAR(c.BottomRightLon, 2047.0 / 4096 * 360 - 180, 1e-6);
}

// Oversized requests and malformed command lines must end with exit code 2 and a message. The
// output folder must stay empty in every case, so nothing is written before the checks pass.
TEST(AtlasMaker, RefusesAboveTheTileLimitAndWrongCommandLines)
{
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString();
    // The whole world from zoom 0 to 8 goes far past 10000 tiles; zoom 8 alone spans 256 columns.
    const CliRun big = runCli({"--out", out, "--name", "World", "--bbox", "80,-80,-180,180", "--zooms", "0-8"});
    EXPECT_EQ(big.code, 2);
    EXPECT_NE(big.err.find("more than the limit of 10000"), std::string::npos) << big.err;
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // Each line must be refused; the trailing comments name the broken rule where the options do
    // not show it at once.
    const std::vector<std::vector<std::string>> wrong = {
        {"--out", out, "--name", "A", "--bbox", "50,51,0,1", "--zooms", "5-6"},          // south above north
        {"--out", out, "--name", "A", "--bbox", "51,50,1,0", "--zooms", "5-6"},          // west right of east
        {"--out", out, "--name", "A", "--bbox", "51,50,0", "--zooms", "5-6"},            // three numbers
        {"--out", out, "--name", "A", "--bbox", "51,50,0,1", "--zooms", "7-5"},          // downwards
        {"--out", out, "--name", "A", "--bbox", "51,50,0,1", "--zooms", "15-15"},        // beyond the offline data
        {"--out", out, "--name", "../A", "--bbox", "51,50,0,1", "--zooms", "5"},         // a path as name
        {"--out", out, "--name", "A", "--bbox", "51,50,0,1", "--zooms", "5", "--offline", "--source",
         "http://127.0.0.1/{z}/{x}/{y}.png"},
        {"--out", out, "--name", "A", "--bbox", "51,50,0,1", "--zooms", "5", "--source", "file:///etc/{z}{x}{y}"},
        {"--out", out, "--name", "A", "--bbox", "51,50,0,1", "--zooms", "5", "--colour", "red"},
        {"--out", out, "--name", "A", "--bbox", "51,50,0,1", "--zooms", "5", "--layers", "places,roads"},
        {"--out", out, "--name", "A", "--bbox", "51,50,0,1", "--zooms", "5", "--layers", "water", "--source",
         "http://127.0.0.1/{z}/{x}/{y}.png"},                                             // layers of offline tiles
    };
    for (const auto& args : wrong) {
        const CliRun r = runCli(args);
        // args[5] and args[7] are the bbox and zooms values, which tell the cases apart in a
        // failure message.
        EXPECT_EQ(r.code, 2) << args[5] << " " << args[7];
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A first offline run at zoom 7 writes every tile as JPEG. After one tile file is removed, a
// second run must write only that tile and count every other tile as kept.
TEST(AtlasMaker, OfflineSecondRunMakesOnlyTheMissingTiles)
{
    QTemporaryDir dir;
    AtlasRequest r;
    r.outDir = dir.path();
    r.name = QStringLiteral("Alps");
    r.north = 48;
    r.south = 45;
    r.west = 6;
    r.east = 11;
    r.zoomFrom = r.zoomTo = 7;
    r.format = QStringLiteral("jpg");
    const AtlasResult first = makeAtlas(r);
    ASSERT_TRUE(first.ok) << qPrintable(first.error);
    // The tile total over the request's zooms, which is the number of writes expected into an
    // empty folder.
    const qint64 total = atlasTileCount(r);
    EXPECT_EQ(first.written, total);
    // Tile names give the level pixel of the top-left corner, so t_256_0 is the second tile of the
    // top row.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Alps_07/set/t_256_0.jpg"))));
    const AtlasResult second = makeAtlas(r);
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(second.written, 1);
    EXPECT_EQ(second.kept, total - 1);
    EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("Alps_07/set/t_256_0.jpg"))).isNull());
}

namespace {

// A small HTTP/1.1 tile server on 127.0.0.1, in the test's own thread: the
// maker's event loop serves it while it waits for replies.
class TileServer {
public:
    // Listens on the loopback address with port 0, so the system picks a free port, which
    // serverPort reads back. Each accepted socket counts as open until it disconnects, and the
    // highest count is kept so a test can bound concurrent connections.
    TileServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++open_;
                maxOpen_ = std::max(maxOpen_, open_);
                // Requests are handled as bytes arrive; a request split over several reads is
                // joined in serve's buffer for that socket.
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] { serve(s); });
                QObject::connect(s, &QTcpSocket::disconnected, [this, s] {
                    --open_;
                    // deleteLater rather than delete, because the socket is still emitting this
                    // signal.
                    s->deleteLater();
                });
            }
        });
    }
    // Gives the maker a template with {z}, {x} and {y} placeholders. The extension decides whether
    // serve answers with PNG or JPEG.
    QString urlTemplate(const char* extension = "png") const
    {
        return QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.%2").arg(server_.serverPort()).arg(QLatin1String(extension));
    }
    // Scheme, host and port with no path, used to build redirect targets on this server or another
    // one.
    QByteArray origin() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }

    // Counts whole tiles sent with 200; failAfter and afterTile are judged against it.
    int servedOk = 0;
    int failAfter = -1;   // answer 500 once this many tiles were served
    int busyFirst = 0;    // answer the first N requests with 503 and Retry-After: 1
    // Misbehaviour, for every tile request from the first:
    qint64 trailingZeros = 0;  // this many zero bytes after the picture
    bool announceLength = true; // with Content-Length (else the body ends as the connection closes)
    QByteArray redirectTo;     // a 302 to this prefix + the path asked for
    QByteArray redirectFrom;   // only paths starting with this are redirected
    bool halfPicture = false;  // only the first half of the picture
    int trickleMs = 0;         // one byte of the body every this many milliseconds
    bool silent = false;       // take the request and never answer
    std::function<void()> afterTile; // called after each whole tile was sent
    // The path and the User-Agent value of each request, in arrival order; requestTimes holds the
    // milliseconds since the server was made at each request.
    QStringList paths, userAgents;
    QVector<qint64> requestTimes;
    int maxOpen() const { return maxOpen_; }

private:
    // Appends new bytes to the socket's buffer and answers each complete request head in it, the
    // part up to a blank line, in order. Any bytes after the blank line are kept as the start of
    // the next head. The first matching rule picks the answer: a busy 503, a 500 after failAfter
    // tiles, silence (the request is recorded and nothing is written), a redirect, and otherwise a
    // generated picture.
    void serve(QTcpSocket* s)
    {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        int end;
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer.left(end);
            buffer.remove(0, end + 4);
            const QList<QByteArray> lines = head.split('\n');
            // The path is the second space-separated word of the request line, as in GET
            // /tiles/5/17/12.png HTTP/1.1. A line with no second word gives an empty path.
            const QByteArray path = lines.value(0).split(' ').value(1);
            for (const QByteArray& l : lines)
                if (l.toLower().startsWith("user-agent:"))
                    userAgents << QString::fromLatin1(l.mid(11).trimmed());
            paths << QString::fromLatin1(path);
            requestTimes << clock_.elapsed();
            // Checked first, so while busyFirst lasts, the 503 answer wins over the failure
            // answer, silence and redirects.
            if (busyFirst > 0) {
                --busyFirst;
                s->write("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n");
            } else if (failAfter >= 0 && servedOk >= failAfter) {
                s->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n\r\nbroke");
            } else if (silent) {
            } else if (!redirectTo.isEmpty() && path.startsWith(redirectFrom)) {
                // Location is redirectTo plus the path with the redirectFrom prefix removed: with
                // prefix /tiles/ and target origin + /moved/, /tiles/5/17/12.png goes to
                // /moved/5/17/12.png on that origin. A redirected request that comes back here no
                // longer starts with /tiles/, so it is served a picture.
                s->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTo + path.mid(redirectFrom.size()) +
                         "\r\nContent-Length: 0\r\n\r\n");
            } else {
                const bool jpeg = path.endsWith(".jpg");
                // Every tile is the same picture: plain green with a gradient on every 16th row.
                // Pixel 5, 5 lies on no gradient row, so tests read the green there.
                QImage tile(256, 256, QImage::Format_RGB32);
                tile.fill(QColor(20, 200, 20));
                for (int y = 0; y < 256; y += 16) // some detail, so that half a JPEG is not all of it
                    for (int x = 0; x < 256; ++x)
                        tile.setPixelColor(x, y, QColor(x, y, 255 - x));
                QByteArray picture;
                QBuffer b(&picture);
                b.open(QIODevice::WriteOnly);
                tile.save(&b, jpeg ? "JPG" : "PNG");
                // Cutting the encoded bytes in half leaves a truncated PNG or JPEG stream, which
                // the tests expect the maker to reject.
                if (halfPicture)
                    picture.truncate(picture.size() / 2);
                // trailingZeros zero bytes follow the picture in the body and are counted in
                // Content-Length when that header is sent.
                const QByteArray body = picture + QByteArray(trailingZeros, '\0');
                QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/" + QByteArray(jpeg ? "jpeg" : "png") +
                                  "\r\nCache-Control: max-age=86400\r\n";
                // Without Content-Length the reply says Connection: close and the server
                // disconnects after the body, so the closed connection is the only sign that the
                // body ended.
                head += announceLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                                       : QByteArray("Connection: close\r\n\r\n");
                s->write(head);
                // Trickling writes one byte per timer tick from a shared copy of the body that the
                // lambda shrinks between calls. The timer is a child of the socket and is deleted
                // with it. The early return means servedOk and afterTile are not reached for this
                // tile.
                if (trickleMs > 0) {
                    auto* timer = new QTimer(s);
                    auto left = std::make_shared<QByteArray>(body);
                    QObject::connect(timer, &QTimer::timeout, s, [s, left] {
                        s->write(left->left(1));
                        left->remove(0, 1);
                    });
                    timer->start(trickleMs);
                    return;
                }
                s->write(body);
                if (!announceLength)
                    s->disconnectFromHost();
                // A tile counts as served once written and before afterTile runs, so a callback
                // that reads servedOk sees this tile included.
                ++servedOk;
                if (afterTile)
                    afterTile();
            }
        }
    }
    QTcpServer server_;
    // Bytes received but not yet parsed, per socket.
    QHash<QTcpSocket*, QByteArray> buffers_;
    int open_ = 0, maxOpen_ = 0;
    // Started when the server is made, so requestTimes count from then. A lambda is used because
    // start returns nothing to initialise from.
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// Describes an atlas's layout as text so two atlases can be compared. For each level folder in
// name order there is one entry naming the folder and its files joined by commas, then one entry
// per file in its set folder. Only names are compared, never contents.
QStringList levelFiles(const QString& atlas)
{
    QStringList files;
    for (const QString& level : QDir(atlas).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        files << level + QLatin1Char('/') + QDir(atlas + QLatin1Char('/') + level).entryList(QDir::Files, QDir::Name).join(QLatin1Char(','));
        for (const QString& t : QDir(atlas + QLatin1Char('/') + level + QStringLiteral("/set")).entryList(QDir::Files, QDir::Name))
            files << level + QStringLiteral("/set/") + t;
    }
    return files;
}

} // namespace

// A local server fails with 500 after three tiles, so a first download of Wales at zooms 6 to 8
// exits 1. A second run must ask only for the missing tiles, use at most two connections and send
// the program's User-Agent. The result must then have the same file names as an offline run and
// open on the map.
TEST(AtlasMaker, DownloadIsPoliteResumesAfterAnInterruptionAndMakesTheOfflineLayout)
{
    TileServer server;
    QTemporaryDir fetched, drawn;
    const std::vector<std::string> area = {"--name", "Wales", "--bbox", "53.5,51.3,-5.3,-2.6", "--zooms", "6-8"};
    // Builds the arguments in this order: output folder, then the shared area, then the extra
    // options of this run.
    auto withOut = [&](const QTemporaryDir& d, std::vector<std::string> extra) {
        std::vector<std::string> a = {"--out", d.path().toStdString()};
        a.insert(a.end(), area.begin(), area.end());
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    // Three tiles are served; after that every request gets 500 until failAfter is reset below.
    server.failAfter = 3;
    const CliRun first = runCli(withOut(fetched, {"--source", server.urlTemplate().toStdString()}));
    // Exit code 1 marks a run that ended with tiles missing, unlike code 2 for the refused command
    // lines above.
    EXPECT_EQ(first.code, 1);
    EXPECT_NE(first.err.find("a second run tries them again"), std::string::npos) << first.err;
    int total = 0;
    for (int zoom = 6; zoom <= 8; ++zoom)
        total += int(atlasLevel(53.5, 51.3, -5.3, -2.6, zoom).tileCount());
    ASSERT_GT(total, 3);

    server.failAfter = -1;
    server.paths.clear();
    const CliRun second = runCli(withOut(fetched, {"--source", server.urlTemplate().toStdString()}));
    ASSERT_EQ(second.code, 0) << second.err;
    // Only the tiles the first run lacked are asked for again.
    EXPECT_EQ(server.paths.size(), total - 3);
    // A zoom 8 tile must be among the requests, with the template filled as zoom, column, row.
    // Either of two neighbouring columns is accepted.
    EXPECT_TRUE(server.paths.contains(QStringLiteral("/tiles/8/125/84.png")) ||
                server.paths.contains(QStringLiteral("/tiles/8/126/84.png")))
        << qPrintable(server.paths.join(QLatin1Char(' ')));
    // No more than two requests may be open at once.
    EXPECT_LE(server.maxOpen(), 2);
    ASSERT_FALSE(server.userAgents.isEmpty());
    for (const QString& ua : server.userAgents)
        EXPECT_TRUE(ua.startsWith(QLatin1String("Aerovane/"))) << qPrintable(ua);

    // The same files as the offline maker writes, and the map reads them.
    ASSERT_EQ(runCli(withOut(drawn, {"--offline"})).code, 0);
    // levelFiles compares only names, so the downloaded and drawn tiles may differ in content but
    // not in layout.
    EXPECT_EQ(levelFiles(fetched.path()), levelFiles(drawn.path()));
    OpenedLevel opened(fetched.path(), 8);
    EXPECT_EQ(opened.geometry, 0);
    EXPECT_EQ(opened.map.TileWidth(), 256);
    // The level holds the downloaded picture, not an offline drawing: pixel 5, 5 is the server's
    // green.
    EXPECT_EQ(QImage(opened.map.LevelFolder() + QStringLiteral("/set/t_0_0.png")).pixelColor(5, 5),
              QColor(20, 200, 20));
}

// The first request gets 503 with Retry-After: 1. The maker must ask again for the same tile at
// least 950 ms later, one second less some timer slack.
TEST(AtlasMaker, DownloadWaitsAsRetryAfterAsks)
{
    TileServer server;
    server.busyFirst = 1;
    QTemporaryDir dir;
    const CliRun run = runCli({"--out", dir.path().toStdString(), "--name", "Malta", "--bbox", "36.1,35.8,14.2,14.6",
                               "--zooms", "5", "--source", server.urlTemplate().toStdString()});
    ASSERT_EQ(run.code, 0) << run.err;
    // The Malta box at zoom 5 is a single tile, so exactly two requests mean one refusal and one
    // retry.
    ASSERT_EQ(server.paths.size(), 2);
    EXPECT_EQ(server.paths[0], server.paths[1]);
    EXPECT_GE(server.requestTimes[1] - server.requestTimes[0], 950);
}

namespace {

// One-tile (Malta at zoom 5) or many-tile (Wales at zooms 6 to 8) downloads into `dir`.
AtlasRequest downloadRequest(const QTemporaryDir& dir, const TileServer& server, bool manyTiles = false,
                             const char* extension = "png")
{
    // Uses the server's template as the source. Malta at zoom 5 is the single tile t_0_0 of its
    // level; Wales at zooms 6 to 8 gives many tiles.
    AtlasRequest r;
    r.outDir = dir.path();
    r.name = manyTiles ? QStringLiteral("Wales") : QStringLiteral("Malta");
    if (manyTiles) {
        r.north = 53.5, r.south = 51.3, r.west = -5.3, r.east = -2.6;
        r.zoomFrom = 6, r.zoomTo = 8;
    } else {
        r.north = 36.1, r.south = 35.8, r.west = 14.2, r.east = 14.6;
        r.zoomFrom = r.zoomTo = 5;
    }
    r.sourceTemplate = server.urlTemplate(extension);
    return r;
}

QString maltaTile(const QTemporaryDir& dir, const char* extension = "png")
{
    // Path of the single Malta tile, the one file a one-tile request writes.
    return dir.filePath(QStringLiteral("Malta_05/set/t_0_0.%1").arg(QLatin1String(extension)));
}

} // namespace

// A body of 5 MiB (5 << 20 bytes) of trailing zeros must be refused, whether announced by
// Content-Length or ended only by the closed connection. The error must name the 4194304-byte
// limit and no tile file may be left. A picture followed by 1000 zeros is within the limit and
// stored; the file is under 64 KiB, so the zeros are dropped.
TEST(AtlasMakerHostileServer, BodiesLargerThanATileAreRefusedAndOnlyThePictureIsKept)
{
    struct Case {
        const char* what;
        qint64 zeros;
        bool announced;
        bool stored;
    } cases[] = {{"announced 5 MB", 5 << 20, true, false},
                 {"5 MB until the connection closes", 5 << 20, false, false},
                 {"a picture and 1000 zeros", 1000, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TileServer server;
        server.trailingZeros = c.zeros;
        server.announceLength = c.announced;
        QTemporaryDir dir;
        const AtlasResult result = makeAtlas(downloadRequest(dir, server));
        EXPECT_EQ(result.ok, c.stored) << qPrintable(result.error);
        if (!c.stored) // the user is told why
            EXPECT_NE(result.error.indexOf(QLatin1String("4194304 bytes")), -1) << qPrintable(result.error);
        const QFileInfo tile(maltaTile(dir));
        EXPECT_EQ(tile.exists(), c.stored);
        if (c.stored) {
            EXPECT_LT(tile.size(), 64 * 1024); // the picture without the zeros
            EXPECT_EQ(QImage(tile.filePath()).pixelColor(5, 5), QColor(20, 200, 20));
        }
    }
}

// A redirect to another port on the same host must not be followed, and that server gets no
// request. A redirect to another path on the same server must be followed and the tile stored.
// Both cases share one server and change only its redirect target.
TEST(AtlasMakerHostileServer, RedirectsAreFollowedOnlyOnTheSameServer)
{
    TileServer server, elsewhere;
    struct Case {
        const char* what;
        QByteArray to;
        bool stored;
    } cases[] = {{"another port", elsewhere.origin() + "/tiles/", false},
                 {"the same server", server.origin() + "/moved/", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.redirectFrom = "/tiles/";
        server.redirectTo = c.to;
        elsewhere.paths.clear();
        QTemporaryDir dir;
        const AtlasResult result = makeAtlas(downloadRequest(dir, server));
        EXPECT_EQ(result.ok, c.stored) << qPrintable(result.error);
        EXPECT_EQ(QFileInfo::exists(maltaTile(dir)), c.stored);
        EXPECT_TRUE(elsewhere.paths.isEmpty()) << qPrintable(elsewhere.paths.join(QLatin1Char(' ')));
    }
}

// Half pictures, in both formats, must fail with one failed tile and leave no file. An empty file
// or 300 bytes of junk at the tile path must then be fetched again rather than kept.
TEST(AtlasMakerHostileServer, CutPicturesFailAndALaterRunFetchesCutFilesAgain)
{
    for (const char* extension : {"png", "jpg"}) {
        SCOPED_TRACE(extension);
        TileServer server;
        server.halfPicture = true;
        QTemporaryDir dir;
        const AtlasRequest request = downloadRequest(dir, server, false, extension);
        const AtlasResult cut = makeAtlas(request);
        EXPECT_FALSE(cut.ok);
        EXPECT_EQ(cut.failed, 1);
        EXPECT_FALSE(QFileInfo::exists(maltaTile(dir, extension)));

        // Files an earlier run left cut or empty are not "already there".
        for (const QByteArray& left : {QByteArray(), QByteArray(300, 'x')}) {
            QFile f(maltaTile(dir, extension));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(left);
            f.close();
            server.halfPicture = false;
            server.paths.clear();
            const AtlasResult again = makeAtlas(request);
            EXPECT_TRUE(again.ok) << qPrintable(again.error);
            EXPECT_EQ(again.kept, 0);
            EXPECT_EQ(server.paths.size(), 1);
            EXPECT_FALSE(QImage(maltaTile(dir, extension)).isNull());
        }
    }
}

// A tile trickled at one byte per 200 ms cannot arrive within a 1 s deadline, so it fails and
// leaves no file. A silent server with a limit of 3 failures in a row must stop the run early,
// with an error naming that count.
TEST(AtlasMakerHostileServer, ATileHasADeadlineAndFailuresInARowStopTheRun)
{
    {
        SCOPED_TRACE("a byte every 200 ms");
        TileServer server;
        server.trickleMs = 200;
        QTemporaryDir dir;
        AtlasRequest request = downloadRequest(dir, server);
        request.tileDeadlineSeconds = 1;
        const AtlasResult result = makeAtlas(request);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failed, 1);
        EXPECT_FALSE(QFileInfo::exists(maltaTile(dir)));
    }
    {
        SCOPED_TRACE("a server that never answers");
        TileServer server;
        server.silent = true;
        QTemporaryDir dir;
        AtlasRequest request = downloadRequest(dir, server, true);
        request.tileDeadlineSeconds = 1;
        request.maxConsecutiveFailures = 3;
        ASSERT_GT(atlasTileCount(request), 10);
        const AtlasResult result = makeAtlas(request);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.indexOf(QLatin1String("3 tiles in a row failed")), -1) << qPrintable(result.error);
        // Those in flight as the third failed end too (Qt may ask once more
        // on a fresh connection), and no more are asked for.
        EXPECT_LE(server.paths.size(), 2 * (3 + request.connections));
        EXPECT_LT(server.paths.size(), atlasTileCount(request));
    }
}


// A FileSizeLimit of 2000 bytes, held only for the first run, makes tile writes fail. The run must
// stop with "Cannot write", every tile file left must be non-empty and decodable, and the list
// must have one line per file. A run without the limit then completes, with kept plus written
// covering every tile.
TEST(AtlasMaker, AFailedWriteStopsTheRunAndLeavesNoCutTiles)
{
    QTemporaryDir dir;
    AtlasRequest r;
    r.outDir = dir.path();
    r.name = QStringLiteral("Alps");
    r.north = 48, r.south = 45, r.west = 6, r.east = 11;
    r.zoomFrom = r.zoomTo = 7;
    const QString set = dir.filePath(QStringLiteral("Alps_07/set"));
    AtlasResult full;
    {
        // Larger than the calibration, smaller than a tile with land on it.
        const FileSizeLimit limit(2000);
        // The limit is lifted at the end of this block, before the results are checked and before
        // the second run.
        full = makeAtlas(r);
    }
    EXPECT_FALSE(full.ok);
    EXPECT_NE(full.error.indexOf(QLatin1String("Cannot write")), -1) << qPrintable(full.error);
    EXPECT_LT(full.written, atlasTileCount(r));
    for (const QFileInfo& tile : QDir(set).entryInfoList(QDir::Files)) {
        SCOPED_TRACE(qPrintable(tile.fileName()));
        EXPECT_GT(tile.size(), 0);
        EXPECT_FALSE(QImage(tile.filePath()).isNull());
    }
    QFile list(dir.filePath(QStringLiteral("Alps_07/Alps_07.set")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll().count("\r\n"), QDir(set).entryList(QDir::Files).size());

    const AtlasResult again = makeAtlas(r);
    EXPECT_TRUE(again.ok) << qPrintable(again.error);
    // Kept plus written equal to all tiles shows that the tiles left by the stopped run were
    // reused and only the rest were made.
    EXPECT_EQ(again.kept + again.written, atlasTileCount(r));
}

// After its second whole tile, the server raises SIGTERM in the test process. The command must
// exit 1 with Cancelled, and the zoom 6 list must name exactly the tiles on disk. A rerun without
// the signal must complete.
TEST(AtlasMaker, AStopSignalEndsTheRunWithATileListForTheLevelItStopped)
{
    TileServer server;
    QTemporaryDir dir;
    server.afterTile = [&server] {
        // afterTile runs after servedOk goes up, so this fires right after the second tile is
        // fully written. The default action of SIGTERM ends the process, so the test depends on
        // the command catching it while it runs.
        if (server.servedOk == 2)
            std::raise(SIGTERM);
    };
    const std::vector<std::string> args = {"--out", dir.path().toStdString(), "--name", "Wales", "--bbox",
                                           "53.5,51.3,-5.3,-2.6", "--zooms", "6-8", "--source",
                                           server.urlTemplate().toStdString()};
    const CliRun stopped = runCli(args);
    EXPECT_EQ(stopped.code, 1);
    EXPECT_NE(stopped.err.find("Cancelled"), std::string::npos) << stopped.err;
    QFile list(dir.filePath(QStringLiteral("Wales_06/Wales_06.set")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const int listed = int(list.readAll().count("\r\n"));
    // At least the two tiles served before the signal must be listed.
    EXPECT_GE(listed, 2);
    EXPECT_EQ(listed, QDir(dir.filePath(QStringLiteral("Wales_06/set"))).entryList(QDir::Files).size());

    server.afterTile = {};
    const CliRun resumed = runCli(args);
    EXPECT_EQ(resumed.code, 0) << resumed.err;
}
