#pragma once
// What the history keeps and the questions it answers, as plain rows, behind
// one interface that each database (SQLite here, others beside it) fills in.
// The recorder above it does the thinking (which flight a message belongs
// to, which positions to keep, the per-minute counts); a back end only
// stores rows and answers the queries below.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Times are milliseconds since 1970-01-01 UTC (the clock the receiver ran
// on); distances metres; altitudes feet; angles degrees.

// One flight: an address heard without a gap of more than the recorder's
// flight gap. Its key is (address, firstSeenMs): a back end replaces the
// row of the same key when the recorder writes it again as it grows.
struct FlightRow {
    uint32_t address = 0;
    uint64_t firstSeenMs = 0;
    uint64_t lastSeenMs = 0;
    // Every callsign and squawk heard, in the order first heard, separated
    // by single spaces ("BAW123 BAW123A"; squawks as four octal digits).
    std::string callsigns;
    std::string squawks;
    bool hasPosition = false; // first and last position below are set
    double firstLat = 0, firstLon = 0;
    double lastLat = 0, lastLon = 0;
    bool hasAltitude = false; // lowest and highest below are set
    int32_t minAltitudeFt = 0, maxAltitudeFt = 0;
    uint64_t messages = 0;
    // The largest distance from the receiver; negative when no location was
    // set or no position was heard.
    double maxDistanceM = -1;
};

// One kept point of a track (already thinned by the recorder).
struct PositionRow {
    uint32_t address = 0;
    uint64_t timeMs = 0;
    double lat = 0, lon = 0;
    bool hasAltitude = false;
    int32_t altitudeFt = 0;
};

// The farthest position heard in one bearing sector and altitude band.
struct CoverageCell {
    int32_t sector = 0; // 0..kHistorySectors-1: bearings [5*sector, 5*sector+5) from true north
    int32_t band = 0;   // 0..kHistoryAltitudeBands-1, see historyAltitudeBand()
    double rangeM = 0;
    double lat = 0, lon = 0;
};

inline constexpr int kHistorySectors = 72;
inline constexpr int kHistorySectorDeg = 5;
// Altitude bands: below 10000 ft, 10000 to 20000 ft, 20000 to 30000 ft, 30000 ft and above.
inline constexpr int kHistoryAltitudeBands = 4;
inline constexpr int32_t kHistoryBandStepFt = 10000;
inline int historyAltitudeBand(int32_t altitudeFt)
{
    const int band = altitudeFt < 0 ? 0 : int(altitudeFt / kHistoryBandStepFt);
    return band >= kHistoryAltitudeBands ? kHistoryAltitudeBands - 1 : band;
}

// Signal levels are counted in 3 dB steps below full scale: bucket i holds
// levels from -3(i+1) dBFS up to -3i dBFS, the last one everything weaker.
inline constexpr int kHistorySignalBuckets = 16;
inline constexpr int kHistorySignalBucketDb = 3;
inline constexpr int kHistoryDownlinkFormats = 32;

// The receiver's counts over one minute.
struct MinuteStatsRow {
    uint64_t minuteMs = 0; // start of the minute, a multiple of 60000
    uint64_t messages = 0; // accepted messages, all downlink formats
    std::array<uint32_t, kHistoryDownlinkFormats> messagesByDf{};
    uint32_t aircraft = 0;  // distinct addresses heard in the minute
    uint32_t positions = 0; // positions decoded
    // Messages whose signal level was known (from the receiver's own
    // demodulator, not a feed), by level.
    std::array<uint32_t, kHistorySignalBuckets> signalLevels{};
    // The farthest position per sector and band in the minute (only the
    // cells heard; empty without a receiver location).
    std::vector<CoverageCell> coverage;
};

// What a write hands over: rows to add, and flights to add or replace.
struct HistoryBatch {
    std::vector<FlightRow> flights;
    std::vector<PositionRow> positions;
    std::vector<MinuteStatsRow> minutes;

    bool empty() const { return flights.empty() && positions.empty() && minutes.empty(); }
    size_t rows() const { return flights.size() + positions.size() + minutes.size(); }
};

// Why a write or a query did not happen.
enum class HistoryFault {
    None = 0,
    Full,     // the disk (or the database's quota) is full
    ReadOnly, // the file or its folder cannot be written
    Busy,     // another program holds the store
    Corrupt,  // not a history store, or damaged
    Other,
};

struct HistoryStatus {
    HistoryFault fault = HistoryFault::None;
    std::string message; // one line for the user; empty when fault is None

    bool ok() const { return fault == HistoryFault::None; }
};

inline constexpr uint64_t kHistoryForever = std::numeric_limits<uint64_t>::max();

// Which flights to list: those seen at some time in [sinceMs, untilMs].
struct FlightQuery {
    uint64_t sinceMs = 0;
    uint64_t untilMs = kHistoryForever;
    bool byAddress = false;
    uint32_t address = 0;
    // A callsign any of the flight's callsigns equals (case as stored:
    // upper); empty: any.
    std::string callsign;
    size_t limit = 0; // 0: no limit
};

// What a prune step did.
struct PruneResult {
    size_t removed = 0;  // rows removed in this step
    bool more = false;   // rows older than the cut remain: call again
};

// One database holding the history. Calls come from one thread at a time
// (the writer's thread, or a reader's); a program that reads while another
// writes opens a second back end on the same store.
class HistoryBackend {
public:
    virtual ~HistoryBackend() = default;

    // Where the store is, for messages ("/home/u/.local/share/..." or a URL).
    virtual std::string describe() const = 0;

    // Writes one batch whole or not at all.
    virtual HistoryStatus write(const HistoryBatch& batch) = 0;

    // Flights seen in the query's range, oldest first (by first time).
    virtual std::vector<FlightRow> flights(const FlightQuery& query, HistoryStatus* status = nullptr) = 0;
    // One address's kept positions in [sinceMs, untilMs], oldest first.
    virtual std::vector<PositionRow> track(uint32_t address, uint64_t sinceMs, uint64_t untilMs,
                                           HistoryStatus* status = nullptr) = 0;
    // Every address's kept positions in [sinceMs, untilMs], by time (playback).
    virtual std::vector<PositionRow> positions(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status = nullptr) = 0;
    // The minutes whose start lies in [sinceMs, untilMs], oldest first, each
    // with its coverage cells.
    virtual std::vector<MinuteStatsRow> stats(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status = nullptr) = 0;
    // The farthest position per sector and band over the minutes in
    // [sinceMs, untilMs] (at most one cell per sector and band).
    virtual std::vector<CoverageCell> coverage(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status = nullptr) = 0;

    // Removes at most `maxRows` rows older than `beforeMs` (flights last seen,
    // positions and minutes before it), so that a large prune runs in small
    // steps that never hold the store for long.
    virtual PruneResult prune(uint64_t beforeMs, size_t maxRows, HistoryStatus* status = nullptr) = 0;
};

// Puts `cell` into `cells` unless a farther one of its sector and band is there
// (replacing a nearer one); the merge every back end and the recorder share.
void keepFarthest(std::vector<CoverageCell>& cells, const CoverageCell& cell);
