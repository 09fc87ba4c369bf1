// The web map's work for a table of 1000 aircraft: the JSON of
// /api/aircraft, and a whole reading (snapshot, trails, the list, the full
// and the changed event) as its own thread does it once a second. The
// receiver thread's share is only the snapshot's copy under the table lock,
// measured here as BM_WebTableSnapshot.
#include "base/clock.h"
#include "tracking/aircraft.h"
#include "web/aircraft_json.h"
#include "web/web_server.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kAircraft = 1000;

template <class T>
void known(Tracked<T>& field, uint64_t now, const T& value)
{
    field.valid = {FieldOrigin::Adsb, now, now + kValidityStaleMs, now + kValidityExpireMs};
    field.value = value;
}

std::vector<Aircraft> sky(uint64_t now)
{
    std::vector<Aircraft> out;
    for (int i = 0; i < kAircraft; ++i) {
        Aircraft a{};
        a.address = 0x400000 + uint32_t(i) * 7;
        a.seen = now - uint64_t(i % 30) * 100;
        a.messages = 100 + i;
        Callsign c{};
        std::snprintf(c.data(), c.size(), "KLM%04d", i);
        known(a.callsign, now, c);
        known(a.altitude, now, 1000 + i * 37);
        known(a.speed, now, 250 + i % 200);
        known(a.heading, now, i % 360);
        known(a.squawk, now, 0x1000 + i);
        known(a.position, now, Position{50 + i * 0.001, 8 + i * 0.002, 7});
        // The values ADS-B aircraft send beside them.
        known(a.verticalRate, now, VerticalRate{(i % 40 - 20) * 64, 1});
        known(a.category, now, EmitterCategory{0, uint8_t(1 + i % 7)});
        known(a.onGround, now, uint8_t(0));
        known(a.alertSpi, now, AlertSpi{0, 0});
        known(a.integrity, now, Integrity{2, 11, 0, 8, 185.2, 1, 9, 30});
        TargetState t{};
        t.has = TargetState::HasSelectedAltitude | TargetState::HasSelectedHeading | TargetState::HasBaroSetting;
        t.layout = 2;
        t.selectedAltitude = 36000;
        t.selectedHeading = float(i % 360);
        t.baroSetting = 1013.2f;
        known(a.target, now, t);
        a.adsbVersion = 2;
        a.adsbVersionKnown = 1;
        out.push_back(a);
    }
    return out;
}

// Every aircraft heard again at each reading, as in a busy sky.
class MovingSky : public AircraftSource {
public:
    explicit MovingSky(ManualClock& clock) : clock_(clock), aircraft_(sky(clock.nowMilliseconds())) {}
    std::vector<Aircraft> aircraftSnapshot() const override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        clock_.advance(1000);
        for (Aircraft& a : aircraft_) {
            a.seen = clock_.nowMilliseconds();
            a.position.valid.updatedAt = a.seen;
            a.position.value.lat += 0.001;
            ++a.messages;
        }
        return aircraft_;
    }
    size_t aircraftCount() const override { return aircraft_.size(); }
    SourceStatus status() const override { return {true, {}}; }

private:
    ManualClock& clock_;
    mutable std::mutex mutex_;
    mutable std::vector<Aircraft> aircraft_;
};

void BM_AircraftListJson(benchmark::State& state)
{
    const uint64_t now = 1700000000000ULL;
    const std::vector<Aircraft> aircraft = sky(now);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string json = aircraftListJson(aircraft, now + 500, 123456, 812.5, {});
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_AircraftListJson)->Unit(benchmark::kMicrosecond);

void BM_WebServerReading(benchmark::State& state)
{
    ManualClock clock(1700000000000ULL);
    MovingSky source(clock);
    WebServerOptions options;
    options.clock = &clock;
    WebServer server(source, options);
    for (auto _ : state)
        server.refresh();
}
BENCHMARK(BM_WebServerReading)->Unit(benchmark::kMicrosecond);

void BM_WebTableSnapshot(benchmark::State& state)
{
    // The copy the reading takes of a real table under its lock.
    ManualClock clock(1700000000000ULL);
    AircraftTable table(&clock);
    for (const Aircraft& a : sky(clock.nowMilliseconds())) {
        ModesMessage m{};
        m.address = a.address;
        m.origin = FieldOrigin::Adsb;
        m.hasCallsign = 1;
        std::memcpy(m.callsign, a.callsign.value.data(), 9);
        table.update(m);
    }
    for (auto _ : state) {
        std::vector<Aircraft> copy = table.snapshot();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_WebTableSnapshot)->Unit(benchmark::kMicrosecond);

} // namespace
