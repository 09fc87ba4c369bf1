#pragma once
#include "history/history_backend.h"
#include "pipeline/accept.h"
#include "tracking/receiver_location.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class AircraftTable;
class Clock;

// One accepted message as the history keeps it: what the receiver thread
// copies out, so that all further work happens on the writer's thread.
struct HeardMessage {
    uint64_t timeMs = 0;
    uint32_t address = 0;
    uint8_t downlinkFormat = 0;
    uint8_t signalLevel = 0; // 0: not known (a feed, a file of frames)
    bool hasAltitude = false, hasSquawk = false, hasCallsign = false, hasPosition = false;
    int32_t altitudeFt = 0;
    int32_t squawk = 0; // four octal digits in four nibbles
    char callsign[8] = {};
    double lat = 0, lon = 0;
};

// How a track is thinned: a point is kept once a minute along a straight,
// level path; sooner where the path bends or climbs, so that every received
// point lies within kThinToleranceM of the line between the kept points
// around it and within kThinAltitudeToleranceFt of the altitude interpolated
// along it. The kept points are received points.
inline constexpr uint64_t kThinMaxIntervalMs = 60000;
inline constexpr double kThinToleranceM = 80;
inline constexpr int32_t kThinAltitudeToleranceFt = 300;

struct HistoryOptions {
    // Distances and coverage are counted from here; none: no coverage.
    std::optional<ReceiverLocation> location;
    // A silence longer than this ends a flight; the address heard again
    // begins another.
    uint64_t flightGapMs = 30 * 60 * 1000;
    // Messages held for the writer at most; more are dropped and counted.
    size_t queueCapacity = 1 << 16;
    // How often the writer commits what it has (wall time).
    std::chrono::milliseconds flushInterval{2000};
    // Days kept (0: all): older rows are removed in small steps.
    int keepDays = 0;
    size_t pruneStepRows = 2000;
    // Told once of each kind of trouble, in one line for the user (on the
    // writer's thread).
    std::function<void(const std::string&)> report;
    // Time for messages when the recorder listens to no message path (the
    // path's table clock otherwise); nullptr: the process clock.
    Clock* clock = nullptr;
};

// Turns heard messages into the rows the store keeps: flights, thinned
// positions and per-minute counts. Plain and single-threaded: the writer
// runs it, tests and benchmarks drive it directly.
class HistoryAggregator {
public:
    explicit HistoryAggregator(HistoryOptions options = {});

    void add(const HeardMessage& m);
    // Flights the store holds that may still go on (a program started again
    // while they fly): an address heard again within the flight gap of its
    // last time continues its flight instead of beginning another.
    void resume(const std::vector<FlightRow>& flights);
    // What has changed since the last call: every flight touched, the
    // positions kept, the minutes' counts since then (a minute written in
    // parts adds up in the store). `now` ends the flights silent for longer
    // than the flight gap. With `final`, the last received point of every
    // track is kept too (the program ends).
    HistoryBatch take(uint64_t now, bool final);

    size_t openFlights() const { return tracks_.size(); }
    // The latest time heard (0: nothing yet): flights end by the time of the
    // messages, whatever clock the program reads.
    uint64_t latest() const { return latest_; }

private:
    struct Point {
        uint64_t t;
        double lat, lon;
        bool hasAlt;
        int32_t alt;
    };
    struct Track {
        FlightRow flight;
        bool dirty = false;
        bool haveKept = false;
        Point kept{};
        std::vector<Point> pending; // received since the kept point
    };
    struct Minute {
        MinuteStatsRow row;
        std::unordered_set<uint32_t> seen; // addresses counted in this minute
        bool touched = false;
    };

    void startFlight(Track& track, const HeardMessage& m);
    void thin(Track& track, const Point& p);
    void keep(Track& track, const Point& p);
    bool fits(const Track& track, const Point& p) const;
    void closeFlight(Track& track);
    void countMinute(const HeardMessage& m);
    void flushMinute();

    HistoryOptions options_;
    std::unordered_map<uint32_t, Track> tracks_;
    std::vector<FlightRow> closed_;
    std::vector<PositionRow> positions_;
    std::vector<MinuteStatsRow> minutes_;
    Minute minute_;
    uint64_t latest_ = 0;
    uint8_t signalBucket_[256];
};

// Listens to accepted messages and keeps them in a history store. The
// receiver thread only copies each message into a bounded queue; the
// recorder's own thread aggregates and writes in batches. What cannot be
// queued or written is counted and told once, never silently lost; a store
// that cannot be written does not stop the receiving.
class HistoryRecorder : public MessageListener {
public:
    HistoryRecorder(std::unique_ptr<HistoryBackend> backend, HistoryOptions options = {});
    // Writes what is pending (as stop()).
    ~HistoryRecorder() override;
    HistoryRecorder(const HistoryRecorder&) = delete;
    HistoryRecorder& operator=(const HistoryRecorder&) = delete;

    void attached(MessagePath& path) override;
    // Receiver thread: copies the message out; never waits on the disk.
    void onMessage(const ModesMessage& mm) override;
    // Any thread: queues one heard message (feeds, tests).
    void record(const HeardMessage& m);

    // Waits until everything queued before the call has been written.
    void flush();
    // Writes everything pending, keeps the last points of the tracks, and
    // ends the writer. Messages after it are dropped uncounted.
    void stop();

    struct Counts {
        uint64_t queued = 0;     // messages taken
        uint64_t dropped = 0;    // messages the full queue turned away
        uint64_t rowsWritten = 0;
        uint64_t rowsLost = 0;   // rows the store refused
    };
    Counts counts() const;
    std::string describe() const { return description_; }
    // The line a program prints at its end when something was lost, "" when nothing was.
    std::string lossSummary() const;

private:
    void run();
    void writeBatch(HistoryBatch batch);
    void tell(const std::string& line);

    std::unique_ptr<HistoryBackend> backend_;
    HistoryOptions options_;
    std::string description_;
    std::atomic<Clock*> clock_;
    const AircraftTable* table_ = nullptr;
    HistoryAggregator aggregator_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable flushed_;
    std::vector<HeardMessage> incoming_;
    // Written and read under mutex_; atomic as well, because a stop from a
    // destructor run by Qt's object tree hides its lock from ThreadSanitizer.
    std::atomic<bool> stopping_{false};
    bool stopped_ = false;
    uint64_t flushRequested_ = 0, flushDone_ = 0;
    std::atomic<uint64_t> queued_{0}, dropped_{0};
    uint64_t rowsWritten_ = 0, rowsLost_ = 0; // under mutex_

    // Writer's thread only.
    // The trouble last told, until writes have held again for a while, and
    // when a write last failed (the writer's).
    HistoryFault toldFault_ = HistoryFault::None;
    std::chrono::steady_clock::time_point lastFailure_{};
    std::chrono::steady_clock::time_point nextPrune_{};
    bool pruning_ = false;
    std::thread writer_;
};
