// The ClickHouse back end against a real server: the one the test run
// started (AEROVANE_CLICKHOUSE_URL, from scripts/start-clickhouse.sh), and
// for the outages one of the test's own, stopped and started again.
#include "base/clock.h"
#include "history/clickhouse_backend.h"
#include "history/recorder.h"
#include "history/sqlite_backend.h"
#include "pipeline/accept.h"
#include "sim/sky_play.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

// The server of the test run, or nothing (the test then skips).
std::optional<ClickHouseOptions> sharedServer()
{
    // Reads the URL that the test run exports; an unset or empty value means no shared server.
    const char* url = std::getenv("AEROVANE_CLICKHOUSE_URL");
    if (!url || !*url)
        return std::nullopt;
    std::string where = url;
    if (where.rfind("http://", 0) == 0)
        where = "clickhouse://" + where.substr(7);
    ClickHouseOptions o;
    std::string problem;
    // A URL that does not parse counts as no server, so the tests skip instead of failing.
    if (!parseClickHouseUrl(where, &o, &problem))
        return std::nullopt;
    return o;
}

// Declares the named optional in the calling test and skips that test when no shared server is
// set; the caller's semicolon ends the GTEST_SKIP statement, which returns from the test body.
#define NEED_CLICKHOUSE(options)                                                                                   \
    const std::optional<ClickHouseOptions> options = sharedServer();                                              \
    if (!options)                                                                                                  \
    GTEST_SKIP() << "no ClickHouse server: AEROVANE_CLICKHOUSE_URL is not set (scripts/test.sh starts one with "   \
                    "scripts/start-clickhouse.sh)"

// A database of its own for each test and process.
std::string freshDatabase(const char* name)
{
    static std::atomic<int> counter{0};
    // Process id plus a per-process counter keeps parallel runs and repeated calls apart: in
    // process 4242, the first freshDatabase("hour") gives test_hour_4242_0 and the next one
    // test_hour_4242_1.
    return std::string("test_") + name + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// Runs a shell command and returns its standard output without trailing newlines; a failed popen
// gives an empty string, which start and the skip check in the outage test both read as failure.
std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    // fgets takes at most 255 characters per call, so longer lines are joined across iterations.
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A server of the test's own in a temporary folder, on a port that stays
// the same across a stop and a start.
struct OwnServer {
    std::string folder;
    std::string script = std::string(AEROVANE_SOURCE_DIR) + "/scripts/start-clickhouse.sh";
    uint16_t port = 0;

    explicit OwnServer(const std::string& where) : folder(where) {}
    // Stops the server on every exit path, so a failing test leaves none running.
    ~OwnServer() { stop(); }
    bool start()
    {
        const std::string url =
            run(script + (port ? " --port " + std::to_string(port) : std::string()) + " '" + folder + "'");
        const size_t colon = url.rfind(':');
        if (url.rfind("http://", 0) != 0 || colon == std::string::npos)
            return false;
        port = uint16_t(std::stoi(url.substr(colon + 1)));
        return true;
    }
    void stop() { run(script + " --stop '" + folder + "'"); }
};

// count positions one second apart from fromMs, with latitude rising 1e-4 and longitude 1.7e-4 per
// step and altitude 30000 + i; every third point (i = 0, 3, 6, ...) is marked as having no
// altitude.
HistoryBatch positionsBatch(uint32_t address, uint64_t fromMs, int count)
{
    HistoryBatch b;
    for (int i = 0; i < count; ++i)
        b.positions.push_back({address, fromMs + uint64_t(i) * 1000, 50.0 + i * 1e-4, 8.0 + i * 1.7e-4, i % 3 != 0,
                               30000 + i});
    return b;
}

// Report lines are kept under a mutex so they can be added while the test reads them.
struct Reports {
    std::mutex lock;
    std::vector<std::string> lines;
    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(s);
    }
    std::vector<std::string> containing(const std::string& text)
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> found;
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                found.push_back(l);
        return found;
    }
    std::string all()
    {
        std::lock_guard<std::mutex> g(lock);
        std::string s;
        for (const std::string& l : lines)
            s += l + "\n";
        return s;
    }
};

} // namespace

// A missing port gives 8123 and a missing database gives aerovane, and brackets are removed from
// an IPv6 host. An empty host, port 0, a port above 65535, a database name with a space and the
// http scheme are rejected, and the problem text must quote the URL.
TEST(ClickHouseUrl, ReadsHostPortAndDatabase)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
        const char* database;
    } cases[] = {
        {"clickhouse://127.0.0.1:8123/history", true, "127.0.0.1", 8123, "history"},
        {"clickhouse://db.example:9999", true, "db.example", 9999, "aerovane"},
        {"clickhouse://[::1]:8124/h_2", true, "::1", 8124, "h_2"},
        {"clickhouse://localhost/", true, "localhost", 8123, "aerovane"},
        {"clickhouse://:8123/x", false, "", 0, ""},
        {"clickhouse://h:0/x", false, "", 0, ""},
        {"clickhouse://h:99999/x", false, "", 0, ""},
        {"clickhouse://h:1/drop table", false, "", 0, ""},
        {"http://h:1/x", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        ClickHouseOptions o;
        std::string problem;
        ASSERT_EQ(parseClickHouseUrl(c.url, &o, &problem), c.ok) << c.url << ": " << problem;
        if (!c.ok) {
            EXPECT_NE(problem.find(c.url), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(o.host, c.host) << c.url;
        EXPECT_EQ(o.port, c.port) << c.url;
        EXPECT_EQ(o.database, c.database) << c.url;
    }
}

TEST(ClickHouseBackend, WritesAndAnswersEveryQuery)
{
    NEED_CLICKHOUSE(server);
    ClickHouseOptions o = *server;
    o.database = freshDatabase("queries");
    ClickHouseBackend store(o);

    // Nothing written yet: empty answers, not faults.
    HistoryStatus status;
    // A read with nothing written must give an empty list with an ok status.
    EXPECT_TRUE(store.flights({}, &status).empty());
    EXPECT_TRUE(status.ok()) << status.message;

    const uint64_t t0 = 1797500000000; // 2026-12-17
    FlightRow f;
    f.address = 0x4840D6;
    f.firstSeenMs = t0;
    f.lastSeenMs = t0 + 60000;
    f.callsigns = "KLM1023";
    f.squawks = "1000";
    f.messages = 40;
    HistoryBatch first;
    first.flights.push_back(f);
    FlightRow other = f;
    other.address = 0x3C6501;
    other.firstSeenMs = t0 + 5000;
    other.lastSeenMs = t0 + 7000;
    // A quote and a backslash in a callsign check that text is escaped on the way in and comes
    // back unchanged.
    other.callsigns = "DLH4AB 'X\\";
    first.flights.push_back(other);
    MinuteStatsRow m;
    m.minuteMs = t0;
    m.messages = 1234;
    m.messagesByDf[17] = 1000;
    m.messagesByDf[11] = 234;
    m.aircraft = 2;
    m.positions = 99;
    m.signalLevels[3] = 7;
    // Sector 10 appears in both minutes, with a range of 150000.5 in the first and 160000 in the
    // second, which the coverage query later merges.
    m.coverage = {{10, 2, 150000.5, 51.2, 9.1}, {11, 3, 90000, 50.9, 9.4}};
    first.minutes.push_back(m);
    MinuteStatsRow m2 = m;
    m2.minuteMs = t0 + 60000;
    m2.coverage = {{10, 2, 160000, 51.3, 9.2}};
    first.minutes.push_back(m2);
    const HistoryBatch track = positionsBatch(0x4840D6, t0, 50);
    first.positions = track.positions;
    ASSERT_TRUE(store.write(first).ok());

    // The flight grows and is written again: the later row stands.
    f.lastSeenMs = t0 + 120000;
    f.callsigns = "KLM1023 KLM1024";
    f.hasPosition = true;
    f.firstLat = 50.0;
    f.lastLat = 50.5;
    f.messages = 90;
    f.maxDistanceM = 12345.678;
    HistoryBatch second;
    second.flights.push_back(f);
    ASSERT_TRUE(store.write(second).ok());
    // write only queues rows for the writer; flush waits up to 20 s for them to reach the server,
    // and the queries below would otherwise miss rows.
    ASSERT_TRUE(store.writer().flush(std::chrono::seconds(20)));
    EXPECT_EQ(store.writer().counts().lost, 0u);

    // The expected order puts the grown flight first and the short one second.
    const auto flights = store.flights({}, &status);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(flights.size(), 2u);
    EXPECT_EQ(flights[0].address, 0x4840D6u);
    EXPECT_EQ(flights[0].lastSeenMs, t0 + 120000);
    EXPECT_EQ(flights[0].callsigns, "KLM1023 KLM1024");
    EXPECT_EQ(flights[0].messages, 90u);
    EXPECT_TRUE(flights[0].hasPosition);
    EXPECT_EQ(flights[0].lastLat, 50.5);
    EXPECT_EQ(flights[0].maxDistanceM, 12345.678);
    EXPECT_EQ(flights[1].callsigns, "DLH4AB 'X\\");

    FlightQuery byCallsign;
    byCallsign.callsign = "KLM1024";
    // The query matches KLM1024 as one word inside the stored text "KLM1023 KLM1024".
    ASSERT_EQ(store.flights(byCallsign).size(), 1u);
    FlightQuery byAddress;
    byAddress.byAddress = true;
    byAddress.address = 0x3C6501;
    ASSERT_EQ(store.flights(byAddress).size(), 1u);
    FlightQuery late;
    late.sinceMs = t0 + 8000; // after the second flight ended
    // The short flight ended at t0 + 7000 and drops out; the grown one, last seen at t0 + 120000,
    // stays.
    ASSERT_EQ(store.flights(late).size(), 1u);
    FlightQuery one;
    one.limit = 1;
    ASSERT_EQ(store.flights(one).size(), 1u);

    // With one point per second, t0 + 10000 to t0 + 19000 covers points 10 to 19 with both ends
    // included, hence ten rows.
    const auto got = store.track(0x4840D6, t0 + 10000, t0 + 19000);
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 0; i < got.size(); ++i) {
        const PositionRow& want = track.positions[10 + i];
        EXPECT_EQ(got[i].timeMs, want.timeMs);
        EXPECT_DOUBLE_EQ(got[i].lat, want.lat); // to a millionth of a degree, as the embedded store
        EXPECT_DOUBLE_EQ(got[i].lon, want.lon);
        EXPECT_EQ(got[i].hasAltitude, want.hasAltitude);
        EXPECT_EQ(got[i].altitudeFt, want.altitudeFt);
    }
    // Only the first flight was given positions.
    EXPECT_TRUE(store.track(0x3C6501, 0, kHistoryForever).empty());
    // Both ends are included: t0 to t0 + 4000 covers points 0 to 4.
    EXPECT_EQ(store.positions(t0, t0 + 4000).size(), 5u);

    // The second minute starts exactly at t0 + 60000, so the upper bound is included here as well.
    const auto minutes = store.stats(t0, t0 + 60000);
    ASSERT_EQ(minutes.size(), 2u);
    EXPECT_EQ(minutes[0].messages, 1234u);
    EXPECT_EQ(minutes[0].messagesByDf[17], 1000u);
    EXPECT_EQ(minutes[0].messagesByDf[11], 234u);
    EXPECT_EQ(minutes[0].signalLevels[3], 7u);
    EXPECT_EQ(minutes[0].positions, 99u);
    ASSERT_EQ(minutes[0].coverage.size(), 2u);
    EXPECT_EQ(minutes[0].coverage[0].rangeM, 150000.5);
    ASSERT_EQ(minutes[1].coverage.size(), 1u);

    const auto cells = store.coverage(t0, t0 + 60000);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].sector, 10);
    EXPECT_EQ(cells[0].rangeM, 160000); // the farther of the two minutes
    EXPECT_EQ(cells[0].lat, 51.3);

    // Positions before t0 + 20000 are points 0 to 19, hence 20; the grown flight and the second
    // minute are newer than the cut and stay.
    const PruneResult pruned = store.prune(t0 + 20000, 100000, &status);
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(pruned.removed, 20u + 1u + 1u + 2u); // positions, the short flight, the first minute and its cells
}

TEST(ClickHouseWriter, KeepsRowsWhileTheServerIsAwayAndCountsWhatDoesNotFit)
{
    // The test skips only when there is no shared server and no clickhouse-server binary either.
    if (!std::getenv("AEROVANE_CLICKHOUSE_URL") && run("command -v clickhouse-server || ls /usr/sbin/clickhouse-server").empty())
        GTEST_SKIP() << "clickhouse-server is not installed (scripts/install-deps.sh installs it)";
    TempDirectory dir;
    OwnServer server((dir.path() / "server").string());
    ASSERT_TRUE(server.start()) << "the server did not start (see " << server.folder << "/log)";

    Reports reports;
    ClickHouseOptions o;
    o.host = "127.0.0.1";
    o.port = server.port;
    o.database = "outage";
    // Batches of 500 rows or every 100 ms, at most 3000 rows waiting, and short retry pauses, so
    // that the outages below play out within seconds.
    o.batchRows = 500;
    o.batchInterval = std::chrono::milliseconds(100);
    o.queueRows = 3000;
    o.firstPause = std::chrono::milliseconds(50);
    o.longestPause = std::chrono::milliseconds(400);
    o.timeout = std::chrono::milliseconds(2000);
    o.onReport = [&](const std::string& s) { reports.add(s); };
    ClickHouseBackend store(o);
    const uint64_t t0 = 1797500000000;
    ASSERT_TRUE(store.write(positionsBatch(1, t0, 1000)).ok());
    ASSERT_TRUE(store.writer().flush(std::chrono::seconds(20))) << reports.all();

    // Away, and back before more came than the queue holds: nothing lost.
    server.stop();
    for (int second = 0; second < 4; ++second) {
        // Four batches of 600 rows for aircraft 2 make 2400 rows, below the 3000-row limit, so all
        // of them wait; the batches start 600 s apart, so their times do not overlap.
        store.write(positionsBatch(2, t0 + uint64_t(second) * 600000, 600)); // write() never waits for the server
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_FALSE(store.writer().counts().reachable);
    EXPECT_EQ(store.writer().counts().queued, 2400u);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(store.writer().flush(std::chrono::seconds(30))) << reports.all();
    EXPECT_EQ(store.writer().counts().lost, 0u);
    EXPECT_EQ(store.track(2, 0, kHistoryForever).size(), 2400u);
    // The whole outage gives a single "trying again" report, not one per retry.
    EXPECT_EQ(reports.containing("trying again").size(), 1u) << reports.all();
    EXPECT_EQ(reports.containing("takes rows again; nothing was lost").size(), 1u) << reports.all();

    // Away for longer than the queue holds: the oldest go, counted, and
    // said once when the server is back.
    server.stop();
    for (int second = 0; second < 5; ++second) {
        // Five batches of 1000 rows meet a 3000-row limit: the oldest 2000, the first two batches,
        // are dropped, so the first kept point is the third batch's first one at t0 + 2 × 1000000.
        store.write(positionsBatch(3, t0 + uint64_t(second) * 1000000, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(store.writer().counts().queued, 3000u);
    EXPECT_EQ(store.writer().counts().lost, 2000u);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(store.writer().flush(std::chrono::seconds(30))) << reports.all();
    const auto kept = store.track(3, 0, kHistoryForever);
    ASSERT_EQ(kept.size(), 3000u);
    EXPECT_EQ(kept.front().timeMs, t0 + 2000000); // the newest three batches stand
    // The count covers both outages, one report each.
    EXPECT_EQ(reports.containing("trying again").size(), 2u) << reports.all();
    const auto lost = reports.containing("rows could not be kept");
    ASSERT_EQ(lost.size(), 1u) << reports.all();
    EXPECT_NE(lost[0].find("2000 rows could not be kept while it was away (at most 3000 wait)"), std::string::npos)
        << lost[0];
}

namespace {
// Every field must match exactly except maxDistanceM, which may differ by less than 1e-6.
bool sameFlight(const FlightRow& a, const FlightRow& b)
{
    return a.address == b.address && a.firstSeenMs == b.firstSeenMs && a.lastSeenMs == b.lastSeenMs &&
           a.callsigns == b.callsigns && a.squawks == b.squawks && a.hasPosition == b.hasPosition &&
           a.firstLat == b.firstLat && a.firstLon == b.firstLon && a.lastLat == b.lastLat && a.lastLon == b.lastLon &&
           a.hasAltitude == b.hasAltitude && a.minAltitudeFt == b.minAltitudeFt &&
           a.maxAltitudeFt == b.maxAltitudeFt && a.messages == b.messages &&
           std::abs(a.maxDistanceM - b.maxDistanceM) < 1e-6;
}
// Altitude is compared only when the row has one.
bool samePosition(const PositionRow& a, const PositionRow& b)
{
    return a.address == b.address && a.timeMs == b.timeMs && a.lat == b.lat && a.lon == b.lon &&
           a.hasAltitude == b.hasAltitude && (!a.hasAltitude || a.altitudeFt == b.altitudeFt);
}
} // namespace

TEST(ClickHouseBackend, ASimulatedHourLandsAsInTheEmbeddedStore)
{
    NEED_CLICKHOUSE(server);
    TempDirectory dir;
    // The clock starts here, and the stats and coverage queries below cover everything from 0 up
    // to an hour later.
    const uint64_t start = 1'764'999'960'000ull;
    ManualClock clock(start);
    SkyOptions sky;
    sky.aircraftCount = 25;
    SimulatedSky simulated(sky);
    HistoryOptions options;
    options.location = ReceiverLocation{sky.centreLat, sky.centreLon, ""};
    // A 20 ms flush interval keeps rows moving out quickly during the fast playback.
    options.flushInterval = std::chrono::milliseconds(20);
    // The hour plays far faster than real time: room for all of it, so that
    // neither recorder turns messages away on a busy machine.
    options.queueCapacity = size_t(1) << 24;
    HistoryStatus status;
    HistoryRecorder embedded(openSqliteHistory((dir.path() / "history.db").string(), &status), options);
    ASSERT_TRUE(status.ok()) << status.message;
    ClickHouseOptions o = *server;
    o.database = freshDatabase("hour");
    auto backend = std::make_unique<ClickHouseBackend>(o);
    // A raw pointer keeps the writer reachable after ownership moves into the recorder; it stays
    // valid for as long as the clickhouse recorder lives.
    ClickHouseBackend* sending = backend.get();
    HistoryRecorder clickhouse(std::move(backend), options);

    MessagePath messages(&clock);
    // Both recorders listen to one message path, so they receive the same messages in the same
    // order.
    messages.addListener(embedded);
    messages.addListener(clickhouse);
    playSky(simulated, 3600, clock, start, messages);
    // Stopping both recorders first means no new rows arrive while the writer is flushed.
    embedded.stop();
    clickhouse.stop();
    // The rows the recorder handed over go out behind it.
    ASSERT_TRUE(sending->writer().flush(std::chrono::seconds(60)));
    EXPECT_EQ(clickhouse.counts().rowsLost, 0u);
    EXPECT_EQ(sending->writer().counts().lost, 0u);
    ASSERT_EQ(embedded.counts().dropped, 0u);
    ASSERT_EQ(clickhouse.counts().dropped, 0u);

    auto sqlite = openSqliteHistory((dir.path() / "history.db").string(), &status, true);
    ASSERT_TRUE(sqlite) << status.message;
    // A second backend on the same database reads back what the first one wrote.
    ClickHouseBackend reader(o);
    const auto want = sqlite->flights({});
    const auto got = reader.flights({}, &status);
    ASSERT_TRUE(status.ok()) << status.message;
    // At least one flight is expected for each of the 25 simulated aircraft.
    ASSERT_GE(want.size(), 25u);
    ASSERT_EQ(got.size(), want.size());
    // Flights are compared pairwise by index, which relies on both stores returning them in the
    // same order.
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(sameFlight(got[i], want[i])) << "flight " << i << " of " << std::hex << want[i].address;
        const auto wantTrack = sqlite->track(want[i].address, want[i].firstSeenMs, want[i].lastSeenMs);
        const auto gotTrack = reader.track(want[i].address, want[i].firstSeenMs, want[i].lastSeenMs);
        ASSERT_EQ(gotTrack.size(), wantTrack.size()) << std::hex << want[i].address;
        for (size_t k = 0; k < wantTrack.size(); ++k)
            EXPECT_TRUE(samePosition(gotTrack[k], wantTrack[k])) << std::hex << want[i].address << " point " << k;
    }
    const uint64_t hourEnd = start + 3600 * 1000;
    // Only the first ten minutes of positions are compared, and only by count.
    EXPECT_EQ(reader.positions(start, start + 600000).size(), sqlite->positions(start, start + 600000).size());

    const auto wantMinutes = sqlite->stats(0, hourEnd);
    const auto gotMinutes = reader.stats(0, hourEnd);
    ASSERT_EQ(gotMinutes.size(), wantMinutes.size());
    for (size_t i = 0; i < wantMinutes.size(); ++i) {
        EXPECT_EQ(gotMinutes[i].minuteMs, wantMinutes[i].minuteMs);
        EXPECT_EQ(gotMinutes[i].messages, wantMinutes[i].messages);
        EXPECT_EQ(gotMinutes[i].messagesByDf, wantMinutes[i].messagesByDf);
        EXPECT_EQ(gotMinutes[i].positions, wantMinutes[i].positions);
        // Coverage is compared only by the number of cells in each minute.
        EXPECT_EQ(gotMinutes[i].coverage.size(), wantMinutes[i].coverage.size()) << "minute " << i;
    }
    const auto wantCells = sqlite->coverage(0, hourEnd);
    const auto gotCells = reader.coverage(0, hourEnd);
    ASSERT_EQ(gotCells.size(), wantCells.size());
    // Merged cells must agree on sector, band and range in the same order.
    for (size_t i = 0; i < wantCells.size(); ++i) {
        EXPECT_EQ(gotCells[i].sector, wantCells[i].sector);
        EXPECT_EQ(gotCells[i].band, wantCells[i].band);
        EXPECT_DOUBLE_EQ(gotCells[i].rangeM, wantCells[i].rangeM);
    }
}
