// The demo makes its signal in real time next to the receiver: one block of
// 131072 samples (54.6 ms of signal) must take well under 54.6 ms, or the
// reader drops blocks and the sky looks thin.
#include "receiver/samples.h"
#include "sim/demo_signal.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_DemoSignalBlock(benchmark::State& state)
{
    DemoSignal signal;
    std::vector<uint8_t> block(kSdrBlockBytes);
    for (auto _ : state) {
        signal.generate(block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
    }
    // Seconds of signal made per second of work: above 1 keeps up.
    state.counters["realtime_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (kSdrBlockBytes / 2) / kSampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DemoSignalBlock)->Unit(benchmark::kMillisecond);

} // namespace
