// The pan image of a level of 100 x 100 JPEG tiles of 256 pixels: time, and
// the process's peak resident memory while it is made (reset before each run).
#include "tools/pan_image.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

double residentPeakMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void resetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_MakePanImage(benchmark::State& state)
{
    const int n = int(state.range(0));
    QTemporaryDir dir;
    const QString level = dir.path() + QStringLiteral("/Atlas 12");
    QDir().mkpath(level + QStringLiteral("/set"));
    QImage tile(256, 256, QImage::Format_RGB32);
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            // Tiles with some detail, so they decode like map tiles.
            tile.fill(QColor((c * 37) % 256, (r * 53) % 256, 128));
            QPainter p(&tile);
            p.setPen(Qt::white);
            for (int k = 0; k < 256; k += 16)
                p.drawLine(0, k, 255, (k * 7 + c + r) % 256);
            p.end();
            tile.save(level + QStringLiteral("/set/t_%1_%2.jpg").arg(c * 256).arg(r * 256), "JPG", 85);
        }
    double peak = 0;
    for (auto _ : state) {
        resetResidentPeak();
        const pan::Outcome outcome = pan::makePanImage(level);
        peak = std::max(peak, residentPeakMb());
        if (outcome.result != pan::Result::Saved)
            state.SkipWithError("no pan image made");
    }
    state.counters["peak_resident_MB"] = peak;
    state.counters["tiles"] = n * n;
}
BENCHMARK(BM_MakePanImage)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
