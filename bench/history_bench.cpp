// The history: what recording costs the receiver thread, how fast the writer
// keeps up, how big a day of traffic makes the store, and how fast the two
// read targets (a day's flights, one aircraft's month) answer.
//
//   build/bench/aerovane_bench --benchmark_filter=History
//
// The read benchmarks fill a store of 30 days (5000 flights a day) in
// $TMPDIR once (aerovane-bench-month.db, some 320 MB, kept for later runs;
// delete it to fill it again) and print SQLite's query plans of the reads.
#include "base/clock.h"
#include "history/recorder.h"
#include "history/sqlite_backend.h"
#include "pipeline/accept.h"
#include "sim/sky.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kDay = 86400000ull;
constexpr uint64_t kStart = 1'764'979'200'000ull; // 2025-12-06 00:00 UTC

std::string tempPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/aerovane-bench-" + name;
}

void removeStore(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path + suffix);
}

// The receiver thread's part: copying an accepted message (and the position
// the table just decoded) into the writer's queue. The writer drains it
// into a real store meanwhile.
void BM_HistoryCostOnReceiverThread(benchmark::State& state)
{
    const std::string path = tempPath("receiver.db");
    removeStore(path);
    ManualClock clock(kStart);
    MessagePath messages(&clock);
    HistoryStatus status;
    HistoryOptions options;
    options.queueCapacity = 1 << 20;
    options.flushInterval = std::chrono::milliseconds(100);
    HistoryRecorder recorder(openSqliteHistory(path, &status), options);
    messages.addListener(recorder);
    std::vector<ModesMessage> batch(4096);
    for (size_t i = 0; i < batch.size(); ++i) {
        ModesMessage& m = batch[i];
        m = ModesMessage{};
        m.address = 0x400000 + uint32_t(i % 1000);
        m.downlinkFormat = 17;
        m.signalLevel = uint8_t(20 + i % 200);
        m.hasAltitude = 1;
        m.altitude = 30000;
        m.hasCpr = i % 2; // half of them positions: a table lookup each
    }
    size_t i = 0;
    for (auto _ : state) {
        recorder.onMessage(batch[i++ & 4095]);
        if ((i & 0xFFFF) == 0) {
            // The writer catches up outside the timing: what is measured is
            // the copy into a queue with room, not the drop of a full one.
            state.PauseTiming();
            clock.advance(1000);
            recorder.flush();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    recorder.stop();
    state.counters["dropped"] = double(recorder.counts().dropped);
    removeStore(path);
}
BENCHMARK(BM_HistoryCostOnReceiverThread);

// The writer's part at 2000 messages a second from 1000 aircraft, half of
// them positions of aircraft in gentle turns: one simulated second per
// iteration, aggregated, thinned and committed every two seconds as the
// writer thread does.
void BM_HistoryWriterKeepsUp(benchmark::State& state)
{
    const std::string path = tempPath("writer.db");
    removeStore(path);
    HistoryStatus status;
    std::unique_ptr<HistoryBackend> store = openSqliteHistory(path, &status);
    HistoryOptions options;
    options.location = ReceiverLocation{51.47, -0.45, ""};
    HistoryAggregator aggregator(options);
    constexpr int kAircraft = 1000, kPerSecond = 2000;
    uint64_t t = kStart;
    uint64_t second = 0;
    HeardMessage m;
    m.downlinkFormat = 17;
    m.hasAltitude = true;
    for (auto _ : state) {
        for (int k = 0; k < kPerSecond; ++k) {
            const int a = (k * 7919) % kAircraft;
            m.address = 0x400000 + uint32_t(a);
            m.timeMs = t + uint64_t(k) * 1000 / kPerSecond;
            m.signalLevel = uint8_t(10 + (k % 240));
            m.hasPosition = (k & 1) != 0;
            const double turn = (double(second) + k / double(kPerSecond)) * 0.002 + a;
            m.lat = 51.47 + (a % 40 - 20) * 0.05 + 0.05 * std::sin(turn);
            m.lon = -0.45 + (a / 40 - 12) * 0.08 + 0.08 * std::cos(turn);
            m.altitudeFt = 10000 + (a % 30) * 1000;
            aggregator.add(m);
        }
        t += 1000;
        if (++second % 2 == 0) {
            const HistoryStatus s = store->write(aggregator.take(t, false));
            if (!s.ok())
                state.SkipWithError(s.message.c_str());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPerSecond);
    state.counters["sim_seconds_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    store.reset();
    removeStore(path);
}
BENCHMARK(BM_HistoryWriterKeepsUp)->Unit(benchmark::kMillisecond)->MinTime(3);

// A synthesised day: the demo's simulated sky (departures, arrivals and
// overflights, with turns and climbs) tuned to some 300 aircraft an hour,
// decoded through the message path and recorded. Reports the store's size.
void BM_HistoryStoreSizeOfADay(benchmark::State& state)
{
    const std::string path = tempPath("day.db");
    for (auto _ : state) {
        removeStore(path);
        ManualClock clock(kStart);
        MessagePath messages(&clock);
        SkyOptions sky;
        sky.aircraftCount = int(state.range(0));
        SimulatedSky simulated(sky);
        HistoryStatus status;
        HistoryOptions options;
        options.location = ReceiverLocation{sky.centreLat, sky.centreLon, ""};
        options.flushInterval = std::chrono::milliseconds(50);
        options.queueCapacity = 1 << 20;
        auto recorder = std::make_unique<HistoryRecorder>(openSqliteHistory(path, &status), options);
        messages.addListener(*recorder);
        std::vector<SkyReply> replies;
        std::set<uint32_t> addresses;
        const double seconds = 86400.0 * double(state.range(1)) / 24.0;
        for (double s = 1; s <= seconds; s += 1) {
            replies.clear();
            simulated.advance(s, replies);
            for (const SkyReply& r : replies) {
                clock.set(kStart + uint64_t(r.time * 1000));
                uint8_t frame[14] = {};
                std::memcpy(frame, r.frame.data(), std::min<size_t>(14, r.frame.size()));
                ModesMessage mm{};
                messages.acceptFrame(frame, &mm);
            }
            for (const SimAircraft& a : simulated.aircraft())
                addresses.insert(a.address);
            if (int(s) % 60 == 0) {
                messages.filter().swap(); // as the receiver's background work does
                messages.aircraft().removeStale(clock.nowMilliseconds());
            }
            if (int(s) % 600 == 0)
                recorder->flush(); // the writer's pace, not a queue of a whole day
        }
        recorder->stop();
        const HistoryRecorder::Counts counts = recorder->counts();
        recorder.reset();
        std::error_code ec;
        uint64_t bytes = std::filesystem::file_size(path, ec);
        bytes += std::filesystem::exists(path + "-wal") ? std::filesystem::file_size(path + "-wal", ec) : 0;
        const double hours = seconds / 3600;
        auto reader = openSqliteHistory(path, &status, true);
        const size_t flights = reader->flights({}).size();
        const size_t positions = reader->positions(0, kHistoryForever).size();
        state.counters["aircraft_per_hour"] = double(addresses.size()) / hours;
        state.counters["flights"] = double(flights);
        state.counters["positions_kept"] = double(positions);
        state.counters["messages"] = double(counts.queued);
        state.counters["MB_per_day"] = double(bytes) / 1e6 * 24 / hours;
        state.counters["dropped"] = double(counts.dropped);
    }
    removeStore(path);
}
// 110 aircraft in the air at once gives some 300 new ones an hour; 24 hours.
BENCHMARK(BM_HistoryStoreSizeOfADay)->Args({110, 24})->Unit(benchmark::kSecond)->Iterations(1);

// 30 days of 5000 flights each: the store the read targets are measured on.
struct MonthStore {
    std::string path = tempPath("month.db");
    uint32_t dailyAddress = 0x4CA2D6; // flies four times a day, every day
    MonthStore()
    {
        fill();
        printPlans();
    }
    void fill()
    {
        if (std::filesystem::exists(path)) {
            HistoryStatus status;
            if (auto store = openSqliteHistory(path, &status, true); store && !store->flights({}).empty())
                return;
        }
        removeStore(path);
        HistoryStatus status;
        auto store = openSqliteHistory(path, &status);
        std::mt19937 rng(5);
        for (int day = 0; day < 30; ++day) {
            HistoryBatch batch;
            for (int f = 0; f < 5000; ++f) {
                FlightRow row;
                row.address = f < 4 ? dailyAddress : 0x300000 + uint32_t(rng() % 200000);
                row.firstSeenMs = kStart + uint64_t(day) * kDay + uint64_t(f) * (kDay / 5000);
                row.lastSeenMs = row.firstSeenMs + 20 * 60000 + rng() % (40 * 60000);
                row.callsigns = f < 4 ? "EIN12A" : "T" + std::to_string(rng() % 99999);
                row.squawks = "1000";
                row.messages = 2000;
                row.hasPosition = true;
                row.firstLat = row.lastLat = 51;
                row.firstLon = row.lastLon = 0;
                // About 40 kept points a flight: 200000 positions a day.
                for (uint64_t t = row.firstSeenMs; t <= row.lastSeenMs; t += 60000) {
                    PositionRow p{row.address, t, 50 + (rng() % 1000) / 500.0, -1 + (rng() % 1000) / 500.0, true, 30000};
                    batch.positions.push_back(p);
                }
                batch.flights.push_back(row);
            }
            for (int minute = 0; minute < 1440; ++minute) {
                MinuteStatsRow m;
                m.minuteMs = kStart + uint64_t(day) * kDay + uint64_t(minute) * 60000;
                m.messages = 60000;
                m.coverage = {{minute % 72, minute % 4, 100000.0 + minute, 52, 0}};
                batch.minutes.push_back(m);
            }
            store->write(batch);
        }
    }
    void printPlans() const
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const char* queries[] = {
            "SELECT * FROM flights WHERE first_seen BETWEEN 0 AND 2 AND last_seen >= 1 ORDER BY first_seen, address",
            "SELECT address, time, lat, lon, alt FROM positions WHERE address = 1 AND time BETWEEN 1 AND 2 ORDER BY time",
            "SELECT address, time, lat, lon, alt FROM positions WHERE time BETWEEN 1 AND 2 ORDER BY time, address",
        };
        for (const char* q : queries) {
            std::fprintf(stderr, "query plan of %s:\n", q);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + q).c_str(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW)
                std::fprintf(stderr, "  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
    }
};

MonthStore& monthStore()
{
    static MonthStore store;
    return store;
}

// One day's flights out of thirty (the middle one).
void BM_HistoryFlightsOfOneDay(benchmark::State& state)
{
    MonthStore& month = monthStore();
    HistoryStatus status;
    auto store = openSqliteHistory(month.path, &status, true);
    FlightQuery q;
    q.sinceMs = kStart + 15 * kDay;
    q.untilMs = q.sinceMs + kDay;
    size_t n = 0;
    for (auto _ : state)
        n = store->flights(q).size();
    state.counters["flights"] = double(n);
}
BENCHMARK(BM_HistoryFlightsOfOneDay)->Unit(benchmark::kMillisecond);

// One aircraft's track over all thirty days.
void BM_HistoryTrackOfThirtyDays(benchmark::State& state)
{
    MonthStore& month = monthStore();
    HistoryStatus status;
    auto store = openSqliteHistory(month.path, &status, true);
    size_t n = 0;
    for (auto _ : state)
        n = store->track(month.dailyAddress, kStart, kStart + 30 * kDay).size();
    state.counters["points"] = double(n);
}
BENCHMARK(BM_HistoryTrackOfThirtyDays)->Unit(benchmark::kMillisecond);

} // namespace
