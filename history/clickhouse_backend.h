#pragma once
// The history in a ClickHouse server, over its HTTP interface: a writer
// that batches rows off the caller's thread, keeps them in a bounded queue
// while the server is down or slow and retries with a growing pause, and a
// back end that answers the history's queries from the same tables.

#include "history/history_backend.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct ClickHouseOptions {
    std::string host;
    uint16_t port = 8123;
    std::string database = "aerovane";
    // A batch goes out when this many rows wait, or this long after the
    // first of them came.
    size_t batchRows = 10000;
    std::chrono::milliseconds batchInterval{1000};
    // The most rows kept waiting while the server cannot take them; beyond
    // it the oldest are dropped and counted.
    size_t queueRows = 1000000;
    // The pause after a failed insert; it doubles with every failure up to
    // the longest, and is back at the first after a success.
    std::chrono::milliseconds firstPause{500};
    std::chrono::milliseconds longestPause{30000};
    // For one request (connecting, sending, the answer).
    std::chrono::milliseconds timeout{10000};
    // What the writer has to say (the server lost and found again, rows it
    // could not keep), on the writer's thread, once per event.
    std::function<void(const std::string&)> onReport;
};

// "clickhouse://HOST:PORT/DATABASE" (PORT: the HTTP port, 8123 when left
// out; DATABASE: letters, digits and '_', "aerovane" when left out). False
// with *problem set when `url` is not one.
bool parseClickHouseUrl(const std::string& url, ClickHouseOptions* options, std::string* problem);
// Whether `where` asks for ClickHouse (starts with "clickhouse://").
bool isClickHouseUrl(const std::string& where);

// The statements that make the database and its tables when missing.
std::vector<std::string> clickHouseSchema(const std::string& database);

// The rows of the server's RowBinary answers to the back end's queries of
// flights, positions, and minutes with their coverage cells (both ordered
// by minute): whole rows only; a cut or damaged answer gives the rows
// before the damage.
std::vector<FlightRow> clickHouseFlightRows(const std::string& body);
std::vector<PositionRow> clickHousePositionRows(const std::string& body);
std::vector<MinuteStatsRow> clickHouseMinuteRows(const std::string& minutes, const std::string& cells);

// One request to the server; what came back.
struct ClickHouseAnswer {
    bool reached = false; // an HTTP answer came at all
    int status = 0;
    std::string body;     // the rows, or the server's message
    bool ok() const { return reached && status == 200; }
    // One line for the user: the server's message or why it was not reached.
    std::string problem() const;
};

// A connection to the server's HTTP interface (one at a time per object).
class ClickHouseClient {
public:
    explicit ClickHouseClient(const ClickHouseOptions& options);
    ~ClickHouseClient();
    // `sql` in the body (queries and statements).
    ClickHouseAnswer query(const std::string& sql);
    // "INSERT INTO ... FORMAT RowBinary" in the URL, `rows` in the body.
    ClickHouseAnswer insert(const std::string& insertSql, const std::string& rows);
    std::string url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Rows of a history batch to the server, on a thread of its own. add()
// never waits for the server.
class ClickHouseWriter {
public:
    struct Counts {
        uint64_t queued = 0;   // rows waiting now (in flight included)
        uint64_t written = 0;  // rows the server took
        uint64_t lost = 0;     // rows dropped because the queue was full
        uint64_t inserts = 0;  // successful insert requests
        uint64_t failures = 0; // failed requests
        bool reachable = true; // the last request got through
    };

    explicit ClickHouseWriter(ClickHouseOptions options);
    // Stops (see stop()).
    ~ClickHouseWriter();
    ClickHouseWriter(const ClickHouseWriter&) = delete;
    ClickHouseWriter& operator=(const ClickHouseWriter&) = delete;

    void start();
    // Queues the batch's rows (a flight written again replaces the older
    // row once the server merges them).
    void add(const HistoryBatch& batch);
    // Waits until nothing is queued or `timeout` has passed; true when
    // everything queued has been written.
    bool flush(std::chrono::milliseconds timeout);
    // Tries to write what is queued for at most `grace`, then ends the
    // thread; what is still queued counts as lost and is reported.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(5000));

    Counts counts() const;
    std::string url() const;

private:
    enum Table { Flights, Positions, Minutes, Coverage, kTables };
    struct Queue {
        std::deque<std::string> rows; // each one row in RowBinary
    };
    void run();
    bool ensureSchema(std::unique_lock<std::mutex>& lock);
    bool sendSome(std::unique_lock<std::mutex>& lock);
    void failed(std::unique_lock<std::mutex>& lock, const ClickHouseAnswer& answer);
    void succeeded(std::unique_lock<std::mutex>& lock);
    void dropOver(std::unique_lock<std::mutex>& lock);
    void report(const std::string& text);
    size_t queuedLocked() const;

    ClickHouseOptions options_;
    ClickHouseClient client_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Queue queues_[kTables];
    size_t inFlight_ = 0;
    bool stopping_ = false;
    bool running_ = false;
    bool schemaMade_ = false;
    std::chrono::steady_clock::time_point firstWaiting_{};
    std::chrono::steady_clock::time_point deadline_{}; // of stop()'s grace
    uint64_t lostThisOutage_ = 0;
    bool outage_ = false;
    Counts counts_;
    std::thread thread_;
};

// The history in ClickHouse: writes through a ClickHouseWriter (started at
// the first write), queries straight to the server.
class ClickHouseBackend : public HistoryBackend {
public:
    // Read-only: a database without the history's tables is an error, not
    // made (as a missing file for the embedded store).
    explicit ClickHouseBackend(ClickHouseOptions options, bool readOnly = false);
    ~ClickHouseBackend() override;

    std::string describe() const override;
    // Queues the batch and returns at once; a server that is down shows in
    // the writer's counts and reports, not here.
    HistoryStatus write(const HistoryBatch& batch) override;

    std::vector<FlightRow> flights(const FlightQuery& query, HistoryStatus* status = nullptr) override;
    std::vector<PositionRow> track(uint32_t address, uint64_t sinceMs, uint64_t untilMs,
                                   HistoryStatus* status = nullptr) override;
    std::vector<PositionRow> positions(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status = nullptr) override;
    std::vector<MinuteStatsRow> stats(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status = nullptr) override;
    std::vector<CoverageCell> coverage(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status = nullptr) override;
    PruneResult prune(uint64_t beforeMs, size_t maxRows, HistoryStatus* status = nullptr) override;

    ClickHouseWriter& writer() { return writer_; }

private:
    bool select(const std::string& sql, std::string* rows, HistoryStatus* status);

    ClickHouseOptions options_;
    ClickHouseWriter writer_;
    ClickHouseClient reader_;
    bool writerStarted_ = false;
    bool readOnly_ = false;
};
