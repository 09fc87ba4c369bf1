// Frame scoring and decoding throughput over real traffic (or generated
// frames when the shared corpus is absent).
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Frame = std::array<uint8_t, 14>;

// The directory comes from AEROVANE_TESTDATA when that is set and non-empty, else from the
// build-time AEROVANE_TESTDATA default.
std::filesystem::path corpusPath()
{
    const char* env = std::getenv("AEROVANE_TESTDATA");
    std::filesystem::path dir = env && *env ? env : AEROVANE_TESTDATA;
    return dir / "modes" / "corpus" / "frames.txt";
}

// A missing file reads as no lines, so the result is empty and benchFrames falls back to generated
// frames.
std::vector<Frame> loadCorpus()
{
    std::vector<Frame> frames;
    std::ifstream in(corpusPath());
    std::string line;
    while (std::getline(in, line)) {
        // Only lines starting with '*' and at least 16 characters long are taken.
        if (line.size() < 16 || line[0] != '*')
            continue;
        // Drops the leading '*' and the last character. A 30-character line gives 28 hex digits,
        // so 14 bytes; a 16-character line gives 14 digits, so 7 bytes, with the rest of the frame
        // left zero.
        const std::string hex = line.substr(1, line.size() - 2);
        Frame f{};
        // Stops at an odd trailing digit or after 14 bytes, whichever comes first.
        for (size_t i = 0; i + 1 < hex.size() && i / 2 < f.size(); i += 2)
            f[i / 2] = uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16));
        frames.push_back(f);
    }
    return frames;
}

// Without the corpus: extended squitters of 200 aircraft with clean parity,
// all-call replies, address/parity replies and noise, in a fixed mix.
std::vector<Frame> generateFrames()
{
    std::mt19937 rng(7);
    std::vector<Frame> frames;
    // The first byte's top bit picks the length: 0x8D and 0xA0 give 112 bits, 0x5D and 0x20 give
    // 56.
    auto parity = [](Frame& f, uint32_t overlay) { crcSetParity(f.data(), (f[0] & 0x80) ? 112 : 56, overlay); };
    for (int i = 0; i < 8000; ++i) {
        // 200 distinct addresses, 7 apart from 0x400000.
        const uint32_t address = 0x400000 + (rng() % 200) * 7;
        Frame f{};
        // Out of every ten frames: five DF 17, two DF 11, two DF 4/20 and one noise. For example,
        // i = 7 gives DF 4 and i = 8 gives DF 20.
        const int kind = i % 10;
        if (kind < 5) { // DF 17 of several types
            static const uint8_t types[] = {4, 11, 19, 11, 28};
            f[0] = 0x8D;
            f[1] = uint8_t(address >> 16), f[2] = uint8_t(address >> 8), f[3] = uint8_t(address);
            for (int b = 4; b < 11; ++b)
                f[b] = uint8_t(rng());
            // Type code in the top five bits; type 19 also sets the lowest bit.
            f[4] = uint8_t((types[kind] << 3) | (types[kind] == 19 ? 1 : 0));
            parity(f, 0);
        } else if (kind < 7) { // DF 11
            f[0] = 0x5D;
            f[1] = uint8_t(address >> 16), f[2] = uint8_t(address >> 8), f[3] = uint8_t(address);
            // Kind 5 gets overlay 0, kind 6 gets overlay 3.
            parity(f, kind == 5 ? 0 : 3);
        } else if (kind < 9) { // DF 4 / DF 20
            f[0] = kind == 7 ? 0x20 : 0xA0;
            for (int b = 1; b < 11; ++b)
                f[b] = uint8_t(rng());
            // The address goes in as the parity overlay.
            parity(f, address);
        } else { // noise
            for (auto& b : f)
                b = uint8_t(rng());
        }
        frames.push_back(f);
    }
    return frames;
}

const std::vector<Frame>& benchFrames()
{
    // Built once on first use and shared by both benchmarks.
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> f = loadCorpus();
        return f.empty() ? generateFrames() : f;
    }();
    return frames;
}

void BM_ScoreAndDecode(benchmark::State& state)
{
    IcaoFilter filter;
    const auto& frames = benchFrames();
    // One pass first: the filter then knows the addresses, as it does on a
    // receiver that has been running for a while.
    for (const Frame& f : frames) {
        ModesMessage mm{};
        decodeModesFrame(&mm, f.data(), filter);
    }
    int64_t accepted = 0;
    for (auto _ : state) {
        for (const Frame& f : frames) {
            // Every frame is scored as 112 bits, whatever its kind.
            const int score = scoreModesFrame(f.data(), 112, filter);
            benchmark::DoNotOptimize(score);
            ModesMessage mm{};
            accepted += decodeModesFrame(&mm, f.data(), filter) == DecodeResult::Accepted;
            benchmark::DoNotOptimize(mm);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(frames.size()));
    state.counters["frames"] = double(frames.size());
    // Accepted frames per pass, averaged over the iterations.
    state.counters["accepted"] = double(accepted) / double(state.iterations());
}
BENCHMARK(BM_ScoreAndDecode);

void BM_CrcResidual112(benchmark::State& state)
{
    const auto& frames = benchFrames();
    uint32_t sum = 0;
    for (auto _ : state)
        for (const Frame& f : frames)
            sum += crcResidual(f.data(), 112);
    // Keeping the sum live stops the residual loop from being optimised away.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * int64_t(frames.size()));
}
BENCHMARK(BM_CrcResidual112);

} // namespace
