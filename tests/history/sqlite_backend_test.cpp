// The SQLite store on real files in a temporary folder: what is written
// comes back, and the ways a file can be wrong are told clearly.
#include "history/sqlite_backend.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes a flight row with its message count fixed at 10; every other field keeps the FlightRow
// default.
FlightRow flight(uint32_t address, uint64_t first, uint64_t last, const std::string& callsigns = "")
{
    FlightRow f;
    f.address = address;
    f.firstSeenMs = first;
    f.lastSeenMs = last;
    f.callsigns = callsigns;
    f.messages = 10;
    return f;
}

// Makes a position row that always carries an altitude.
PositionRow position(uint32_t address, uint64_t t, double lat, double lon, int32_t alt)
{
    PositionRow p;
    p.address = address;
    p.timeMs = t;
    p.lat = lat;
    p.lon = lon;
    p.hasAltitude = true;
    p.altitudeFt = alt;
    return p;
}

// A failed open is reported with its message but still returns null, so the caller's ASSERT stops
// the test.
std::unique_ptr<HistoryBackend> open(const std::string& path, bool readOnly = false)
{
    HistoryStatus status;
    auto store = openSqliteHistory(path, &status, readOnly);
    EXPECT_TRUE(store) << status.message;
    return store;
}

TEST(SqliteHistory, WrittenRowsComeBackByTheirQueries)
{
    TempDirectory dir;
    // The test never makes the folder sub, so opening the store must create it.
    const std::string path = (dir.path() / "sub" / "history.db").string();
    auto store = open(path);
    ASSERT_TRUE(store);

    HistoryBatch batch;
    FlightRow a = flight(0x4CA2D6, 1000, 5000, "BAW123 BAW123A");
    a.hasPosition = true;
    a.firstLat = 51.123456;
    a.firstLon = -0.5;
    a.lastLat = 52;
    a.lastLon = 1.25;
    a.hasAltitude = true;
    a.minAltitudeFt = 1200;
    a.maxAltitudeFt = 36000;
    a.maxDistanceM = 123456.5;
    a.squawks = "7000 1234";
    // The third row is a second, later flight of the first address and is kept as its own row.
    batch.flights = {a, flight(0x3C6586, 6000, 9000, "DLH4XY"), flight(0x4CA2D6, 100000, 200000, "BAW9")};
    batch.positions = {position(0x4CA2D6, 1000, 51.1, -0.5, 1200), position(0x4CA2D6, 3000, 51.5, 0.1, 20000),
                       position(0x3C6586, 6500, 50, 8, 30000)};
    MinuteStatsRow m;
    m.minuteMs = 60000;
    m.messages = 40;
    m.messagesByDf[17] = 30;
    m.messagesByDf[11] = 10;
    m.aircraft = 2;
    m.positions = 3;
    m.signalLevels[4] = 25;
    // Each cell reads as sector, band, range in metres, latitude, longitude.
    m.coverage = {{10, 3, 200000, 52, 1}, {40, 0, 50000, 50.5, -1}};
    batch.minutes = {m};
    ASSERT_TRUE(store->write(batch).ok());

    // A flight written again as it grows replaces its row.
    HistoryBatch grown;
    // The same address and first-seen time as the stored DLH4XY flight, so this row replaces it
    // and lastSeenMs becomes 12000.
    FlightRow b = flight(0x3C6586, 6000, 12000, "DLH4XY");
    grown.flights = {b};
    // A minute written again in parts adds up; its coverage keeps the farthest.
    MinuteStatsRow m2;
    m2.minuteMs = 60000;
    m2.messages = 2;
    m2.messagesByDf[17] = 2;
    m2.aircraft = 1;
    m2.coverage = {{10, 3, 100000, 51, 0}, {10, 2, 300000, 53, 2}};
    grown.minutes = {m2};
    ASSERT_TRUE(store->write(grown).ok());

    const auto all = store->flights({});
    // The rows come back ordered so that the flight first seen at 1000 precedes the one first seen
    // at 6000.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].address, 0x4CA2D6u);
    EXPECT_EQ(all[0].callsigns, "BAW123 BAW123A");
    EXPECT_EQ(all[0].squawks, "7000 1234");
    EXPECT_NEAR(all[0].firstLat, 51.123456, 1e-6);
    EXPECT_NEAR(all[0].lastLon, 1.25, 1e-6);
    EXPECT_EQ(all[0].minAltitudeFt, 1200);
    EXPECT_EQ(all[0].maxAltitudeFt, 36000);
    EXPECT_DOUBLE_EQ(all[0].maxDistanceM, 123456.5);
    EXPECT_EQ(all[1].lastSeenMs, 12000u);
    EXPECT_FALSE(all[1].hasPosition);
    // The helper never set maxDistanceM, and it reads back below zero.
    EXPECT_LT(all[1].maxDistanceM, 0);

    struct Case {
        FlightQuery q;
        size_t count;
    };
    FlightQuery byAddress;
    byAddress.byAddress = true;
    byAddress.address = 0x4CA2D6;
    FlightQuery byCall;
    // BAW123A is matched as one whole word of the first flight's space-separated callsigns, which
    // gives exactly one flight.
    byCall.callsign = "BAW123A";
    FlightQuery partOfCall;
    partOfCall.callsign = "BAW12"; // a whole callsign, not a part of one
    FlightQuery window;
    // The flights spanning 1000–5000 and 100000–200000 lie outside 5500–7000, and only the one
    // spanning 6000–12000 crosses it.
    window.sinceMs = 5500;
    window.untilMs = 7000; // only the flight seen in between
    FlightQuery overlapping;
    overlapping.sinceMs = 4000; // the first flight is still seen then
    // The DLH4XY flight first seen exactly at 6000 also counts, so the window's end is inclusive.
    overlapping.untilMs = 6000;
    FlightQuery limited;
    limited.limit = 1;
    for (const Case& c : {Case{byAddress, 2}, Case{byCall, 1}, Case{partOfCall, 0}, Case{window, 1},
                          Case{overlapping, 2}, Case{limited, 1}})
        EXPECT_EQ(store->flights(c.q).size(), c.count) << c.q.sinceMs << " " << c.q.callsign;

    const auto track = store->track(0x4CA2D6, 0, kHistoryForever);
    ASSERT_EQ(track.size(), 2u);
    EXPECT_EQ(track[1].timeMs, 3000u);
    EXPECT_NEAR(track[1].lat, 51.5, 1e-6);
    EXPECT_EQ(track[1].altitudeFt, 20000);
    // Only the point at 3000 lies inside 2000–4000.
    EXPECT_EQ(store->track(0x4CA2D6, 2000, 4000).size(), 1u);
    const auto played = store->positions(0, 10000);
    ASSERT_EQ(played.size(), 3u);
    // The positions sort as 1000, 3000, 6500, so the third belongs to 0x3C6586.
    EXPECT_EQ(played[2].address, 0x3C6586u); // by time

    const auto minutes = store->stats(0, kHistoryForever);
    ASSERT_EQ(minutes.size(), 1u);
    // Both writes of minute 60000 add up: messages 40 + 2 = 42, DF17 30 + 2 = 32, and aircraft 2 +
    // 1 = 3, summed rather than counted as distinct.
    EXPECT_EQ(minutes[0].messages, 42u);
    EXPECT_EQ(minutes[0].messagesByDf[17], 32u);
    EXPECT_EQ(minutes[0].aircraft, 3u);
    EXPECT_EQ(minutes[0].signalLevels[4], 25u);
    // The cell at sector 10, band 3 keeps its 200000 m range over the nearer 100000 m. Sector 10,
    // band 2 is new, and sector 40 remains, which gives three cells.
    ASSERT_EQ(minutes[0].coverage.size(), 3u);
    const auto cells = store->coverage(0, kHistoryForever);
    ASSERT_EQ(cells.size(), 3u);
    for (const CoverageCell& c : cells) {
        if (c.sector == 10 && c.band == 3) {
            EXPECT_EQ(c.rangeM, 200000);
            EXPECT_NEAR(c.lat, 52, 1e-6);
        }
    }

    // The same store read by a second connection, read-only.
    auto reader = open(path, true);
    // A read-only second connection sees all three flights the writer committed.
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->flights({}).size(), 3u);
}

TEST(SqliteHistory, PrunesInSmallSteps)
{
    TempDirectory dir;
    auto store = open((dir.path() / "h.db").string());
    ASSERT_TRUE(store);
    HistoryBatch batch;
    // Flight i spans i*1000 to i*1000+500, its one position is at i*1000, and its minute starts at
    // i*60000 with one coverage cell.
    for (uint32_t i = 0; i < 50; ++i) {
        batch.flights.push_back(flight(i, i * 1000, i * 1000 + 500));
        batch.positions.push_back(position(i, i * 1000, 50, 8, 1000));
        MinuteStatsRow m;
        m.minuteMs = i * 60000;
        m.coverage = {{1, 1, 10, 50, 8}};
        batch.minutes.push_back(m);
    }
    ASSERT_TRUE(store->write(batch).ok());
    size_t steps = 0, removed = 0;
    PruneResult r;
    // Each round removes at most 10 rows before the cutoff at 25000. The round cap of 100 ends the
    // loop if more never turns false.
    do {
        HistoryStatus status;
        r = store->prune(25000, 10, &status);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_LE(r.removed, 10u);
        removed += r.removed;
        ++steps;
    } while (r.more && steps < 100);
    // 25 flights, 25 positions; minutes before 25 s: minute 0 and its cell.
    EXPECT_EQ(removed, 25u + 25u + 2u);
    // 52 rows at 10 a round need at least 6 rounds.
    EXPECT_GE(steps, 6u);
    EXPECT_EQ(store->flights({}).size(), 25u);
    EXPECT_EQ(store->positions(0, kHistoryForever).size(), 25u);
    // Of the 50 minutes, only minute 0 starts before 25000, so 49 remain.
    EXPECT_EQ(store->stats(0, kHistoryForever).size(), 49u);
}

// A text file and a foreign SQLite database are both refused as Corrupt, with the path named. A
// missing file opened read-only is refused and not created.
TEST(SqliteHistory, RefusesFilesThatAreNoStore)
{
    TempDirectory dir;
    {
        std::ofstream(dir.path() / "notes.txt") << "these are my notes, not a database at all, and long enough to have a header";
    }
    HistoryStatus status;
    EXPECT_FALSE(openSqliteHistory((dir.path() / "notes.txt").string(), &status));
    EXPECT_EQ(status.fault, HistoryFault::Corrupt);
    EXPECT_NE(status.message.find("notes.txt"), std::string::npos);
    EXPECT_NE(status.message.find("not an Aerovane history store"), std::string::npos) << status.message;

    // Another program's SQLite database is no store either, and is left alone.
    const std::string other = (dir.path() / "other.db").string();
    // This step needs the sqlite3 command-line tool on the PATH.
    ASSERT_EQ(system(("sqlite3 '" + other + "' 'CREATE TABLE t(x); INSERT INTO t VALUES(1);'").c_str()), 0);
    EXPECT_FALSE(openSqliteHistory(other, &status));
    EXPECT_EQ(status.fault, HistoryFault::Corrupt);

    EXPECT_FALSE(openSqliteHistory((dir.path() / "missing.db").string(), &status, true));
    EXPECT_NE(status.message.find("no such file"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.db"));
}

TEST(SqliteHistory, ReadOnlyFileIsToldOnWrite)
{
    // Root ignores permission bits, so mode 0444 would not stop its writes.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files; this test needs an ordinary user";
    TempDirectory dir;
    const std::string path = (dir.path() / "h.db").string();
    // Creates the store and closes it, so the file exists before it is made read-only.
    open(path).reset();
    chmod(path.c_str(), 0444);
    HistoryStatus status;
    auto store = openSqliteHistory(path, &status);
    // The fault may show either on open or on the first write, and the expectation below holds for
    // both.
    if (store) {
        HistoryBatch b;
        b.flights = {flight(1, 1, 2)};
        status = store->write(b);
    }
    EXPECT_EQ(status.fault, HistoryFault::ReadOnly) << status.message;
}

// A store in a folder the test makes read-only by mounting it so (as root),
// which holds for root too.
TEST(SqliteHistory, ReadOnlyMountIsToldClearly)
{
    TempDirectory dir;
    const std::filesystem::path folder = dir.path() / "ro";
    std::filesystem::create_directories(folder);
    open((folder / "h.db").string()).reset();
    // Binding the folder onto itself and then remounting that bind read-only affects only this
    // folder. Both steps need root.
    if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount (not root): " << strerror(errno);
    ASSERT_EQ(mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0) << strerror(errno);
    HistoryStatus status;
    auto store = openSqliteHistory((folder / "h.db").string(), &status);
    if (store) {
        HistoryBatch b;
        b.flights = {flight(1, 1, 2)};
        status = store->write(b);
    }
    // The store is closed before the mount is detached, and the status is checked after cleanup,
    // so a failed expectation still leaves no mount behind.
    store.reset();
    umount2(folder.c_str(), MNT_DETACH);
    EXPECT_EQ(status.fault, HistoryFault::ReadOnly) << status.message;
    EXPECT_NE(status.message.find("read-only"), std::string::npos) << status.message;
}

// Two connections write to one file from two threads at the same time. Every single write must
// succeed despite the contention.
TEST(SqliteHistory, TwoWritersOnOneFileBothWork)
{
    TempDirectory dir;
    const std::string path = (dir.path() / "h.db").string();
    auto first = open(path);
    auto second = open(path);
    ASSERT_TRUE(first && second);
    // Address bases 0 and 100000 keep the two writers' flights apart, so all 400 must survive as
    // separate rows.
    auto writeMany = [](HistoryBackend& store, uint32_t base) {
        for (uint32_t i = 0; i < 200; ++i) {
            HistoryBatch b;
            b.flights = {flight(base + i, i, i + 1)};
            b.positions = {position(base + i, i, 50, 8, 100)};
            const HistoryStatus s = store.write(b);
            EXPECT_TRUE(s.ok()) << s.message;
        }
    };
    std::thread a(writeMany, std::ref(*first), 0);
    std::thread b(writeMany, std::ref(*second), 100000);
    a.join();
    b.join();
    // Reading through the first connection also shows the rows the second connection committed.
    EXPECT_EQ(first->flights({}).size(), 400u);
}

} // namespace
