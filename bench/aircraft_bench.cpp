// Merging messages into an aircraft table of 300 aircraft.
#include "base/clock.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "tracking/aircraft.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kAircraft = 300;

// Messages as a busy receiver sees them: identification, altitude, velocity
// and squawk in turn, for addresses spread over the whole table.
std::vector<ModesMessage> makeMessages(bool withPositions)
{
    std::mt19937 rng(11);
    std::vector<ModesMessage> messages;
    for (int i = 0; i < 4096; ++i) {
        ModesMessage m{};
        m.address = 0x400000 + uint32_t(rng() % kAircraft) * 13;
        m.origin = (i % 7 == 0) ? FieldOrigin::ModeS : FieldOrigin::Adsb;
        switch (i % 4) {
        case 0:
            m.hasCallsign = 1;
            std::memcpy(m.callsign, "KLM1023 ", 9);
            break;
        case 1:
            m.hasAltitude = 1;
            m.altitude = 30000 + i;
            if (withPositions) {
                m.hasCpr = 1;
                m.cprKind = CprAirborne;
                m.cprOdd = (i / 4) & 1;
                m.cprLat = int32_t(rng() & 0x1FFFF);
                m.cprLon = int32_t(rng() & 0x1FFFF);
                m.cprNucp = 7;
            }
            break;
        case 2:
            m.hasSpeed = 1;
            m.speed = 400;
            m.hasHeading = 1;
            m.heading = 90;
            break;
        default:
            m.hasSquawk = 1;
            m.squawk = 0x1200;
            break;
        }
        messages.push_back(m);
    }
    return messages;
}

void runMerge(benchmark::State& state, bool withPositions)
{
    ManualClock clock(1700000000000);
    AircraftTable table(&clock);
    for (int i = 0; i < kAircraft; ++i) {
        ModesMessage m{};
        m.address = 0x400000 + uint32_t(i) * 13;
        m.origin = FieldOrigin::Adsb;
        table.update(m);
    }
    const auto messages = makeMessages(withPositions);
    for (auto _ : state) {
        for (const ModesMessage& m : messages)
            benchmark::DoNotOptimize(table.update(m));
        clock.advance(1);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(messages.size()));
    state.counters["aircraft"] = double(table.count());
    state.counters["ns_per_message"] = benchmark::Counter(
        double(state.iterations()) * double(messages.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AircraftUpdate300(benchmark::State& state) { runMerge(state, false); }
BENCHMARK(BM_AircraftUpdate300);

// The same with CPR positions in the altitude messages (position decoding included).
void BM_AircraftUpdate300WithPositions(benchmark::State& state) { runMerge(state, true); }
BENCHMARK(BM_AircraftUpdate300WithPositions);

// The accepted messages of the real corpus, in order (every kind of reply
// a receiver hears, Comm-B included); empty without the corpus.
std::vector<ModesMessage> corpusMessages()
{
    const char* env = std::getenv("AEROVANE_TESTDATA");
    const std::filesystem::path dir = env && *env ? env : AEROVANE_TESTDATA;
    std::ifstream in(dir / "modes" / "corpus" / "frames.txt");
    IcaoFilter filter;
    std::vector<ModesMessage> messages;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 16 || line[0] != '*')
            continue;
        uint8_t frame[14] = {};
        for (size_t i = 1; i + 1 < line.size() - 1 && (i - 1) / 2 < 14; i += 2)
            frame[(i - 1) / 2] = uint8_t(std::stoul(line.substr(i, 2), nullptr, 16));
        ModesMessage m{};
        if (decodeModesFrame(&m, frame, filter) == DecodeResult::Accepted)
            messages.push_back(m);
    }
    return messages;
}

// Merging the real corpus's messages, over and over, into one table.
void BM_AircraftUpdateCorpus(benchmark::State& state)
{
    static const std::vector<ModesMessage> messages = corpusMessages();
    if (messages.empty()) {
        state.SkipWithError("no corpus (AEROVANE_TESTDATA)");
        return;
    }
    ManualClock clock(1700000000000);
    AircraftTable table(&clock);
    for (auto _ : state) {
        for (const ModesMessage& m : messages)
            benchmark::DoNotOptimize(table.update(m));
        clock.advance(1);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(messages.size()));
    state.counters["ns_per_message"] = benchmark::Counter(
        double(state.iterations()) * double(messages.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AircraftUpdateCorpus);

} // namespace
