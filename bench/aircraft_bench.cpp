// Merging messages into an aircraft table of 300 aircraft.
#include "base/clock.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "tracking/aircraft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

// The corpus's accepted messages with their capture times in
// milliseconds (never earlier than the one before: the blocks come from
// different years, and a block without times keeps the last one).
struct TimedMessage {
    ModesMessage message;
    uint64_t at;
};
std::vector<TimedMessage> timedCorpusMessages()
{
    const char* env = std::getenv("AEROVANE_TESTDATA");
    const std::filesystem::path dir = env && *env ? env : AEROVANE_TESTDATA;
    std::ifstream in(dir / "modes" / "corpus" / "frames.txt");
    std::ifstream meta(dir / "modes" / "corpus" / "frames_meta.tsv");
    std::string line, metaLine;
    std::getline(meta, metaLine); // the header
    IcaoFilter filter;
    std::vector<TimedMessage> messages;
    uint64_t at = 1700000000000;
    while (std::getline(in, line)) {
        std::getline(meta, metaLine);
        const size_t tab = metaLine.rfind('\t');
        if (tab != std::string::npos && tab + 1 < metaLine.size()) {
            const uint64_t t = uint64_t(std::stod(metaLine.substr(tab + 1)) * 1000);
            at = std::max(at, t);
        }
        if (line.size() < 16 || line[0] != '*')
            continue;
        uint8_t frame[14] = {};
        for (size_t i = 1; i + 1 < line.size() - 1 && (i - 1) / 2 < 14; i += 2)
            frame[(i - 1) / 2] = uint8_t(std::stoul(line.substr(i, 2), nullptr, 16));
        ModesMessage m{};
        if (decodeModesFrame(&m, frame, filter) == DecodeResult::Accepted)
            messages.push_back({m, at});
    }
    return messages;
}

// The accepted messages of the real corpus, in order (every kind of reply
// a receiver hears, Comm-B included); empty without the corpus.
std::vector<ModesMessage> corpusMessages()
{
    std::vector<ModesMessage> messages;
    for (const TimedMessage& m : timedCorpusMessages())
        messages.push_back(m.message);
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

// The same messages once through a new table at their capture times, as a
// receiver hears them (looping the corpus sends every aircraft back to
// where it was, which the position checks treat as the jump it is).
void BM_AircraftUpdateCorpusOnce(benchmark::State& state)
{
    static const std::vector<TimedMessage> messages = timedCorpusMessages();
    if (messages.empty()) {
        state.SkipWithError("no corpus (AEROVANE_TESTDATA)");
        return;
    }
    for (auto _ : state) {
        ManualClock clock(messages.front().at);
        AircraftTable table(&clock);
        for (const TimedMessage& m : messages) {
            clock.set(m.at);
            benchmark::DoNotOptimize(table.update(m.message));
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(messages.size()));
    state.counters["ns_per_message"] = benchmark::Counter(
        double(state.iterations()) * double(messages.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AircraftUpdateCorpusOnce);

} // namespace

namespace {

// Trails of 1000 aircraft after twenty minutes of positions every second:
// zig-zags (nothing to thin: the worst case), gentle turns and straight
// tracks (thinned). The bytes they hold are bounded whatever the time.
void BM_TrailMemory1000Aircraft(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const bool turning = kind != 0;
    size_t bytes = 0, points = 0;
    for (auto _ : state) {
        std::vector<Trail> trails(1000);
        const uint64_t start = 1700000000000;
        for (int t = 0; t < 1200; ++t)
            for (size_t k = 0; k < trails.size(); ++k) {
                const double a = turning ? t * 0.05 + double(k) : 0;
                double lat = 50 + double(k % 30) * 0.1 + (turning ? 0.01 * std::sin(a) : t * 0.0005);
                double lon = -2 + double(k / 30) * 0.1 + (turning ? 0.016 * std::cos(a) : 0);
                if (kind == 2) { // 50 m off the line and back, every second
                    lat = 50 + double(k % 30) * 0.1 + t * 0.0005;
                    lon = -2 + double(k / 30) * 0.1 + (t % 2) * 0.0007;
                }
                trails[k].add(lat, lon, 30000, start + uint64_t(t) * 1000);
            }
        bytes = points = 0;
        for (const Trail& trail : trails) {
            bytes += trail.heapBytes() + sizeof(Trail);
            points += trail.size();
        }
    }
    state.counters["bytes"] = double(bytes);
    state.counters["points"] = double(points);
    state.SetLabel(kind == 2 ? "zig-zag tracks" : turning ? "turning tracks" : "straight tracks");
}
BENCHMARK(BM_TrailMemory1000Aircraft)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
