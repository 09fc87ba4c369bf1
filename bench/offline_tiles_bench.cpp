// The offline map: one 256-pixel tile at zoom 10 over a dense area (London,
// Frankfurt), placing a zoom's labels for the whole world, and an atlas of
// levels 7 to 10 around a receiver.
#include "atlas/atlas_maker.h"
#include "atlas/offline_tiles.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// The global tile of a zoom that holds a point.
std::pair<int, int> tileAt(double lat, double lon, int zoom)
{
    const double n = std::ldexp(1.0, zoom);
    return {int(mercatorX(lon) * n), int(mercatorY(lat) * n)};
}

void tilesAround(benchmark::State& state, double lat, double lon)
{
    static const OfflineTileRenderer renderer;
    const auto [column, row] = tileAt(lat, lon, 10);
    renderer.renderTile(10, column, row); // the zoom's labels are placed once, on first use
    int i = 0;
    for (auto _ : state) {
        // A 4 x 4 block of tiles around the point, in turn.
        const QImage tile = renderer.renderTile(10, column - 2 + i % 4, row - 2 + (i / 4) % 4);
        benchmark::DoNotOptimize(tile.constBits());
        ++i;
    }
}

void BM_TileZoom10London(benchmark::State& state) { tilesAround(state, 51.5, -0.12); }
void BM_TileZoom10Frankfurt(benchmark::State& state) { tilesAround(state, 50.1, 8.68); }
BENCHMARK(BM_TileZoom10London)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileZoom10Frankfurt)->Unit(benchmark::kMillisecond);

// The first tile of a zoom in a fresh renderer: the labels of the world at that zoom.
void BM_PlaceLabels(benchmark::State& state)
{
    for (auto _ : state) {
        const OfflineTileRenderer renderer;
        benchmark::DoNotOptimize(renderer.labels(int(state.range(0)), OfflineLayer::All).size());
    }
}
BENCHMARK(BM_PlaceLabels)->Arg(7)->Arg(10)->Arg(14)->Unit(benchmark::kMillisecond)->Iterations(3);

// Levels 7 to 10 of some 4 by 3 degrees around Munich (240 tiles), as
// `make-atlas --offline` makes them.
void BM_AtlasLevels7To10(benchmark::State& state)
{
    qint64 tiles = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        AtlasRequest r;
        r.outDir = dir.path();
        r.name = QStringLiteral("M");
        r.north = 49.5;
        r.south = 46.8;
        r.west = 9.6;
        r.east = 14.0;
        r.zoomFrom = 7;
        r.zoomTo = 10;
        const AtlasResult result = makeAtlas(r);
        if (!result.ok)
            state.SkipWithError(result.error.toStdString().c_str());
        tiles += result.written;
    }
    state.counters["tiles"] = benchmark::Counter(double(tiles) / double(state.iterations()));
}
BENCHMARK(BM_AtlasLevels7To10)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
