// Full map paints: 8 x 6 JPEG tiles of 256 pixels with 300 labelled aircraft,
// with and without the decoded-tile cache.
#include "ui/settings.h"
#include "map/map_paint.h"
#include "map/hit_test.h"
#include "map/modern_overlay.h"
#include "map/navigation.h"
#include "map/overlay.h"
#include "tracking/trail.h"
#include "map/trekbuddy.h"
#include "app/text_list.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <utime.h>

namespace {

// Builds one shared test atlas on first use and times painting it: a temporary folder of generated
// JPEG tiles with a calibration file, settings pointing at it, a CTrekbuddy map opened on that
// folder, and 300 random aircraft inside its view. Each benchmark paints into an off-screen
// QImage; full paints hand paintMap's findings back to the map through TakePaintFindings before
// drawing an overlay on the same projection. The map object is shared by every benchmark, so one
// that moves the viewport must restore it. kColumns by kRows (10 x 8) tiles are written to disk.
constexpr int kColumns = 10, kRows = 8, kTile = 256;
const QSize kClient(2048, 1569); // room for 8 x 6 tiles

struct Atlas {
    QTemporaryDir dir;
    std::unique_ptr<CTrekbuddy> map;
    std::vector<MapAircraft> aircraft;

    Atlas()
    {
        const QString level = dir.filePath(QStringLiteral("atlas/osm12"));
        QDir().mkpath(level + QStringLiteral("/set"));
        // One generator feeds both the tile drawing and, later, the aircraft placement, so
        // changing the tile count or lines per tile moves the aircraft.
        QRandomGenerator random(12);
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kRows; ++r) {
                // Map-like content: soft colour areas, lines and text, so
                // that the decoder does real work.
                QImage tile(kTile, kTile, QImage::Format_RGB32);
                tile.fill(QColor(230, 225, 210));
                QPainter p(&tile);
                p.setRenderHint(QPainter::Antialiasing);
                for (int k = 0; k < 30; ++k) {
                    p.setPen(QPen(QColor::fromHsv(random.bounded(360), 120, 200), 1 + random.bounded(5)));
                    p.drawLine(random.bounded(kTile), random.bounded(kTile), random.bounded(kTile), random.bounded(kTile));
                }
                p.drawText(20, 128, QStringLiteral("tile %1 %2").arg(c).arg(r));
                p.end();
                // File names carry pixel offsets, not tile indices: column 3, row 2 is saved as
                // t_768_512.jpg.
                tile.save(QStringLiteral("%1/set/t_%2_%3.jpg").arg(level).arg(c * kTile).arg(r * kTile), "JPG", 85);
            }
        // Creator-style calibration for a level at zoom 12 starting at tile (2045, 1362).
        const double n = 4096;
        // Inverse Web Mercator for a tile row at zoom 12, with n = 4096 tiles across the world;
        // lon is linear, so column 2045 gives 2045 / 4096 * 360 - 180, about -0.264 degrees.
        auto lat = [&](double row) { return std::atan(std::sinh(M_PI - row * 2 * M_PI / n)) * 180 / M_PI; };
        auto lon = [&](double col) { return col / n * 360 - 180; };
        auto point = [](double la, double lo) {
            const double a = std::fabs(la), b = std::fabs(lo);
            // Formats whole degrees plus decimal minutes from the absolute value and adds the
            // hemisphere letter: -0.264 degrees becomes 0 degrees, about 15.82 minutes, W.
            return QString::asprintf("Point01,xy,0,0,in,deg,%d,%.6f,%c,%d,%.6f,%c,grid,,,,N\n", int(a), (a - int(a)) * 60,
                                     la < 0 ? 'S' : 'N', int(b), (b - int(b)) * 60, lo < 0 ? 'W' : 'E');
        };
        QFile cal(level + QStringLiteral("/osm12.map"));
        cal.open(QIODevice::WriteOnly);
        // Two points fix the level: the top-left corner of tile (2045, 1362) and the corner
        // kColumns and kRows tiles further on.
        cal.write((point(lat(1362), lon(2045)) + point(lat(1362 + kRows), lon(2045 + kColumns))).toLatin1());
        cal.close();
        // The listing is trusted once the folder has been quiet for a while.
        const QByteArray set = QFile::encodeName(level + QStringLiteral("/set"));
        utimbuf old{time(nullptr) - 3600, time(nullptr) - 3600};
        utime(set.constData(), &old);

        // Settings go to a file in the temporary folder and get the atlas folder and zoom before
        // the CTrekbuddy below is made and enters map view.
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("NAVRO.conf")));
        Settings::writeString(MapSettings::AtlasFolder, dir.filePath(QStringLiteral("atlas")));
        Settings::writeDword(MapSettings::AtlasZoom, 12);
        map = std::make_unique<CTrekbuddy>();
        map->EnterMapView();
        // Aircraft are spread uniformly between the bounds of the view at kClient size, latitude
        // measured down from the top edge.
        const WindowBounds b = map->projection(kClient).bounds();
        for (int k = 0; k < 300; ++k) {
            MapAircraft a;
            a.address = 0x400000 + k;
            a.positionValid = true;
            a.lat = b.TopLatitude - random.generateDouble() * (b.TopLatitude - b.BottomLatitude);
            a.lon = b.LeftLongitude + random.generateDouble() * (b.RightLongitude - b.LeftLongitude);
            a.heading = random.bounded(360);
            a.headingValid = a.altitudeValid = a.speedValid = true;
            a.altitude = 1000 + random.bounded(38000);
            a.speed = 100 + random.bounded(400);
            std::snprintf(a.callsign.data(), a.callsign.size(), "BAW%d", k);
            aircraft.push_back(a);
        }
    }
};

// Function-local static: built once, by whichever benchmark calls first, and shared by all later
// callers.
Atlas& atlas()
{
    static Atlas a;
    return a;
}

void paintOnce(QImage& image, MapTileCache* cache)
{
    QPainter p(&image);
    CTrekbuddy& map = *atlas().map;
    map.TakePaintFindings(paintMap(p, image.rect(), map, MapPaintOptions{}, cache));
    paintOverlay(p, map.projection(image.size()), atlas().aircraft, MapPaintOptions{});
}

void BM_MapPaint(benchmark::State& state)
{
    // Arg 1 keeps decoded tiles between paints; Arg 0 makes every paint decode its tiles again.
    const bool keepDecoded = state.range(0) != 0;
    QImage image(kClient, QImage::Format_RGB32);
    MapTileCache cache;
    cache.setKeepDecoded(keepDecoded);
    paintOnce(image, &cache); // the first paint decodes everything
    for (auto _ : state)
        paintOnce(image, &cache);
    state.SetLabel(keepDecoded ? "decoded-tile cache" : "tiles decoded every paint");
}
BENCHMARK(BM_MapPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Tiles only, nothing kept: every tile searched and decoded.
void BM_MapPaintNoCacheObject(benchmark::State& state)
{
    QImage image(kClient, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        // A null cache: nothing is kept between paints and no findings go back to the map.
        paintMap(p, image.rect(), *atlas().map, MapPaintOptions{}, nullptr);
    }
}
BENCHMARK(BM_MapPaintNoCacheObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_OverlayOnly(benchmark::State& state)
{
    QImage image(kClient, QImage::Format_RGB32);
    MapPaintOptions options;
    if (state.range(0) == 1)
        options.textFontName = QStringLiteral("DejaVu Sans Mono");
    for (auto _ : state) {
        QPainter p(&image);
        // The bounds are worked out at every paint, as the view has them.
        paintOverlay(p, atlas().map->projection(image.size()), atlas().aircraft, options);
    }
}
BENCHMARK(BM_OverlayOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The modern style on a 1920 x 1080 window (8 x 5 tiles of 256 below the
// strip): 300 aircraft with labels and ten-minute trails, decluttered.
const QSize kModernClient(1920, 1080);

const std::vector<MapAircraft>& modernAircraft()
{
    // Built once from the atlas's aircraft, keeping their addresses and altitudes but replacing
    // position and trail.
    static const std::vector<MapAircraft> aircraft = [] {
        const MapProjection projection = atlas().map->projection(kModernClient);
        QRandomGenerator random(21);
        std::vector<MapAircraft> list;
        for (int k = 0; k < 300; ++k) {
            MapAircraft a = atlas().aircraft[size_t(k)];
            // Ten minutes of a gently turning track, a position a second,
            // ending inside the window.
            const QPointF end(40 + random.bounded(1840), 60 + random.bounded(1000));
            const double speed = 0.12 + random.generateDouble() * 0.12; // pixels a second at zoom 12
            // The turn is at most 0.005 radians a step either way, so 600 steps bend the track by
            // at most 3 radians.
            double heading = random.generateDouble() * 2 * M_PI, turn = (random.generateDouble() - 0.5) * 0.01;
            std::vector<QPointF> track{end};
            for (int t = 0; t < 600; ++t) {
                heading += turn;
                // Walks backwards from the end point: (sin h, -cos h) is travel on screen with y
                // growing downwards and heading 0 pointing up, each step going back speed * 10
                // pixels, so track[600] is the oldest point.
                track.push_back(track.back() - QPointF(std::sin(heading), -std::cos(heading)) * speed * 10);
            }
            Trail trail;
            const uint64_t start = 1700000000000;
            // Oldest first: t = 600 gets the start time and the base altitude, t = 0 gets start +
            // 600000 ms and base + 3000 ft, 601 points in all.
            for (int t = 600; t >= 0; --t) {
                const MapPosition p = projection.toPositionF(track[size_t(t)]);
                trail.add(p.lat, p.lon, a.altitude + (600 - t) * 5, start + uint64_t(600 - t) * 1000);
            }
            // The aircraft sits on the track's last point, so its trail ends at its symbol.
            const MapPosition now = projection.toPositionF(end);
            a.lat = now.lat;
            a.lon = now.lon;
            a.trail = trail.points();
            list.push_back(a);
        }
        return list;
    }();
    return aircraft;
}

void modernPaint(QImage& image, MapTileCache& cache, const MapPaintOptions& options)
{
    QPainter p(&image);
    CTrekbuddy& map = *atlas().map;
    map.TakePaintFindings(paintMap(p, image.rect(), map, options, &cache));
    paintModernOverlay(p, map.projection(image.size()), modernAircraft(), options);
}

void BM_ModernPaint(benchmark::State& state)
{
    QImage image(kModernClient, QImage::Format_RGB32);
    MapTileCache cache;
    MapPaintOptions options;
    options.modern = true;
    options.selected = modernAircraft()[7].address;
    options.receiver = ReceiverLocation{modernAircraft()[0].lat, modernAircraft()[0].lon, "Home"};
    modernPaint(image, cache, options); // the first paint decodes everything
    size_t points = 0;
    for (const MapAircraft& a : modernAircraft())
        points += a.trail.size();
    for (auto _ : state)
        modernPaint(image, cache, options);
    state.counters["trail_points"] = double(points);
}
BENCHMARK(BM_ModernPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One frame of a drag: the map moved by a few pixels and painted again.
void BM_ModernDragFrame(benchmark::State& state)
{
    QImage image(kModernClient, QImage::Format_RGB32);
    MapTileCache cache;
    MapPaintOptions options;
    options.modern = true;
    options.moving = true;
    CTrekbuddy& map = *atlas().map;
    // The viewport is saved so it can be restored after the loop for later benchmarks.
    const MapViewport start = map.viewport();
    modernPaint(image, cache, options);
    int step = 0;
    for (auto _ : state) {
        // Steps 0 to 9 pan by (-3, -2) pixels and steps 10 to 19 by (3, 2), so every 20 frames the
        // offsets sum to zero.
        const int dir = (step++ % 20) < 10 ? -1 : 1;
        panByPixels(map, QPoint(3 * dir, 2 * dir));
        modernPaint(image, cache, options);
    }
    map.setViewport(start);
}
BENCHMARK(BM_ModernDragFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The parts of a modern paint: the tiles alone, and the overlay alone.
void BM_ModernParts(benchmark::State& state)
{
    QImage image(kModernClient, QImage::Format_RGB32);
    MapTileCache cache;
    MapPaintOptions options;
    options.modern = true;
    CTrekbuddy& map = *atlas().map;
    modernPaint(image, cache, options);
    for (auto _ : state) {
        QPainter p(&image);
        // Arg 0 times the tiles alone, Arg 1 the modern overlay alone, both on the cache warmed
        // above.
        if (state.range(0) == 0)
            paintMap(p, image.rect(), map, options, &cache);
        else
            paintModernOverlay(p, map.projection(image.size()), modernAircraft(), options);
    }
    state.SetLabel(state.range(0) == 0 ? "tiles" : "overlay");
}
BENCHMARK(BM_ModernParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_HitTest(benchmark::State& state)
{
    const MapProjection projection = atlas().map->projection(kModernClient);
    MapPaintOptions options;
    // Both the modern and classic runs seed the generator with 5, so they test the same sequence
    // of points.
    options.modern = state.range(0) != 0;
    QRandomGenerator random(5);
    for (auto _ : state) {
        const QPoint at(random.bounded(1920), random.bounded(1080));
        benchmark::DoNotOptimize(aircraftUnder(projection, modernAircraft(), at, options));
    }
    state.SetLabel(options.modern ? "modern" : "classic");
}
BENCHMARK(BM_HitTest)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

// A QApplication must exist before any benchmark paints text, so this main replaces the library's.
int main(int argc, char** argv)
{
    // Defaults to the offscreen platform so the benchmarks run without a display, unless the
    // environment already picks one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
namespace {
void BM_SpritesOnly(benchmark::State& state)
{
    QImage image(kClient, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        // fmod keeps the sign of its argument, so a negative longitude gives a negative y.
        for (const MapAircraft& a : atlas().aircraft)
            DrawRotatePlaneBlue(p, a.heading, int(std::fmod(a.lat * 1e5, 1900)), int(std::fmod(a.lon * 1e5, 1400)));
    }
}
BENCHMARK(BM_SpritesOnly)->Unit(benchmark::kMillisecond);
}
