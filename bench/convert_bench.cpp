// The reader thread's per-block work: I/Q bytes to magnitudes, and the whole
// block path into the ring. A stick delivers 4.8 MB/s; these show the margin.
#include "receiver/magnitude.h"
#include "receiver/sample_ring.h"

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
    const MagnitudeTable table;
    const SampleConverter converter = chooseConverter(true, false, kSampleRate);
    std::vector<uint8_t> block = randomIq(kSdrBlockBytes);
    std::vector<uint16_t> out(kSlotSamples + kOverlapSamples);
    const uint32_t n = kSdrBlockBytes / 2;
    for (auto _ : state) {
        converter(table.data(), block.data(), out.data() + kOverlapSamples, n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSdrBlockBytes);
}
BENCHMARK(BM_ConvertBlock);

// The block callback's path: lock, ring bookkeeping, overlap copy,
// conversion, hand-over. The receiver side is played here by releasing each
// slot at once, so no block is dropped.
void BM_BlockCallback(benchmark::State& state)
{
    const MagnitudeTable table;
    SampleRing ring(table, convertUc8Table);
    std::vector<uint8_t> block = randomIq(kSdrBlockBytes);
    for (auto _ : state) {
        ring.acceptBlock(block.data(), kSdrBlockBytes, true);
        ring.releaseSlot();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSdrBlockBytes);
}
BENCHMARK(BM_BlockCallback);

} // namespace
