// The history in ClickHouse, against the server in AEROVANE_CLICKHOUSE_URL
// (scripts/start-clickhouse.sh starts one; without it these skip):
// - receiverDay: a busy receiver's simulated sky (100 aircraft in view at a
//   time) played through the history's recorder for two hours into the
//   server, its rows counted per table and measured on disk after the
//   server has merged them: rows and bytes per receiver per day;
// - writerInserts: sustained position rows per second through the writer;
// - trackQuery: one aircraft's track over one day from a table filled by
//   aerovane_clickhouse_synth (database "synth100m"; skipped when absent).
#include "base/clock.h"
#include "history/clickhouse_backend.h"
#include "history/recorder.h"
#include "pipeline/accept.h"
#include "sim/sky_play.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

namespace {

std::optional<ClickHouseOptions> server(const std::string& database)
{
    const char* url = std::getenv("AEROVANE_CLICKHOUSE_URL");
    if (!url || std::string(url).rfind("http://", 0) != 0)
        return std::nullopt;
    ClickHouseOptions o;
    std::string problem;
    if (!parseClickHouseUrl("clickhouse://" + std::string(url).substr(7) + "/" + database, &o, &problem))
        return std::nullopt;
    return o;
}

const char* const kNoServer = "AEROVANE_CLICKHOUSE_URL is not set (scripts/start-clickhouse.sh starts a server)";

// Rows, compressed and uncompressed bytes of a table's active parts.
struct TableSize {
    double rows = 0, compressed = 0, uncompressed = 0;
};
// Sums over the table's active parts in system.parts and reads the one TSV line with >>; a body
// that does not read as three numbers leaves the fields at zero.
TableSize tableSize(ClickHouseClient& client, const std::string& db, const std::string& table)
{
    TableSize t;
    const ClickHouseAnswer a = client.query("SELECT sum(rows), sum(data_compressed_bytes), sum(data_uncompressed_bytes) "
                                            "FROM system.parts WHERE active AND database = '" +
                                            db + "' AND table = '" + table + "' FORMAT TSV");
    std::istringstream in(a.body);
    in >> t.rows >> t.compressed >> t.uncompressed;
    return t;
}

void receiverDay(benchmark::State& state)
{
    // The process id in the database name keeps concurrent runs apart; the database is dropped at
    // the end of each iteration.
    auto o = server("bench_day_" + std::to_string(getpid()));
    if (!o) {
        state.SkipWithError(kNoServer);
        return;
    }
    // Two hours of sky are recorded and scaled up to a day by 24 / hours, that is 12.
    const double hours = 2;
    for (auto _ : state) {
        const uint64_t start = 1797465600000ull;
        ManualClock clock(start);
        SkyOptions sky;
        sky.aircraftCount = 100;
        SimulatedSky simulated(sky);
        HistoryOptions options;
        options.location = ReceiverLocation{sky.centreLat, sky.centreLon, ""};
        options.queueCapacity = size_t(1) << 24; // the hours play in seconds
        auto backend = std::make_unique<ClickHouseBackend>(*o);
        // The raw pointer is kept before the backend moves into the recorder, so that its writer
        // can still be flushed and counted after recorder.stop().
        ClickHouseBackend* sending = backend.get();
        HistoryRecorder recorder(std::move(backend), options);
        MessagePath path(&clock);
        path.addListener(recorder);
        playSky(simulated, hours * 3600, clock, start, path);
        // Stop the recorder first so that every batch has reached the writer, then flush the
        // writer (waiting at most two minutes) before its counts are read.
        recorder.stop();
        sending->writer().flush(std::chrono::minutes(2));
        const ClickHouseWriter::Counts written = sending->writer().counts();
        ClickHouseClient client(*o);
        // FINAL merges each table's parts, so the sizes read from system.parts are those after
        // merging rather than those of the many small inserts.
        for (const char* table : {"flights", "positions", "minutes", "coverage"})
            client.query("OPTIMIZE TABLE " + o->database + "." + table + " FINAL");
        // Per-day figures are the two-hour ones multiplied by this factor: 50,000 position rows in
        // two hours show as 600,000 per day.
        const double day = 24 / hours;
        double bytes = 0;
        for (const char* table : {"flights", "positions", "minutes", "coverage"}) {
            const TableSize t = tableSize(client, o->database, table);
            bytes += t.compressed;
            if (std::string(table) == "positions") {
                // max(1.0, rows) keeps an empty table from dividing by zero.
                state.counters["position_bytes_per_row"] = t.compressed / std::max(1.0, t.rows);
                state.counters["position_bytes_per_row_raw"] = t.uncompressed / std::max(1.0, t.rows);
            }
            state.counters[std::string(table) + "_rows_per_day"] = t.rows * day;
        }
        state.counters["messages_per_day"] = double(recorder.counts().queued) * day;
        state.counters["rows_written_per_day"] = double(written.written) * day;
        state.counters["bytes_per_day"] = bytes * day;
        // Losses from both stages: rows the writer lost and messages the recorder dropped.
        state.counters["lost"] = double(written.lost + recorder.counts().dropped);
        client.query("DROP DATABASE " + o->database);
    }
}
BENCHMARK(receiverDay)->Iterations(1)->Unit(benchmark::kSecond);

void writerInserts(benchmark::State& state)
{
    auto o = server("bench_insert_" + std::to_string(getpid()));
    if (!o) {
        state.SkipWithError(kNoServer);
        return;
    }
    const size_t total = size_t(state.range(0));
    for (auto _ : state) {
        ClickHouseWriter writer(*o);
        writer.start();
        std::mt19937 random(3);
        const auto began = std::chrono::steady_clock::now();
        const uint64_t t0 = 1797465600000ull;
        size_t made = 0;
        // Each pass adds 1000 rows, so made overshoots total when total is not a multiple of 1000;
        // with 3,000,000 it ends exactly.
        while (made < total) {
            // Keep the queue well inside its bound: a sustained rate, not a burst lost.
            while (writer.counts().queued > 200000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            HistoryBatch b;
            for (int i = 0; i < 1000; ++i, ++made) {
                // Rows cycle over 3000 addresses with times 10 ms apart, so 3,000,000 rows span
                // 30,000 seconds after t0.
                const uint32_t aircraft = uint32_t(made % 3000);
                b.positions.push_back({0x400000 + aircraft, t0 + made * 10, 50 + aircraft * 1e-3 + made * 1e-7,
                                       8 + aircraft * 1e-3, true, int32_t(30000 + random() % 100)});
            }
            writer.add(b);
        }
        writer.flush(std::chrono::minutes(5));
        // The measured time runs from the first add to the end of the flush, so rows_per_s
        // includes draining the queue.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.SetIterationTime(seconds);
        state.counters["rows_per_s"] = double(writer.counts().written) / seconds;
        state.counters["inserts"] = double(writer.counts().inserts);
        state.counters["lost"] = double(writer.counts().lost);
        writer.stop();
        ClickHouseClient(*o).query("DROP DATABASE " + o->database);
    }
}
BENCHMARK(writerInserts)->Arg(3000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void trackQuery(benchmark::State& state)
{
    auto o = server("synth100m");
    if (!o) {
        state.SkipWithError(kNoServer);
        return;
    }
    ClickHouseClient client(*o);
    const TableSize size = tableSize(client, o->database, "positions");
    // A positions table with under a million rows is taken as not yet synthesised.
    if (size.rows < 1e6) {
        state.SkipWithError("no synthesised table: run aerovane_clickhouse_synth clickhouse://HOST:PORT/synth100m");
        return;
    }
    ClickHouseBackend store(*o);
    std::mt19937 random(5);
    const uint64_t endMs = 1797465600000ull;
    size_t points = 0;
    double slowest = 0;
    for (auto _ : state) {
        // Each iteration queries one of 20,000 addresses over a one-day window that starts 1 to 19
        // days before endMs.
        const uint32_t address = 0x400000 + uint32_t(random() % 20000);
        const uint64_t dayStart = endMs - uint64_t(1 + random() % 19) * 86400000ull;
        // Only the track call is timed; with UseManualTime the reported time excludes picking the
        // address.
        const auto began = std::chrono::steady_clock::now();
        HistoryStatus status;
        const auto track = store.track(address, dayStart, dayStart + 86400000ull, &status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!status.ok()) {
            state.SkipWithError(status.message.c_str());
            return;
        }
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
        points += track.size();
    }
    state.counters["table_rows"] = size.rows;
    // Rows are at least a million here, so the division is well defined.
    state.counters["bytes_per_row"] = size.compressed / size.rows;
    state.counters["points_per_track"] = double(points) / double(state.iterations());
    state.counters["slowest_ms"] = slowest * 1000;
}
BENCHMARK(trackQuery)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
