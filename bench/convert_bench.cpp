// The reader thread's per-block work: I/Q bytes to magnitudes, and the whole
// block path into the ring. A stick delivers 4.8 MB/s; these show the margin.
#include "pipeline/radio.h"
#include "receiver/rtlsdr_device.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> randomIq(size_t bytes)
{
    std::mt19937 gen(12345);
    std::vector<uint8_t> b(bytes);
    for (auto& x : b)
        x = static_cast<uint8_t>(gen());
    return b;
}

// One 262144-byte block through the table converter into a slot-sized buffer.
void BM_ConvertBlock(benchmark::State& state)
{
    modesSetDefaults();
    modesInit();
    std::vector<uint8_t> block = randomIq(Modes.sdrBlockBytes);
    std::vector<uint16_t> out(Modes.slotSamples + Modes.overlapSamples);
    const uint32_t n = Modes.sdrBlockBytes / 2;
    for (auto _ : state) {
        Modes.converter(block.data(), out.data() + Modes.overlapSamples, n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Modes.sdrBlockBytes);
    modesFree();
}
BENCHMARK(BM_ConvertBlock);

// The block callback's path: lock, ring bookkeeping, overlap copy,
// conversion, hand-over. The receiver side is played here by releasing each
// slot at once, so no block is dropped.
void BM_BlockCallback(benchmark::State& state)
{
    modesSetDefaults();
    modesInit();
    std::vector<uint8_t> block = randomIq(Modes.sdrBlockBytes);
    for (auto _ : state) {
        acceptSampleBlock(block.data(), Modes.sdrBlockBytes, true);
        Modes.readSlot = Modes.writeSlot;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Modes.sdrBlockBytes);
    modesFree();
}
BENCHMARK(BM_BlockCallback);

} // namespace
