// Merging messages into an aircraft table of 300 aircraft.
#include "base/clock.h"
#include "tracking/aircraft.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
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

} // namespace
