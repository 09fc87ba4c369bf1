// The recorder on real SQLite files: a simulated sky played on a manual
// clock gives back the flights and tracks it flew; faults of the store are
// told once and never hold the receiving up.
#include "base/clock.h"
#include "history/recorder.h"
#include "history/sqlite_backend.h"
#include "pipeline/accept.h"
#include "sim/sky.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint64_t kStart = 1'764'999'960'000ull; // a December day of 2025, on a whole minute
constexpr double kPi = 3.14159265358979323846;

double metresBetween(double lat1, double lon1, double lat2, double lon2)
{
    return greatCircleDistanceM(lat1, lon1, lat2, lon2);
}

// Distance from a point to a polyline of kept positions (flat Earth near it).
double distanceToTrack(const std::vector<PositionRow>& track, double lat, double lon)
{
    double best = 1e12;
    const double k = std::cos(lat * kPi / 180);
    for (size_t i = 0; i + 1 < track.size(); ++i) {
        const double ax = (track[i].lon - lon) * k * 111195, ay = (track[i].lat - lat) * 111195;
        const double bx = (track[i + 1].lon - lon) * k * 111195, by = (track[i + 1].lat - lat) * 111195;
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? -(ax * dx + ay * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
    }
    if (track.size() == 1)
        best = metresBetween(track[0].lat, track[0].lon, lat, lon);
    return best;
}

// Writes down every position the aircraft table decoded: the received track.
struct ReceivedTracks : MessageListener {
    MessagePath* path = nullptr;
    Clock* clock = nullptr;
    std::map<uint32_t, std::vector<PositionRow>> tracks;
    void attached(MessagePath& p) override { path = &p; }
    void onMessage(const ModesMessage& mm) override
    {
        Position pos;
        if (mm.hasCpr && path->aircraft().freshPosition(mm.address, &pos))
            tracks[mm.address].push_back({mm.address, clock->nowMilliseconds(), pos.lat, pos.lon, false, 0});
    }
};

TEST(HistoryRecorder, ASimulatedHourGivesTheFlightsAndTracksTheSkyFlew)
{
    TempDirectory dir;
    const std::string path = (dir.path() / "history.db").string();
    ManualClock clock(kStart);
    SkyOptions sky;
    sky.aircraftCount = 25;
    SimulatedSky simulated(sky);
    HistoryOptions options;
    options.location = ReceiverLocation{sky.centreLat, sky.centreLon, ""};
    options.flushInterval = std::chrono::milliseconds(20);
    std::vector<std::string> told;
    std::mutex toldLock;
    options.report = [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(toldLock);
        told.push_back(line);
    };
    HistoryStatus status;
    auto recorder = std::make_unique<HistoryRecorder>(openSqliteHistory(path, &status), options);
    ASSERT_TRUE(status.ok()) << status.message;

    MessagePath messages(&clock);
    ReceivedTracks received;
    received.clock = &clock;
    messages.addListener(*recorder);
    messages.addListener(received);

    // When each address was in the sky, to the step.
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> inSky;
    std::vector<SkyReply> replies;
    const double seconds = 3600, step = 0.25;
    for (double t = step; t <= seconds; t += step) {
        replies.clear();
        simulated.advance(t, replies);
        for (const SkyReply& r : replies) {
            clock.set(kStart + uint64_t(std::llround(r.time * 1000)));
            ModesMessage mm{};
            if (r.frame.size() == 14)
                messages.acceptFrame(r.frame.data(), &mm);
            else {
                uint8_t frame[14] = {};
                std::memcpy(frame, r.frame.data(), r.frame.size());
                messages.acceptFrame(frame, &mm);
            }
        }
        for (const SimAircraft& a : simulated.aircraft()) {
            auto [it, fresh] = inSky.try_emplace(a.address, kStart + uint64_t(t * 1000), 0);
            it->second.second = kStart + uint64_t(t * 1000);
        }
        // The sky plays far faster than it flies: a minute of it at a time
        // is left to the writer, as the real pace would leave it.
        if (std::fmod(t, 60.0) == 0)
            recorder->flush();
    }
    recorder->stop();
    EXPECT_EQ(recorder->counts().dropped, 0u);
    EXPECT_EQ(recorder->counts().rowsLost, 0u);
    EXPECT_TRUE(told.empty()) << told.front();

    auto store = openSqliteHistory(path, &status, true);
    ASSERT_TRUE(store) << status.message;
    const std::vector<FlightRow> flights = store->flights({});
    std::map<uint32_t, FlightRow> byAddress;
    for (const FlightRow& f : flights)
        EXPECT_TRUE(byAddress.emplace(f.address, f).second) << "one flight per aircraft, not " << std::hex << f.address;

    size_t checkedPoints = 0, keptPoints = 0, receivedPoints = 0;
    for (const auto& [address, span] : inSky) {
        if (span.second - span.first < 5000)
            continue; // replaced before it could be heard well
        ASSERT_TRUE(byAddress.count(address)) << std::hex << address;
        const FlightRow& f = byAddress[address];
        EXPECT_LE(std::llabs(int64_t(f.firstSeenMs) - int64_t(span.first)), 1000) << std::hex << address;
        EXPECT_LE(std::llabs(int64_t(f.lastSeenMs) - int64_t(span.second)), 1000) << std::hex << address;
        EXPECT_TRUE(f.hasPosition);
        EXPECT_FALSE(f.callsigns.empty());
        EXPECT_EQ(f.squawks.size(), 4u);
        EXPECT_GT(f.maxDistanceM, 0);
        EXPECT_LE(f.maxDistanceM, sky.radiusKm * 1.1 * 1000);

        const std::vector<PositionRow> track = store->track(address, 0, kHistoryForever);
        const std::vector<PositionRow>& heard = received.tracks[address];
        ASSERT_FALSE(track.empty());
        ASSERT_FALSE(heard.empty());
        // The track runs from the first received position to the last.
        EXPECT_EQ(track.front().timeMs, heard.front().timeMs);
        EXPECT_EQ(track.back().timeMs, heard.back().timeMs);
        for (const PositionRow& p : heard) {
            EXPECT_LE(distanceToTrack(track, p.lat, p.lon), 100.0) << std::hex << address << " at " << std::dec << p.timeMs;
            ++checkedPoints;
        }
        for (size_t i = 1; i < track.size(); ++i)
            EXPECT_LE(track[i].timeMs - track[i - 1].timeMs, kThinMaxIntervalMs + 1000);
        keptPoints += track.size();
        receivedPoints += heard.size();
    }
    EXPECT_GT(checkedPoints, 50000u);
    // A point a minute on the straight: far fewer than the two a second received.
    EXPECT_LT(keptPoints * 20, receivedPoints) << keptPoints << " of " << receivedPoints;

    // Minutes: every one of the hour, the counts adding up to what was accepted.
    const auto minutes = store->stats(0, kHistoryForever);
    EXPECT_GE(minutes.size(), 60u);
    EXPECT_LE(minutes.size(), 61u);
    uint64_t total = 0;
    for (const MinuteStatsRow& m : minutes) {
        total += m.messages;
        EXPECT_GE(m.aircraft, 20u);
        EXPECT_LE(m.aircraft, 40u);
    }
    EXPECT_EQ(total, recorder->counts().queued);
    EXPECT_FALSE(store->coverage(0, kHistoryForever).empty());
}

TEST(HistoryAggregator, ThinningKeepsTurnsAndClimbsAndAPointAMinuteOnTheStraight)
{
    HistoryAggregator agg;
    HeardMessage m;
    m.address = 0xABCDEF;
    m.hasPosition = true;
    m.hasAltitude = true;
    // Ten minutes straight and level east at 240 m/s, one report a second...
    double lat = 50, lon = 8;
    uint64_t t = kStart;
    const double degPerM = 1 / 111195.0;
    for (int i = 0; i < 600; ++i, t += 1000) {
        m.timeMs = t;
        m.lat = lat;
        m.lon = lon + i * 240 * degPerM / std::cos(lat * kPi / 180);
        m.altitudeFt = 35000;
        agg.add(m);
    }
    HistoryBatch straight = agg.take(t, false);
    EXPECT_GE(straight.positions.size(), 10u);
    EXPECT_LE(straight.positions.size(), 11u);

    // ...then a climb on the same heading: 2000 ft a minute keeps more points.
    const double lon0 = m.lon;
    for (int i = 1; i <= 300; ++i, t += 1000) {
        m.timeMs = t;
        m.lon = lon0 + i * 240 * degPerM / std::cos(lat * kPi / 180);
        m.altitudeFt = 35000 - (i < 150 ? i : 300 - i) * 33;
        agg.add(m);
    }
    HistoryBatch climb = agg.take(t, false);
    EXPECT_GT(climb.positions.size(), 5u);

    // ...then a full circle of two minutes: many more than two points.
    const double clat = m.lat + 3000 * degPerM, clon = m.lon;
    for (int i = 1; i <= 120; ++i, t += 1000) {
        const double a = i * 2 * kPi / 120;
        m.timeMs = t;
        m.lat = clat - 3000 * degPerM * std::cos(a);
        m.lon = clon + 3000 * degPerM * std::sin(a) / std::cos(clat * kPi / 180);
        agg.add(m);
    }
    HistoryBatch circle = agg.take(t, true);
    // A 3 km circle inside 80 m of its chords: 14 chords at the least.
    EXPECT_GE(circle.positions.size(), 14u);
    EXPECT_LT(circle.positions.size(), 40u);
}

TEST(HistoryAggregator, FlightsSplitAtAGapAndKeepWhatWasHeard)
{
    HistoryOptions options;
    options.flightGapMs = 60000;
    HistoryAggregator agg(options);
    HeardMessage m;
    m.address = 0x123456;
    m.timeMs = kStart;
    m.hasCallsign = true;
    std::memcpy(m.callsign, "KLM12   ", 8);
    agg.add(m);
    m.hasCallsign = false;
    m.hasSquawk = true;
    m.squawk = 0x7700;
    m.timeMs += 30000;
    agg.add(m);
    m.squawk = 0x1234;
    agg.add(m);
    m.squawk = 0x7700;
    agg.add(m);
    m.timeMs += 61000; // silent longer than the gap
    m.hasSquawk = false;
    agg.add(m);
    HistoryBatch b = agg.take(m.timeMs, false);
    ASSERT_EQ(b.flights.size(), 2u);
    EXPECT_EQ(b.flights[0].firstSeenMs, kStart);
    EXPECT_EQ(b.flights[0].lastSeenMs, kStart + 30000);
    EXPECT_EQ(b.flights[0].callsigns, "KLM12");
    EXPECT_EQ(b.flights[0].squawks, "7700 1234");
    EXPECT_EQ(b.flights[0].messages, 4u);
    EXPECT_EQ(b.flights[1].firstSeenMs, kStart + 91000);
    EXPECT_EQ(b.flights[1].messages, 1u);
    // Two minutes touched: the first with one aircraft over four messages.
    ASSERT_EQ(b.minutes.size(), 2u);
    EXPECT_EQ(b.minutes[0].messages, 4u);
    EXPECT_EQ(b.minutes[0].aircraft, 1u);
    // A later hand-over with nothing new says nothing; the silent flight ends.
    EXPECT_TRUE(agg.take(m.timeMs + 1000, false).empty());
    EXPECT_EQ(agg.take(m.timeMs + 61001, false).flights.size(), 1u);
    EXPECT_EQ(agg.openFlights(), 0u);
}

// A small tmpfs that fills up: the recorder says so once, counts what it
// could not write, and never holds the messages up.
TEST(HistoryRecorder, AFullDiskIsToldOnceAndReceivingGoesOn)
{
    TempDirectory dir;
    const std::filesystem::path folder = dir.path() / "small";
    std::filesystem::create_directories(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=160k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs (not root): " << strerror(errno);
    std::vector<std::string> told;
    std::mutex toldLock;
    {
        HistoryOptions options;
        options.flushInterval = std::chrono::milliseconds(5);
        options.report = [&](const std::string& line) {
            std::lock_guard<std::mutex> guard(toldLock);
            told.push_back(line);
        };
        HistoryStatus status;
        auto store = openSqliteHistory((folder / "h.db").string(), &status);
        ASSERT_TRUE(store) << status.message;
        HistoryRecorder recorder(std::move(store), options);
        HeardMessage m;
        m.hasPosition = true;
        for (uint32_t i = 0; i < 40000; ++i) {
            m.address = i % 5000;
            m.timeMs = kStart + i * 100;
            m.lat = 50 + i * 1e-4;
            m.lon = 8;
            recorder.record(m);
            if (i % 2000 == 0)
                recorder.flush();
        }
        recorder.stop();
        EXPECT_GT(recorder.counts().rowsLost, 0u);
        EXPECT_GT(recorder.counts().rowsWritten, 0u);
        EXPECT_NE(recorder.lossSummary().find("rows could not be written"), std::string::npos);
    }
    umount2(folder.c_str(), MNT_DETACH);
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told[0].find("the disk is full"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("receiving goes on"), std::string::npos);
    size_t fullLines = 0;
    for (const std::string& line : told)
        fullLines += line.find("the disk is full") != std::string::npos;
    EXPECT_EQ(fullLines, 1u);
}

TEST(HistoryRecorder, AFullQueueDropsAndCounts)
{
    TempDirectory dir;
    HistoryOptions options;
    options.queueCapacity = 100;
    options.flushInterval = std::chrono::hours(1); // the writer waits: the queue fills
    std::vector<std::string> told;
    options.report = [&](const std::string& line) { told.push_back(line); };
    HistoryStatus status;
    HistoryRecorder recorder(openSqliteHistory((dir.path() / "h.db").string(), &status), options);
    HeardMessage m;
    for (int i = 0; i < 250; ++i) {
        m.timeMs = kStart + i;
        recorder.record(m);
    }
    recorder.stop();
    EXPECT_EQ(recorder.counts().queued, 100u);
    EXPECT_EQ(recorder.counts().dropped, 150u);
    EXPECT_NE(recorder.lossSummary().find("150 messages"), std::string::npos) << recorder.lossSummary();
    ASSERT_EQ(told.size(), 1u);
}

// A writer killed with SIGKILL: the file opens again and holds everything
// committed before the last flush.
TEST(HistoryRecorder, KilledMidRunLosesOnlyTheLastMoment)
{
    TempDirectory dir;
    const std::string path = (dir.path() / "h.db").string();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        HistoryStatus status;
        HistoryOptions options;
        options.flushInterval = std::chrono::milliseconds(50);
        HistoryRecorder recorder(openSqliteHistory(path, &status), options);
        HeardMessage m;
        for (uint64_t i = 0;; ++i) {
            m.address = uint32_t(i % 50);
            m.timeMs = kStart + i * 10;
            recorder.record(m);
            if (i == 20000) {
                recorder.flush();
                const char c = 'x';
                (void)!write(ready[1], &c, 1);
            }
            if (i % 100 == 0)
                usleep(100);
        }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    usleep(200000); // more writes, then the kill lands mid-run
    kill(child, SIGKILL);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(wstatus));

    HistoryStatus status;
    auto store = openSqliteHistory(path, &status);
    ASSERT_TRUE(store) << status.message;
    const auto flights = store->flights({});
    EXPECT_EQ(flights.size(), 50u);
    uint64_t messages = 0, last = 0;
    for (const FlightRow& f : flights) {
        messages += f.messages;
        last = std::max(last, f.lastSeenMs);
    }
    EXPECT_GT(messages, 20000u);
    EXPECT_GT(last, kStart + 200000);
    // And it takes writes again.
    HistoryBatch more;
    more.flights = {flights[0]};
    EXPECT_TRUE(store->write(more).ok());
}

} // namespace

namespace {

// A program started again while an aircraft flies: its flight goes on in
// the store instead of a second one beginning.
TEST(HistoryRecorder, AFlightGoesOnAcrossARestart)
{
    TempDirectory dir;
    const std::string path = (dir.path() / "h.db").string();
    ManualClock clock(kStart);
    HeardMessage m;
    m.address = 0x4CA2D6;
    m.hasCallsign = true;
    std::memcpy(m.callsign, "EIN12A  ", 8);
    for (int run = 0; run < 2; ++run) {
        HistoryStatus status;
        HistoryOptions options;
        options.clock = &clock;
        HistoryRecorder recorder(openSqliteHistory(path, &status), options);
        for (int i = 0; i < 10; ++i) {
            m.timeMs = clock.nowMilliseconds();
            recorder.record(m);
            clock.advance(1000);
        }
        recorder.stop();
        clock.advance(5 * 60000); // five minutes down
    }
    HistoryStatus status;
    auto store = openSqliteHistory(path, &status, true);
    const auto flights = store->flights({});
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(flights[0].firstSeenMs, kStart);
    EXPECT_EQ(flights[0].messages, 20u);
    EXPECT_EQ(flights[0].lastSeenMs, kStart + 5 * 60000 + 19000);
}

} // namespace

namespace {

// Days beyond the kept number go in small steps while the recorder writes.
TEST(HistoryRecorder, RemovesOldDaysInSmallSteps)
{
    TempDirectory dir;
    const std::string path = (dir.path() / "h.db").string();
    {
        HistoryStatus status;
        auto store = openSqliteHistory(path, &status);
        HistoryBatch old;
        for (uint32_t i = 0; i < 40; ++i) {
            FlightRow f;
            f.address = 0x100000 + i;
            f.firstSeenMs = kStart + i * 1000;
            f.lastSeenMs = f.firstSeenMs + 500;
            old.flights.push_back(f);
            old.positions.push_back({f.address, f.firstSeenMs, 50, 8, false, 0});
        }
        ASSERT_TRUE(store->write(old).ok());
    }
    ManualClock clock(kStart + 3 * 86400000ull);
    HistoryOptions options;
    options.clock = &clock;
    options.keepDays = 2;
    options.pruneStepRows = 10;
    options.flushInterval = std::chrono::hours(1); // a round only when flushed
    HistoryStatus status;
    HistoryRecorder recorder(openSqliteHistory(path, &status), options);
    HeardMessage m;
    m.address = 0x4CA2D6;
    m.timeMs = clock.nowMilliseconds();
    recorder.record(m);
    recorder.flush();
    auto reader = openSqliteHistory(path, &status, true);
    // One step of 10 rows a round: not all 80 at once.
    EXPECT_EQ(reader->flights({}).size() + reader->positions(0, kHistoryForever).size(), 1u + 70u);
    for (int i = 0; i < 20; ++i)
        recorder.flush();
    const auto flights = reader->flights({});
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(flights[0].address, 0x4CA2D6u);
    EXPECT_TRUE(reader->positions(0, kHistoryForever).empty());
}

} // namespace
