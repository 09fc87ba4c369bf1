// Reading a calibration file whose text is one very long line: the time
// must grow with the length, not with its square.
#include "map/trekbuddy.h"

#include <benchmark/benchmark.h>

static void BM_CalibrationOneLongLine(benchmark::State& state)
{
    const QByteArray text = QByteArray(state.range(0), 'x') + "\nPoint01,xy,1,2,in,deg,51,30,N,0,15,W\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMapCalibration(text).TopLeftLat);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_CalibrationOneLongLine)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
