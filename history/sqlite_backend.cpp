/*
 * Opens a SQLite file as a history store and serves it as a HistoryBackend: it writes batches of
 * flights, positions and minute counts, answers the readers' queries and prunes old rows a bounded
 * step at a time. openSqliteHistory checks the file's header, creates the tables on a writable
 * open and hands the connection to SqliteHistory, which owns it until destruction. Statement owns
 * one prepared statement, and SqliteHistory keeps six of them for writing, prepared at the first
 * write. SQLite result codes become a HistoryFault and a one-line message through faultOf,
 * faultWords and fail.
 */
#include "history/sqlite_backend.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// "AVHS" in the file header: a history store, not just any SQLite file.
constexpr int kApplicationId = 0x41564853;
constexpr int kSchemaVersion = 1;
// Coordinates are kept as whole micro-degrees (about 0.1 m): half the room of
// a double, and far finer than a position report.
constexpr double kMicro = 1e6;

// Rounds to the nearest micro-degree, so 51.5 becomes 51500000 and -0.1278 becomes -127800; this
// is the form every lat and lon column holds.
int64_t toMicro(double deg) { return int64_t(std::llround(deg * kMicro)); }
double fromMicro(int64_t v) { return double(v) / kMicro; }

// The primary keys make a row written again replace the old one: a flight by (address,
// first_seen), a position by (address, time), a minute by its start, and a coverage cell by
// (minute, sector, band). NULL in first_lat, min_alt, max_distance or alt means the value is not
// known. by_df and signal hold raw uint32 arrays in the program's own byte order.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS flights(
  address INTEGER NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,
  callsigns TEXT NOT NULL, squawks TEXT NOT NULL,
  first_lat INTEGER, first_lon INTEGER, last_lat INTEGER, last_lon INTEGER,
  min_alt INTEGER, max_alt INTEGER, messages INTEGER NOT NULL, max_distance REAL,
  PRIMARY KEY(address, first_seen)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS flights_by_first_seen ON flights(first_seen, last_seen);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS positions(
  address INTEGER NOT NULL, time INTEGER NOT NULL, lat INTEGER NOT NULL, lon INTEGER NOT NULL, alt INTEGER,
  PRIMARY KEY(address, time)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS positions_by_time ON positions(time);
CREATE TABLE IF NOT EXISTS minutes(
  minute INTEGER PRIMARY KEY, messages INTEGER NOT NULL, by_df BLOB NOT NULL, aircraft INTEGER NOT NULL,
  positions INTEGER NOT NULL, signal BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS coverage(
  minute INTEGER NOT NULL, sector INTEGER NOT NULL, band INTEGER NOT NULL, range REAL NOT NULL,
  lat INTEGER NOT NULL, lon INTEGER NOT NULL,
  PRIMARY KEY(minute, sector, band)) WITHOUT ROWID;
)sql";

// Masks off the extended part of the code, so that a code such as SQLITE_BUSY_SNAPSHOT or
// SQLITE_READONLY_DBMOVED falls into the family of its primary code.
HistoryFault faultOf(int code)
{
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return HistoryFault::None;
    case SQLITE_FULL:
        return HistoryFault::Full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return HistoryFault::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HistoryFault::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return HistoryFault::Corrupt;
    case SQLITE_IOERR:
        // A write that ran out of room shows as an I/O error in WAL mode.
        return errno == ENOSPC ? HistoryFault::Full : HistoryFault::Other;
    default:
        return HistoryFault::Other;
    }
}

// None and Other give "", which tells the callers to use sqlite3_errmsg instead.
std::string faultWords(HistoryFault fault)
{
    switch (fault) {
    case HistoryFault::Full:
        return "the disk is full";
    case HistoryFault::ReadOnly:
        return "it cannot be written (read-only)";
    case HistoryFault::Busy:
        return "another program holds it";
    case HistoryFault::Corrupt:
        return "it is not an Aerovane history store (or it is damaged)";
    default:
        return "";
    }
}

// Sole owner of one prepared statement, which it finalizes on destruction and before preparing
// again; copying is deleted so that a statement is never finalized twice.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    int prepare(sqlite3* db, const char* sql)
    {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    sqlite3_stmt* get() const { return stmt_; }
    void clear()
    {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
    // Clearing the bindings as well means a parameter left unbound at the next use goes in as
    // NULL, and writeRows depends on this for its optional columns.
    void reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    void bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void bindDouble(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
    void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the bind.
    void bindText(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), int(s.size()), SQLITE_TRANSIENT); }
    void bindBlob(int i, const void* p, size_t n) { sqlite3_bind_blob(stmt_, i, p, int(n), SQLITE_TRANSIENT); }
    int step() { return sqlite3_step(stmt_); }
    int64_t col(int i) const { return sqlite3_column_int64(stmt_, i); }
    double colDouble(int i) const { return sqlite3_column_double(stmt_, i); }
    bool null(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
    std::string text(int i) const
    {
        const unsigned char* p = sqlite3_column_text(stmt_, i);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt_, i))) : std::string();
    }
    // Copies at most the size of `out`, and zeros whatever the blob does not cover: an 8-byte blob
    // read into an array of four uint32 fills the first two entries and leaves the last two at 0.
    // A NULL column gives all zeros.
    template <size_t N>
    void blob(int i, std::array<uint32_t, N>& out) const
    {
        out.fill(0);
        const void* p = sqlite3_column_blob(stmt_, i);
        const size_t n = std::min(size_t(sqlite3_column_bytes(stmt_, i)), sizeof out);
        if (p)
            std::memcpy(out.data(), p, n);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// SQLite integers are signed 64-bit, so a time above INT64_MAX, UINT64_MAX for instance, is bound
// as INT64_MAX rather than wrapping to a negative value.
uint64_t clampTime(uint64_t t) { return t > uint64_t(INT64_MAX) ? uint64_t(INT64_MAX) : t; }

class SqliteHistory : public HistoryBackend {
public:
    // Takes ownership of `db`, which comes already checked and set up by openSqliteHistory.
    SqliteHistory(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    // close_v2 waits for the prepared statements, which the members finalize after it.
    ~SqliteHistory() override { sqlite3_close_v2(db_); }

    std::string describe() const override { return path_; }

    // A code that maps to None, such as SQLITE_DONE or SQLITE_ROW, is still reported as Other, so
    // a failure never reads as success. Example message: "cannot write to the history store
    // <path>: the disk is full".
    HistoryStatus fail(int code, const char* what) const
    {
        HistoryStatus s;
        s.fault = faultOf(code);
        if (s.fault == HistoryFault::None)
            s.fault = HistoryFault::Other;
        std::string why = faultWords(s.fault);
        if (why.empty())
            why = sqlite3_errmsg(db_);
        s.message = std::string("cannot ") + what + " the history store " + path_ + ": " + why;
        return s;
    }

    // Prepares the six statements once. insertFlight_ being prepared stands for the whole set, so
    // when any of them fails insertFlight_ is cleared and the next write prepares all six again,
    // each prepare finalizing the old statement first. A store that is only read never prepares
    // them.
    int prepareWriters()
    {
        if (insertFlight_.get())
            return SQLITE_OK;
        int rc = insertFlight_.prepare(db_, "INSERT OR REPLACE INTO flights VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)");
        if (rc == SQLITE_OK)
            rc = insertPosition_.prepare(db_, "INSERT OR REPLACE INTO positions VALUES(?,?,?,?,?)");
        if (rc == SQLITE_OK)
            rc = readMinute_.prepare(db_, "SELECT messages, by_df, aircraft, positions, signal FROM minutes WHERE minute=?");
        if (rc == SQLITE_OK)
            rc = writeMinute_.prepare(db_, "INSERT OR REPLACE INTO minutes VALUES(?,?,?,?,?,?)");
        if (rc == SQLITE_OK)
            rc = readCell_.prepare(db_, "SELECT range FROM coverage WHERE minute=? AND sector=? AND band=?");
        if (rc == SQLITE_OK)
            rc = writeCell_.prepare(db_, "INSERT OR REPLACE INTO coverage VALUES(?,?,?,?,?,?)");
        if (rc != SQLITE_OK)
            insertFlight_.clear(); // prepared again at the next write
        return rc;
    }

    // An empty batch touches nothing. BEGIN IMMEDIATE takes the write lock before any row is
    // written, so waiting for another program happens under the busy timeout at the start and not
    // halfway through. Every failure rolls back, so a batch is stored whole or not at all.
    HistoryStatus write(const HistoryBatch& batch) override
    {
        if (batch.empty())
            return {};
        int rc = prepareWriters();
        if (rc != SQLITE_OK)
            return fail(rc, "write to");
        rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return fail(rc, "write to");
        rc = writeRows(batch);
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            // The status is built before ROLLBACK so that sqlite3_errmsg still describes the step
            // that failed.
            const HistoryStatus s = fail(rc, "write to");
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return s;
        }
        rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            const HistoryStatus s = fail(rc, "write to");
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return s;
        }
        return {};
    }

    // Writes the meta bound, then the flights, positions and minutes, and returns the first code
    // that is not SQLITE_DONE, which write then rolls back.
    int writeRows(const HistoryBatch& batch)
    {
        int rc = SQLITE_DONE;
        // The longest flight bounds how far before a range a flight seen in
        // it can have begun: the day's flights are then read by their start.
        uint64_t longest = 0;
        for (const FlightRow& f : batch.flights)
            longest = std::max(longest, f.lastSeenMs - std::min(f.lastSeenMs, f.firstSeenMs));
        if (longest > 0) {
            Statement s;
            // The upsert only ever raises the stored value: with 60000 stored, a batch whose
            // longest is 45000 leaves 60000 in place.
            rc = s.prepare(db_, "INSERT INTO meta VALUES('longest_flight_ms', ?1) "
                                "ON CONFLICT(key) DO UPDATE SET value = max(value, excluded.value)");
            if (rc != SQLITE_OK)
                return rc;
            s.bind(1, int64_t(clampTime(longest)));
            if ((rc = s.step()) != SQLITE_DONE)
                return rc;
        }
        for (const FlightRow& f : batch.flights) {
            Statement& s = insertFlight_;
            // The reset clears the old bindings, so a flight without a position, an altitude or a
            // distance (maxDistanceM below 0) stores NULL in those columns; flightFrom turns NULL
            // back into false flags and a distance of -1.
            s.reset();
            s.bind(1, f.address);
            s.bind(2, int64_t(clampTime(f.firstSeenMs)));
            s.bind(3, int64_t(clampTime(f.lastSeenMs)));
            s.bindText(4, f.callsigns);
            s.bindText(5, f.squawks);
            if (f.hasPosition) {
                s.bind(6, toMicro(f.firstLat));
                s.bind(7, toMicro(f.firstLon));
                s.bind(8, toMicro(f.lastLat));
                s.bind(9, toMicro(f.lastLon));
            }
            if (f.hasAltitude) {
                s.bind(10, f.minAltitudeFt);
                s.bind(11, f.maxAltitudeFt);
            }
            s.bind(12, int64_t(f.messages));
            if (f.maxDistanceM >= 0)
                s.bindDouble(13, f.maxDistanceM);
            if ((rc = s.step()) != SQLITE_DONE)
                return rc;
        }
        for (const PositionRow& p : batch.positions) {
            Statement& s = insertPosition_;
            s.reset();
            s.bind(1, p.address);
            s.bind(2, int64_t(clampTime(p.timeMs)));
            s.bind(3, toMicro(p.lat));
            s.bind(4, toMicro(p.lon));
            if (p.hasAltitude)
                s.bind(5, p.altitudeFt);
            if ((rc = s.step()) != SQLITE_DONE)
                return rc;
        }
        for (const MinuteStatsRow& m : batch.minutes)
            if ((rc = writeMinute(m)) != SQLITE_DONE)
                return rc;
        return SQLITE_DONE;
    }

    // A minute written again (a later part of it, or a second program's
    // counts) adds to what is there.
    int writeMinute(const MinuteStatsRow& in)
    {
        MinuteStatsRow m = in;
        Statement& r = readMinute_;
        r.reset();
        r.bind(1, int64_t(m.minuteMs));
        int rc = r.step();
        if (rc == SQLITE_ROW) {
            m.messages += uint64_t(r.col(0));
            std::array<uint32_t, kHistoryDownlinkFormats> df;
            r.blob(1, df);
            for (int i = 0; i < kHistoryDownlinkFormats; ++i)
                m.messagesByDf[i] += df[i];
            m.aircraft += uint32_t(r.col(2));
            m.positions += uint32_t(r.col(3));
            std::array<uint32_t, kHistorySignalBuckets> sig;
            r.blob(4, sig);
            for (int i = 0; i < kHistorySignalBuckets; ++i)
                m.signalLevels[i] += sig[i];
        } else if (rc != SQLITE_DONE) {
            return rc;
        }
        // The read statement is reset before the same minute's row is replaced, which ends its
        // read of the table.
        r.reset();
        Statement& w = writeMinute_;
        w.reset();
        w.bind(1, int64_t(m.minuteMs));
        w.bind(2, int64_t(m.messages));
        w.bindBlob(3, m.messagesByDf.data(), sizeof m.messagesByDf);
        w.bind(4, m.aircraft);
        w.bind(5, m.positions);
        w.bindBlob(6, m.signalLevels.data(), sizeof m.signalLevels);
        if ((rc = w.step()) != SQLITE_DONE)
            return rc;
        // Each cell keeps the farthest range seen: with 40000 m stored, an incoming 35000 m is
        // skipped, while 42000 m replaces the row along with its lat and lon.
        for (const CoverageCell& c : m.coverage) {
            Statement& rc2 = readCell_;
            rc2.reset();
            rc2.bind(1, int64_t(m.minuteMs));
            rc2.bind(2, c.sector);
            rc2.bind(3, c.band);
            rc = rc2.step();
            // Evaluated before the reset, which discards the row's column values.
            const bool nearer = rc == SQLITE_ROW && rc2.colDouble(0) >= c.rangeM;
            if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                return rc;
            rc2.reset();
            if (nearer)
                continue;
            Statement& cw = writeCell_;
            cw.reset();
            cw.bind(1, int64_t(m.minuteMs));
            cw.bind(2, c.sector);
            cw.bind(3, c.band);
            cw.bindDouble(4, c.rangeM);
            cw.bind(5, toMicro(c.lat));
            cw.bind(6, toMicro(c.lon));
            if ((rc = cw.step()) != SQLITE_DONE)
                return rc;
        }
        return SQLITE_DONE;
    }

    // Runs a query, calling `row` for each result; the status on failure.
    template <class Bind, class Row>
    bool query(const char* sql, Bind&& bind, Row&& row, HistoryStatus* status)
    {
        Statement s;
        int rc = s.prepare(db_, sql);
        if (rc == SQLITE_OK) {
            bind(s);
            while ((rc = s.step()) == SQLITE_ROW)
                row(s);
        }
        if (rc != SQLITE_DONE && rc != SQLITE_OK) {
            if (status)
                *status = fail(rc, "read");
            return false;
        }
        if (status)
            *status = {};
        return true;
    }

    // Column numbers follow the table's declared order because flights() selects *. A NULL
    // first_lat stands for no position at all, and a NULL min_alt for no altitude.
    static FlightRow flightFrom(const Statement& s)
    {
        FlightRow f;
        f.address = uint32_t(s.col(0));
        f.firstSeenMs = uint64_t(s.col(1));
        f.lastSeenMs = uint64_t(s.col(2));
        f.callsigns = s.text(3);
        f.squawks = s.text(4);
        f.hasPosition = !s.null(5);
        if (f.hasPosition) {
            f.firstLat = fromMicro(s.col(5));
            f.firstLon = fromMicro(s.col(6));
            f.lastLat = fromMicro(s.col(7));
            f.lastLon = fromMicro(s.col(8));
        }
        f.hasAltitude = !s.null(9);
        if (f.hasAltitude) {
            f.minAltitudeFt = int32_t(s.col(9));
            f.maxAltitudeFt = int32_t(s.col(10));
        }
        f.messages = uint64_t(s.col(11));
        f.maxDistanceM = s.null(12) ? -1 : s.colDouble(12);
        return f;
    }

    // Bounds first_seen from below so that the index on first_seen limits the scan. With since at
    // 36000000 and longest at 7200000, earliest is 28800000, and every flight overlapping [since,
    // until] has first_seen in [earliest, until] and last_seen at or after since. Without a meta
    // row, because nothing has been written yet, or when longest exceeds since, earliest is 0.
    std::vector<FlightRow> flights(const FlightQuery& q, HistoryStatus* status) override
    {
        // A flight seen in the range began at most the longest flight before it.
        uint64_t longest = kHistoryForever;
        query("SELECT value FROM meta WHERE key = 'longest_flight_ms'", [](Statement&) {},
              [&](const Statement& s) { longest = uint64_t(s.col(0)); }, nullptr);
        const uint64_t earliest = longest == kHistoryForever || longest > q.sinceMs ? 0 : q.sinceMs - longest;
        // The parameters are numbered, so clauses can be added or left out while each value keeps
        // its own number.
        std::string sql = "SELECT * FROM flights WHERE first_seen BETWEEN ?6 AND ?2 AND last_seen >= ?1";
        if (q.byAddress)
            sql += " AND address = ?3";
        if (!q.callsign.empty())
            sql += " AND instr(' ' || callsigns || ' ', ' ' || ?4 || ' ') > 0";
        sql += " ORDER BY first_seen, address";
        // A limit of 0 means no limit.
        if (q.limit)
            sql += " LIMIT ?5";
        std::vector<FlightRow> out;
        query(sql.c_str(),
              [&](Statement& s) {
                  s.bind(1, int64_t(clampTime(q.sinceMs)));
                  s.bind(2, int64_t(clampTime(q.untilMs)));
                  s.bind(6, int64_t(earliest));
                  if (q.byAddress)
                      s.bind(3, q.address);
                  if (!q.callsign.empty())
                      s.bindText(4, q.callsign);
                  if (q.limit)
                      s.bind(5, int64_t(q.limit));
              },
              [&](const Statement& s) { out.push_back(flightFrom(s)); }, status);
        return out;
    }

    // A NULL alt gives hasAltitude false and an altitude of 0.
    static PositionRow positionFrom(const Statement& s)
    {
        PositionRow p;
        p.address = uint32_t(s.col(0));
        p.timeMs = uint64_t(s.col(1));
        p.lat = fromMicro(s.col(2));
        p.lon = fromMicro(s.col(3));
        p.hasAltitude = !s.null(4);
        p.altitudeFt = p.hasAltitude ? int32_t(s.col(4)) : 0;
        return p;
    }

    // Positions in [since, until], with `address` bound as ?3 when the SQL names one.
    std::vector<PositionRow> positionsWhere(const char* sql, const uint32_t* address, uint64_t sinceMs, uint64_t untilMs,
                                            HistoryStatus* status)
    {
        std::vector<PositionRow> out;
        query(sql,
              [&](Statement& s) {
                  s.bind(1, int64_t(clampTime(sinceMs)));
                  s.bind(2, int64_t(clampTime(untilMs)));
                  if (address)
                      s.bind(3, *address);
              },
              [&](const Statement& s) { out.push_back(positionFrom(s)); }, status);
        return out;
    }

    // Ordered by time, in the order of the (address, time) primary key.
    std::vector<PositionRow> track(uint32_t address, uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status) override
    {
        return positionsWhere("SELECT address, time, lat, lon, alt FROM positions WHERE address = ?3 AND time BETWEEN ?1 AND ?2 "
                              "ORDER BY time",
                              &address, sinceMs, untilMs, status);
    }

    std::vector<PositionRow> positions(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status) override
    {
        return positionsWhere("SELECT address, time, lat, lon, alt FROM positions WHERE time BETWEEN ?1 AND ?2 "
                              "ORDER BY time, address",
                              nullptr, sinceMs, untilMs, status);
    }

    // Reads the minutes, then merges in the coverage rows. Both queries are ordered by minute, so
    // `at` only moves forward through `out`. A coverage row whose minute has no minutes row is
    // dropped. If the first query fails the result is empty; if the second fails the minutes are
    // still returned, with status set to the failure.
    std::vector<MinuteStatsRow> stats(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status) override
    {
        std::vector<MinuteStatsRow> out;
        const auto bindRange = [&](Statement& s) {
            s.bind(1, int64_t(clampTime(sinceMs)));
            s.bind(2, int64_t(clampTime(untilMs)));
        };
        if (!query("SELECT minute, messages, by_df, aircraft, positions, signal FROM minutes WHERE minute BETWEEN ?1 AND ?2 ORDER BY minute",
                   bindRange,
                   [&](const Statement& s) {
                       MinuteStatsRow m;
                       m.minuteMs = uint64_t(s.col(0));
                       m.messages = uint64_t(s.col(1));
                       s.blob(2, m.messagesByDf);
                       m.aircraft = uint32_t(s.col(3));
                       m.positions = uint32_t(s.col(4));
                       s.blob(5, m.signalLevels);
                       out.push_back(std::move(m));
                   },
                   status))
            return {};
        size_t at = 0;
        query("SELECT minute, sector, band, range, lat, lon FROM coverage WHERE minute BETWEEN ?1 AND ?2 ORDER BY minute",
              bindRange,
              [&](const Statement& s) {
                  const uint64_t minute = uint64_t(s.col(0));
                  while (at < out.size() && out[at].minuteMs < minute)
                      ++at;
                  if (at < out.size() && out[at].minuteMs == minute)
                      out[at].coverage.push_back(cellFrom(s, 1));
              },
              status);
        return out;
    }

    // `first` is the column holding sector: stats passes 1 because minute comes before it,
    // coverage passes 0.
    static CoverageCell cellFrom(const Statement& s, int first)
    {
        CoverageCell c;
        c.sector = int32_t(s.col(first));
        c.band = int32_t(s.col(first + 1));
        c.rangeM = s.colDouble(first + 2);
        c.lat = fromMicro(s.col(first + 3));
        c.lon = fromMicro(s.col(first + 4));
        return c;
    }

    // Gives, for each sector and band, the farthest cell recorded in any minute of the range.
    std::vector<CoverageCell> coverage(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status) override
    {
        std::vector<CoverageCell> out;
        // SQLite takes the other columns of a max() group from its largest row.
        query("SELECT sector, band, max(range), lat, lon FROM coverage WHERE minute BETWEEN ?1 AND ?2 "
              "GROUP BY sector, band ORDER BY sector, band",
              [&](Statement& s) {
                  s.bind(1, int64_t(clampTime(sinceMs)));
                  s.bind(2, int64_t(clampTime(untilMs)));
              },
              [&](const Statement& s) { out.push_back(cellFrom(s, 0)); }, status);
        return out;
    }

    // Four deletes share one budget of maxRows. With a budget of 2000, positions may take 1500 and
    // coverage is then asked for at most 500; if it removes all 500, the minutes and flights steps
    // wait for a later call and `more` is set. Each DELETE stands alone with no surrounding
    // transaction. A flight is removed only once both its first and last times are before the cut.
    PruneResult prune(uint64_t beforeMs, size_t maxRows, HistoryStatus* status) override
    {
        PruneResult result;
        if (status)
            *status = {};
        const int64_t cut = int64_t(clampTime(beforeMs));
        const char* const steps[] = {
            "DELETE FROM positions WHERE (address, time) IN "
            "(SELECT address, time FROM positions WHERE time < ?1 ORDER BY time LIMIT ?2)",
            "DELETE FROM coverage WHERE (minute, sector, band) IN "
            "(SELECT minute, sector, band FROM coverage WHERE minute < ?1 ORDER BY minute LIMIT ?2)",
            "DELETE FROM minutes WHERE minute IN (SELECT minute FROM minutes WHERE minute < ?1 ORDER BY minute LIMIT ?2)",
            "DELETE FROM flights WHERE (address, first_seen) IN "
            "(SELECT address, first_seen FROM flights WHERE first_seen < ?1 AND last_seen < ?1 ORDER BY first_seen LIMIT ?2)",
        };
        for (const char* sql : steps) {
            if (result.removed >= maxRows) {
                result.more = true;
                break;
            }
            Statement s;
            int rc = s.prepare(db_, sql);
            if (rc == SQLITE_OK) {
                s.bind(1, cut);
                s.bind(2, int64_t(maxRows - result.removed));
                rc = s.step();
            }
            if (rc != SQLITE_DONE) {
                if (status)
                    *status = fail(rc, "prune");
                return result;
            }
            result.removed += size_t(sqlite3_changes(db_));
        }
        // Removing exactly maxRows also sets `more`, even when nothing older is left; the
        // following call then simply removes 0.
        if (result.removed >= maxRows)
            result.more = true;
        return result;
    }

private:
    std::string path_;
    sqlite3* db_;
    Statement insertFlight_, insertPosition_, readMinute_, writeMinute_, readCell_, writeCell_;
};

} // namespace

// `status` may be null, in which case a local one absorbs the result. On any failure the result is
// nullptr with fault and message set, and the connection, if one was opened, is closed.
std::unique_ptr<HistoryBackend> openSqliteHistory(const std::string& path, HistoryStatus* status, bool readOnly)
{
    HistoryStatus local;
    HistoryStatus& st = status ? *status : local;
    st = {};
    const auto failWith = [&](HistoryFault fault, const std::string& why) {
        st.fault = fault;
        st.message = "cannot open the history store " + path + ": " + why;
        return nullptr;
    };
    if (readOnly) {
        std::error_code ec;
        // A missing file is reported in plain words here before SQLite tries to open it, since a
        // read-only open never creates one.
        if (!std::filesystem::exists(path, ec))
            return failWith(HistoryFault::Other, "no such file (nothing has been recorded there yet)");
    } else {
        // A writable store gets its folder created first; a bare file name has an empty parent and
        // skips this.
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
            std::filesystem::create_directories(folder, ec);
            if (ec)
                return failWith(HistoryFault::ReadOnly, "cannot make its folder: " + ec.message());
        }
    }
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // NOMUTEX leaves the connection without SQLite's own mutex, so one backend must not be used
    // from two threads at the same time.
    int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const HistoryFault fault = faultOf(rc);
        std::string why = faultWords(fault);
        if (why.empty())
            why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return failWith(fault == HistoryFault::None ? HistoryFault::Other : fault, why);
    }
    // Two programs on one file both work: the second waits its turn to write.
    sqlite3_busy_timeout(db, 5000);
    const auto close = [&](int code) {
        HistoryFault fault = faultOf(code);
        if (fault == HistoryFault::None)
            fault = HistoryFault::Other;
        std::string why = faultWords(fault);
        if (why.empty())
            why = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        return failWith(fault, why);
    };
    // Reading the header tells a database from any other file.
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr);
    int appId = 0;
    // A file that is new or empty reads 0 here.
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        appId = sqlite3_column_int(s, 0);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK)
        return close(rc);
    int tables = 0;
    // Counts the schema entries; 0 means an empty database that may still be claimed as a store.
    rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &s, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        tables = sqlite3_column_int(s, 0);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_OK)
        return close(rc);
    // A database that already holds tables but carries another application id is refused, so no
    // foreign file is ever written into.
    if (appId != kApplicationId && tables > 0)
        return close(SQLITE_NOTADB);
    if (!readOnly) {
        // NORMAL in WAL mode: a commit is durable once the log is synced at a
        // checkpoint, a killed program loses nothing it committed.
        rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            // Every statement in the schema uses IF NOT EXISTS, so opening an existing store again
            // keeps its rows and only stamps the id and the version, all within one transaction.
            const std::string setup = std::string("BEGIN IMMEDIATE;") + kSchema + "PRAGMA application_id=" +
                                      std::to_string(kApplicationId) + "; PRAGMA user_version=" +
                                      std::to_string(kSchemaVersion) + "; COMMIT;";
            rc = sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK)
            return close(rc);
    } else if (appId != kApplicationId) {
        return close(SQLITE_NOTADB);
    }
    return std::make_unique<SqliteHistory>(path, db);
}
