#include "history/clickhouse_backend.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// ---------------------------------------------------------------------------
// Addresses and the schema

bool isClickHouseUrl(const std::string& where) { return where.rfind("clickhouse://", 0) == 0; }

bool parseClickHouseUrl(const std::string& url, ClickHouseOptions* options, std::string* problem)
{
    const std::string scheme = "clickhouse://";
    if (!isClickHouseUrl(url)) {
        *problem = "'" + url + "' is not clickhouse://HOST:PORT/DATABASE";
        return false;
    }
    std::string rest = url.substr(scheme.size());
    std::string database = "aerovane";
    // The first slash separates host and port from the database, so a trailing slash with nothing
    // after it keeps the default database.
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        database = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        if (database.empty())
            database = "aerovane";
    }
    // The database name is pasted unquoted into every statement built here, so only letters,
    // digits and '_' get through.
    for (char c : database)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            *problem = "'" + url + "': the database name may hold letters, digits and '_' only";
            return false;
        }
    std::string host = rest;
    unsigned long port = 8123;
    // rfind takes the last colon. For a bracketed host it counts as a port only when it lies after
    // ']', so "[::1]" keeps port 8123 while "[::1]:9000" takes 9000.
    const size_t colon = rest.rfind(':');
    const bool bracketed = !rest.empty() && rest.front() == '[';
    if (colon != std::string::npos && (!bracketed || colon > rest.find(']'))) {
        host = rest.substr(0, colon);
        const std::string digits = rest.substr(colon + 1);
        port = 0;
        for (char c : digits) {
            // The bound is checked before each digit is appended, so the accumulator never grows
            // past seven digits. "123456" ends at 123456 and is rejected below, and any non-digit
            // zeroes the port so that it is rejected too.
            if (c < '0' || c > '9' || port > 65535) {
                port = 0;
                break;
            }
            port = port * 10 + unsigned(c - '0');
        }
        if (digits.empty() || port == 0 || port > 65535) {
            *problem = "'" + url + "': the port must be a number from 1 to 65535";
            return false;
        }
    }
    // Brackets are stripped only when the host both starts with '[' and ends with ']'.
    if (bracketed && host.size() >= 2 && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty()) {
        *problem = "'" + url + "' names no host";
        return false;
    }
    options->host = host;
    options->port = uint16_t(port);
    options->database = database;
    return true;
}

// Returns the statements in the order they must run: the database first, then the four tables.
// Each statement is IF NOT EXISTS, so running the list again against a store that already has them
// changes nothing.
std::vector<std::string> clickHouseSchema(const std::string& db)
{
    // Each table is ordered by what its queries look for first (an address,
    // then time; or time alone) and partitioned by day, so that a track is a
    // few neighbouring granules and pruning drops whole days.
    const std::string day = [](const char* column) {
        // The day column is written once with 'X' in place of the column. dayOf swaps the first
        // 'X' for a name, so dayOf("time_ms") yields "day Date DEFAULT
        // toDate(toDateTime(intDiv(time_ms, 1000)))", turning milliseconds into seconds and then
        // into a date. The fixed text holds no other 'X'.
        return std::string("day Date DEFAULT toDate(toDateTime(intDiv(") + column + ", 1000)))";
    }("X");
    auto dayOf = [&](const char* column) {
        std::string d = day;
        d.replace(d.find('X'), 1, column);
        return d;
    };
    return {
        "CREATE DATABASE IF NOT EXISTS " + db,
        // A flight is written again as it grows: the row with the latest
        // last_seen_ms of its key stands.
        "CREATE TABLE IF NOT EXISTS " + db +
            ".flights (address UInt32, first_seen_ms UInt64, last_seen_ms UInt64, callsigns String, "
            "squawks String, has_position UInt8, first_lat_e6 Int32, first_lon_e6 Int32, "
            "last_lat_e6 Int32, last_lon_e6 Int32, has_altitude UInt8, min_altitude_ft Int32, max_altitude_ft Int32, messages UInt64, "
            "max_distance_m Float64, " +
            dayOf("first_seen_ms") +
            ") ENGINE = ReplacingMergeTree(last_seen_ms) PARTITION BY day ORDER BY (address, first_seen_ms)",
        "CREATE TABLE IF NOT EXISTS " + db +
            ".positions (address UInt32, time_ms UInt64, lat_e6 Int32, lon_e6 Int32, has_altitude UInt8, "
            "altitude_ft Int32, " +
            dayOf("time_ms") + ") ENGINE = MergeTree PARTITION BY day ORDER BY (address, time_ms)",
        "CREATE TABLE IF NOT EXISTS " + db +
            ".minutes (minute_ms UInt64, messages UInt64, messages_by_df Array(UInt32), aircraft UInt32, "
            "positions UInt32, signal_levels Array(UInt32), " +
            dayOf("minute_ms") + ") ENGINE = MergeTree PARTITION BY day ORDER BY minute_ms",
        "CREATE TABLE IF NOT EXISTS " + db +
            ".coverage (minute_ms UInt64, sector Int32, band Int32, range_m Float64, lat_e6 Int32, lon_e6 Int32, " +
            dayOf("minute_ms") + ") ENGINE = MergeTree PARTITION BY day ORDER BY (minute_ms, sector, band)",
    };
}

namespace {

// sendSome picks a statement by the same index it uses for queues_, so the order here must stay
// Flights, Positions, Minutes, Coverage. Each column list must match the byte order of the encoder
// for that table.
const char* const kInserts[] = {
    "INSERT INTO %.flights (address, first_seen_ms, last_seen_ms, callsigns, squawks, has_position, first_lat_e6, "
    "first_lon_e6, last_lat_e6, last_lon_e6, has_altitude, min_altitude_ft, max_altitude_ft, messages, max_distance_m) "
    "FORMAT RowBinary",
    "INSERT INTO %.positions (address, time_ms, lat_e6, lon_e6, has_altitude, altitude_ft) FORMAT RowBinary",
    "INSERT INTO %.minutes (minute_ms, messages, messages_by_df, aircraft, positions, signal_levels) "
    "FORMAT RowBinary",
    "INSERT INTO %.coverage (minute_ms, sector, band, range_m, lat_e6, lon_e6) FORMAT RowBinary",
};

// Replaces the first '%' with the database name; each statement in kInserts holds exactly one.
std::string withDatabase(const char* text, const std::string& db)
{
    std::string s = text;
    s.replace(s.find('%'), 1, db);
    return s;
}

// RowBinary: numbers little-endian as in memory here, strings and arrays
// after a LEB128 length.
template <class T>
void put(std::string& out, T value)
{
    static_assert(std::is_arithmetic_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// LEB128 writes seven bits per byte, low bits first, with the top bit marking that more bytes
// follow. For example, 300 becomes 0xAC 0x02. Because of the do-while, 0 still writes a single
// 0x00 byte.
void putLength(std::string& out, uint64_t n)
{
    do {
        uint8_t b = n & 0x7F;
        n >>= 7;
        if (n)
            b |= 0x80;
        out += char(b);
    } while (n);
}

// Degrees as whole millionths (about 0.1 m): the same rounding as the
// embedded store, and half the bytes of a double before compression.
void putMicro(std::string& out, double degrees) { put<int32_t>(out, int32_t(std::llround(degrees * 1e6))); }

void putString(std::string& out, const std::string& s)
{
    putLength(out, s.size());
    out += s;
}

template <class A>
void putArray(std::string& out, const A& values)
{
    // Each element goes out as a UInt32, to match the Array(UInt32) columns of the minutes table.
    putLength(out, values.size());
    for (uint32_t v : values)
        put<uint32_t>(out, v);
}

// A cursor over a RowBinary answer. ok turns false at the first read that runs past the end and is
// never set back to true. Callers therefore check it once after a whole row, and more() ends their
// loops.
struct RowReader {
    const char* p;
    const char* end;
    bool ok = true;

    bool more() const { return ok && p < end; }
    template <class T>
    T get()
    {
        T value{};
        // The size check comes before memcpy, so a truncated body is never read past its end; the
        // value stays zero-initialised.
        if (size_t(end - p) < sizeof(T)) {
            ok = false;
            return value;
        }
        std::memcpy(&value, p, sizeof(T));
        p += sizeof(T);
        return value;
    }
    uint64_t length()
    {
        uint64_t n = 0;
        // A 64-bit length needs at most ten bytes (shifts 0 to 63). If a continuation bit is still
        // set after that, the read fails instead of shifting further.
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) {
                ok = false;
                return 0;
            }
            const uint8_t b = uint8_t(*p++);
            n |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return n;
        }
        ok = false;
        return 0;
    }
    std::string string()
    {
        const uint64_t n = length();
        // The claimed length is compared with the bytes left before the string is built, so a
        // corrupt, huge length fails instead of allocating.
        if (!ok || uint64_t(end - p) < n) {
            ok = false;
            return {};
        }
        std::string s(p, size_t(n));
        p += n;
        return s;
    }
    // sumForEach over UInt32 gives UInt64.
    template <size_t N>
    void array64(std::array<uint32_t, N>& out)
    {
        // Elements past N are still read and thrown away, so the cursor stays on the next column.
        // If fewer than N arrive, the remaining entries of out keep their earlier values.
        const uint64_t n = length();
        for (uint64_t i = 0; ok && i < n; ++i) {
            const uint64_t v = get<uint64_t>();
            if (i < N)
                out[i] = uint32_t(v);
        }
    }
    double micro() { return double(get<int32_t>()) / 1e6; }
    template <size_t N>
    void array(std::array<uint32_t, N>& out)
    {
        const uint64_t n = length();
        for (uint64_t i = 0; ok && i < n; ++i) {
            const uint32_t v = get<uint32_t>();
            if (i < N)
                out[i] = v;
        }
    }
};

// The field order must match kInserts[0], the SELECT list in ClickHouseBackend::flights, and
// readFlight below, since RowBinary carries no column names.
std::string flightRow(const FlightRow& f)
{
    std::string r;
    put<uint32_t>(r, f.address);
    put<uint64_t>(r, f.firstSeenMs);
    put<uint64_t>(r, f.lastSeenMs);
    putString(r, f.callsigns);
    putString(r, f.squawks);
    put<uint8_t>(r, f.hasPosition);
    // putMicro rounds to the nearest millionth of a degree. For example, -0.4619 is stored as
    // -461900, and micro() divides by 1e6 on the way back.
    putMicro(r, f.firstLat);
    putMicro(r, f.firstLon);
    putMicro(r, f.lastLat);
    putMicro(r, f.lastLon);
    put<uint8_t>(r, f.hasAltitude);
    put<int32_t>(r, f.minAltitudeFt);
    put<int32_t>(r, f.maxAltitudeFt);
    put<uint64_t>(r, f.messages);
    put<double>(r, f.maxDistanceM);
    return r;
}

FlightRow readFlight(RowReader& in)
{
    FlightRow f;
    f.address = in.get<uint32_t>();
    f.firstSeenMs = in.get<uint64_t>();
    f.lastSeenMs = in.get<uint64_t>();
    f.callsigns = in.string();
    f.squawks = in.string();
    f.hasPosition = in.get<uint8_t>() != 0;
    f.firstLat = in.micro();
    f.firstLon = in.micro();
    f.lastLat = in.micro();
    f.lastLon = in.micro();
    f.hasAltitude = in.get<uint8_t>() != 0;
    f.minAltitudeFt = in.get<int32_t>();
    f.maxAltitudeFt = in.get<int32_t>();
    f.messages = in.get<uint64_t>();
    f.maxDistanceM = in.get<double>();
    return f;
}

// The field order matches the positions insert and kPositionColumns, which readPosition reads in
// turn.
std::string positionRow(const PositionRow& p)
{
    std::string r;
    put<uint32_t>(r, p.address);
    put<uint64_t>(r, p.timeMs);
    putMicro(r, p.lat);
    putMicro(r, p.lon);
    put<uint8_t>(r, p.hasAltitude);
    put<int32_t>(r, p.altitudeFt);
    return r;
}

PositionRow readPosition(RowReader& in)
{
    PositionRow p;
    p.address = in.get<uint32_t>();
    p.timeMs = in.get<uint64_t>();
    p.lat = in.micro();
    p.lon = in.micro();
    p.hasAltitude = in.get<uint8_t>() != 0;
    p.altitudeFt = in.get<int32_t>();
    return p;
}

// Unreserved characters pass through, and every other byte becomes %XX in upper-case hex, so a
// space becomes "%20" and '(' becomes "%28". This lets a whole INSERT statement ride in the query
// string.
std::string urlEncode(const std::string& s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Puts a backslash before each quote and backslash, so O'Neil becomes 'O\'Neil' and the value
// cannot close the SQL string early.
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Server error bodies can span many lines. Only the first is kept, with trailing carriage returns
// and spaces removed, so it fits in a one-line report.
std::string firstLine(std::string text)
{
    const size_t end = text.find('\n');
    if (end != std::string::npos)
        text.resize(end);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Answers

std::vector<FlightRow> clickHouseFlightRows(const std::string& body)
{
    // Decodes rows until the bytes run out. A row cut short at the end fails ok, is not kept, and
    // ends the loop.
    std::vector<FlightRow> out;
    RowReader in{body.data(), body.data() + body.size()};
    while (in.more()) {
        FlightRow f = readFlight(in);
        if (in.ok)
            out.push_back(std::move(f));
    }
    return out;
}

std::vector<PositionRow> clickHousePositionRows(const std::string& body)
{
    std::vector<PositionRow> out;
    RowReader in{body.data(), body.data() + body.size()};
    while (in.more()) {
        PositionRow p = readPosition(in);
        if (in.ok)
            out.push_back(p);
    }
    return out;
}

// The minutes answer holds sums, so counts come as UInt64 and arrays go through array64. Both
// answers are sorted by minute_ms, so a single forward index `at` joins them in one pass. Example:
// minutes 1000 and 2000 with cells at 1000, 1000, 1500 and 2000 put two cells on 1000. The 1500
// cell moves `at` to 2000, finds no match and is dropped, and the last cell goes to 2000.
std::vector<MinuteStatsRow> clickHouseMinuteRows(const std::string& minutes, const std::string& cells)
{
    std::vector<MinuteStatsRow> out;
    RowReader in{minutes.data(), minutes.data() + minutes.size()};
    while (in.more()) {
        MinuteStatsRow m;
        m.minuteMs = in.get<uint64_t>();
        m.messages = in.get<uint64_t>();
        in.array64(m.messagesByDf);
        m.aircraft = uint32_t(in.get<uint64_t>());
        m.positions = uint32_t(in.get<uint64_t>());
        in.array64(m.signalLevels);
        if (in.ok)
            out.push_back(std::move(m));
    }
    RowReader c{cells.data(), cells.data() + cells.size()};
    size_t at = 0;
    while (c.more()) {
        const uint64_t minute = c.get<uint64_t>();
        CoverageCell cell;
        cell.sector = c.get<int32_t>();
        cell.band = c.get<int32_t>();
        cell.rangeM = c.get<double>();
        cell.lat = c.micro();
        cell.lon = c.micro();
        // A cell cut short stops reading the cells; the minute rows already decoded are still
        // returned.
        if (!c.ok)
            break;
        while (at < out.size() && out[at].minuteMs < minute)
            ++at;
        if (at < out.size() && out[at].minuteMs == minute)
            out[at].coverage.push_back(cell);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The HTTP link

std::string ClickHouseAnswer::problem() const
{
    // When the server was not reached, body holds the transport message that post put there, if
    // any. An empty string means status 200.
    if (!reached)
        return body.empty() ? std::string("the server did not answer") : body;
    if (status == 200)
        return {};
    return "HTTP " + std::to_string(status) + ": " + firstLine(body);
}

struct ClickHouseClient::Impl {
    // One httplib client per ClickHouseClient, with keep-alive, so successive queries can reuse
    // one connection.
    explicit Impl(const ClickHouseOptions& o) : options(o), http(o.host, o.port)
    {
        // The timeout is split into whole seconds and the remaining microseconds, as httplib takes
        // them. For example, 2500 ms becomes 2 s and 500000 µs.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(o.timeout).count();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(o.timeout).count() % 1000000;
        http.set_connection_timeout(time_t(seconds), time_t(micros));
        http.set_read_timeout(time_t(seconds), time_t(micros));
        http.set_write_timeout(time_t(seconds), time_t(micros));
        http.set_keep_alive(true);
        // The request's head and body go out in two writes: without this the
        // body waits for the server's delayed acknowledgement (40 ms a query).
        http.set_tcp_nodelay(true);
    }
    // A transport failure leaves reached false and status at its default; only the body is filled,
    // with the error text.
    ClickHouseAnswer post(const std::string& path, const std::string& body)
    {
        ClickHouseAnswer answer;
        auto result = http.Post(path, body, "application/octet-stream");
        if (!result) {
            answer.body = "cannot reach " + url() + ": " + httplib::to_string(result.error());
            return answer;
        }
        answer.reached = true;
        answer.status = result->status;
        answer.body = std::move(result->body);
        return answer;
    }
    std::string url() const
    {
        // A host holding ':' is an IPv6 address and gets its brackets back, so the text parses
        // again with parseClickHouseUrl.
        const std::string h = options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
        return "clickhouse://" + h + ":" + std::to_string(options.port) + "/" + options.database;
    }

    ClickHouseOptions options;
    httplib::Client http;
};

ClickHouseClient::ClickHouseClient(const ClickHouseOptions& options) : impl_(std::make_unique<Impl>(options)) {}

ClickHouseClient::~ClickHouseClient() = default;

// The SQL travels as the POST body to "/", and the answer body holds the result rows.
ClickHouseAnswer ClickHouseClient::query(const std::string& sql) { return impl_->post("/", sql); }

// The INSERT statement goes in the query string because the body is already taken by the binary
// rows.
ClickHouseAnswer ClickHouseClient::insert(const std::string& insertSql, const std::string& rows)
{
    return impl_->post("/?query=" + urlEncode(insertSql), rows);
}

std::string ClickHouseClient::url() const { return impl_->url(); }

// ---------------------------------------------------------------------------
// The writer

ClickHouseWriter::ClickHouseWriter(ClickHouseOptions options)
    : options_(std::move(options)), client_(options_)
{
    // A batch must fit in the queue, or nothing could ever be sent.
    options_.queueRows = std::max(options_.queueRows, options_.batchRows);
}

// Stops the thread with stop's default grace, so rows still queued get that long to be sent.
ClickHouseWriter::~ClickHouseWriter() { stop(); }

std::string ClickHouseWriter::url() const { return client_.url(); }

// A second call while the thread runs does nothing. After stop has joined the thread, start may
// run it again, because stopping_ is cleared here.
void ClickHouseWriter::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable())
        return;
    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

// Rows taken out by sendSome but not yet confirmed count as queued. This keeps flush, the batch
// threshold and dropOver from treating the writer as empty mid-send. The caller must hold mutex_.
size_t ClickHouseWriter::queuedLocked() const
{
    size_t n = inFlight_;
    for (const Queue& q : queues_)
        n += q.rows.size();
    return n;
}

// Rows are encoded on the caller's thread, under the lock. firstWaiting_ is set only when nothing
// was queued, so batchInterval counts from the oldest waiting row. Each minute gives one minutes
// row plus one coverage row per cell, stamped with the minute's time.
void ClickHouseWriter::add(const HistoryBatch& batch)
{
    if (batch.empty())
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (queuedLocked() == 0)
        firstWaiting_ = std::chrono::steady_clock::now();
    for (const FlightRow& f : batch.flights)
        queues_[Flights].rows.push_back(flightRow(f));
    for (const PositionRow& p : batch.positions)
        queues_[Positions].rows.push_back(positionRow(p));
    for (const MinuteStatsRow& m : batch.minutes) {
        std::string r;
        put<uint64_t>(r, m.minuteMs);
        put<uint64_t>(r, m.messages);
        putArray(r, m.messagesByDf);
        // Written as UInt32 to match the table; queries read them back as UInt64 sums.
        put<uint32_t>(r, m.aircraft);
        put<uint32_t>(r, m.positions);
        putArray(r, m.signalLevels);
        queues_[Minutes].rows.push_back(std::move(r));
        for (const CoverageCell& c : m.coverage) {
            std::string cr;
            put<uint64_t>(cr, m.minuteMs);
            put<int32_t>(cr, c.sector);
            put<int32_t>(cr, c.band);
            put<double>(cr, c.rangeM);
            putMicro(cr, c.lat);
            putMicro(cr, c.lon);
            queues_[Coverage].rows.push_back(std::move(cr));
        }
    }
    // The queue bound is enforced before the wake-up. The thread is woken early only for a full
    // batch; otherwise it waits out batchInterval.
    dropOver(lock);
    if (queuedLocked() >= options_.batchRows)
        wake_.notify_all();
}

// Drops whole rows until the count is back at queueRows, emptying one table before starting the
// next in the order below. Example: with queueRows 1000, 1030 queued and 20 positions waiting, all
// 20 positions go, then the 10 oldest coverage rows.
void ClickHouseWriter::dropOver(std::unique_lock<std::mutex>&)
{
    // The oldest positions go first: they are the bulk, and a flight or a
    // minute row stands for many of them.
    const Table order[] = {Positions, Coverage, Minutes, Flights};
    size_t queued = queuedLocked();
    for (Table t : order) {
        std::deque<std::string>& rows = queues_[t].rows;
        while (queued > options_.queueRows && !rows.empty()) {
            rows.pop_front();
            --queued;
            ++counts_.lost;
            ++lostThisOutage_;
        }
    }
}

// Callers release mutex_ around this, so the callback can call back into the writer, for example
// counts(), without deadlocking on the non-recursive mutex.
void ClickHouseWriter::report(const std::string& text)
{
    if (options_.onReport)
        options_.onReport(text);
}

// Every failure is counted, but the report goes out only when the writer moves into an outage.
// lostThisOutage_ restarts there, so the recovery message counts only this outage.
void ClickHouseWriter::failed(std::unique_lock<std::mutex>& lock, const ClickHouseAnswer& answer)
{
    ++counts_.failures;
    counts_.reachable = false;
    if (outage_)
        return;
    // Said once for each time the server goes away.
    outage_ = true;
    lostThisOutage_ = 0;
    const std::string why = answer.problem();
    lock.unlock();
    report("history: " + url() + ": " + why + "; keeping up to " + std::to_string(options_.queueRows) +
           " rows and trying again");
    lock.lock();
}

// Reports only the move out of an outage, naming how many rows were dropped while it lasted.
void ClickHouseWriter::succeeded(std::unique_lock<std::mutex>& lock)
{
    counts_.reachable = true;
    if (!outage_)
        return;
    outage_ = false;
    const uint64_t lost = lostThisOutage_;
    lostThisOutage_ = 0;
    lock.unlock();
    report("history: " + url() + " takes rows again; " +
           (lost ? std::to_string(lost) + " rows could not be kept while it was away (at most " +
                       std::to_string(options_.queueRows) + " wait) and are lost"
                 : std::string("nothing was lost")));
    lock.lock();
}

// The statements are network calls, so they run without the lock, stopping at the first one that
// fails. schemaMade_ is set only after all of them succeed, so the next due send tries the whole
// list again.
bool ClickHouseWriter::ensureSchema(std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    ClickHouseAnswer answer;
    for (const std::string& statement : clickHouseSchema(options_.database)) {
        answer = client_.query(statement);
        if (!answer.ok())
            break;
    }
    lock.lock();
    if (!answer.ok()) {
        failed(lock, answer);
        return false;
    }
    schemaMade_ = true;
    return true;
}

// Sends one batch of the first table that has rows waiting. Called with the
// lock held; sends without it. True when the server took it.
bool ClickHouseWriter::sendSome(std::unique_lock<std::mutex>& lock)
{
    // Tables are tried in index order and only one batch goes out per call; run calls again until
    // the queues are empty.
    for (int t = 0; t < kTables; ++t) {
        std::deque<std::string>& rows = queues_[t].rows;
        if (rows.empty())
            continue;
        // At most batchRows rows are taken, and inFlight_ records them. queuedLocked therefore
        // stays the same while the body is built and sent without the lock.
        const size_t n = std::min(rows.size(), options_.batchRows);
        std::vector<std::string> taken(std::make_move_iterator(rows.begin()),
                                       std::make_move_iterator(rows.begin() + std::ptrdiff_t(n)));
        rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(n));
        inFlight_ = n;
        lock.unlock();
        // RowBinary rows have no separators, so the body is simply the encoded rows one after
        // another.
        std::string body;
        for (const std::string& r : taken)
            body += r;
        const ClickHouseAnswer answer = client_.insert(withDatabase(kInserts[t], options_.database), body);
        lock.lock();
        inFlight_ = 0;
        if (answer.ok()) {
            counts_.written += n;
            ++counts_.inserts;
            succeeded(lock);
            return true;
        }
        // Back to the front of the queue, in order, for the next try; rows
        // that came meanwhile may now push the oldest out.
        rows.insert(rows.begin(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
        dropOver(lock);
        // A server started afresh has no tables: make them again.
        if (answer.reached)
            schemaMade_ = false;
        failed(lock, answer);
        return false;
    }
    // Nothing was waiting in any table, which counts as success.
    return true;
}

// Waits until a batch is due, makes sure the schema exists, sends one batch and loops. After a
// failure it waits firstPause, doubling each time up to longestPause, and a success resets the
// wait. Example: with firstPause 500 ms and longestPause 8 s, the waits run 500, 1000, 2000, 4000,
// 8000, 8000 ms.
void ClickHouseWriter::run()
{
    std::chrono::milliseconds pause{0};
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        const size_t queued = queuedLocked();
        // When stopping, the loop ends as soon as the queues are empty or the grace period from
        // stop() has run out.
        if (stopping_ && (queued == 0 || now >= deadline_))
            break;
        // A batch is due when it is full, when the oldest row has waited batchInterval, or when
        // stop() asks for everything now.
        const bool due = queued > 0 && (stopping_ || queued >= options_.batchRows ||
                                        now - firstWaiting_ >= options_.batchInterval);
        if (!due) {
            // With nothing queued, the thread sleeps one interval and then checks again. Spurious
            // or early wake-ups just go around the loop.
            auto until = queued ? firstWaiting_ + options_.batchInterval : now + options_.batchInterval;
            if (stopping_)
                until = std::min(until, deadline_);
            wake_.wait_until(lock, until);
            continue;
        }
        if ((schemaMade_ || ensureSchema(lock)) && sendSome(lock)) {
            pause = std::chrono::milliseconds(0);
            if (queuedLocked() == 0)
                wake_.notify_all(); // flush() waits for it
            continue;
        }
        pause = pause.count() == 0 ? options_.firstPause : std::min(pause * 2, options_.longestPause);
        auto until = std::chrono::steady_clock::now() + pause;
        if (stopping_)
            until = std::min(until, deadline_);
        // New rows do not cut the pause short; stop() does when its grace is up.
        wake_.wait_until(lock, until, [&] { return stopping_ && std::chrono::steady_clock::now() >= deadline_; });
    }
    // What could not be written before the end.
    const size_t left = queuedLocked();
    // Rows still queued at the end are dropped and counted as lost. The report goes out after the
    // lock is released.
    for (Queue& q : queues_)
        q.rows.clear();
    counts_.lost += left;
    lostThisOutage_ += left;
    const uint64_t lost = lostThisOutage_;
    lostThisOutage_ = 0;
    const bool away = outage_;
    // Clearing running_ and notifying lets any flush() waiting on this writer return.
    running_ = false;
    wake_.notify_all();
    lock.unlock();
    if (lost)
        report("history: " + std::to_string(lost) + " rows could not be written to " + url() +
               (away ? " (it was not taking rows)" : "") + " and are lost");
}

// Setting firstWaiting_ to the clock's epoch makes the interval look long past, so anything
// waiting is due at once. Returns true only if the queues emptied in time. If the thread is not
// running, it returns at once, with whatever is still queued.
bool ClickHouseWriter::flush(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Whatever waits goes out now.
    firstWaiting_ = std::chrono::steady_clock::time_point{};
    wake_.notify_all();
    wake_.wait_until(lock, end, [this] { return queuedLocked() == 0 || !running_; });
    return queuedLocked() == 0;
}

// Does nothing if the writer was never started. The join happens outside the lock, because run
// needs mutex_ to finish.
void ClickHouseWriter::stop(std::chrono::milliseconds grace)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable())
            return;
        stopping_ = true;
        deadline_ = std::chrono::steady_clock::now() + grace;
    }
    wake_.notify_all();
    thread_.join();
}

// A snapshot taken under the lock, with queued worked out at the moment of the call.
ClickHouseWriter::Counts ClickHouseWriter::counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    Counts c = counts_;
    c.queued = queuedLocked();
    return c;
}

// ---------------------------------------------------------------------------
// The back end

ClickHouseBackend::ClickHouseBackend(ClickHouseOptions options, bool readOnly)
    : options_(options), writer_(options), reader_(options), readOnly_(readOnly)
{
}

// Stops the writer first, so queued rows get the default grace to reach the server.
ClickHouseBackend::~ClickHouseBackend() { writer_.stop(); }

std::string ClickHouseBackend::describe() const { return writer_.url(); }

// The writer thread starts only on the first write, so a back end used only for reading never
// starts it. The empty status returns at once: send failures show up through onReport and the
// writer's counts, not here.
HistoryStatus ClickHouseBackend::write(const HistoryBatch& batch)
{
    if (!writerStarted_) {
        writer_.start();
        writerStarted_ = true;
    }
    writer_.add(batch);
    return {};
}

// Asks for RowBinary and, on code 60 or 81, makes the schema with the reader's client and repeats
// the query once. Fault is Busy when the server could not be reached and Other when it answered
// with an error. On success the status is cleared.
bool ClickHouseBackend::select(const std::string& sql, std::string* rows, HistoryStatus* status)
{
    ClickHouseAnswer a = reader_.query(sql + " FORMAT RowBinary");
    // A store nothing was written to yet has no tables (60) or no database
    // (81): make them, and the answer is empty.
    if (a.reached && a.status != 200 && (a.body.find("Code: 60") != std::string::npos ||
                                         a.body.find("Code: 81") != std::string::npos)) {
        if (readOnly_) {
            if (status)
                *status = {HistoryFault::Other, writer_.url() + ": no history is kept there"};
            return false;
        }
        // The answers to the schema statements are not checked; the repeated query reports any
        // problem.
        for (const std::string& statement : clickHouseSchema(options_.database))
            reader_.query(statement);
        a = reader_.query(sql + " FORMAT RowBinary");
    }
    if (!a.ok()) {
        if (status) {
            status->fault = a.reached ? HistoryFault::Other : HistoryFault::Busy;
            status->message = writer_.url() + ": " + a.problem();
        }
        return false;
    }
    if (status)
        *status = {};
    *rows = std::move(a.body);
    return true;
}

std::vector<FlightRow> ClickHouseBackend::flights(const FlightQuery& query, HistoryStatus* status)
{
    // A flight's rows until the server merges them: the one last seen latest
    // stands (of two written in the same millisecond, the one with more
    // messages). Conditions on the key may go inside, the rest only after.
    std::string inner = "SELECT address, first_seen_ms, max(last_seen_ms) AS v_last";
    // Each column is taken from the row with the greatest (last_seen_ms, messages) pair. Example:
    // rows last seen at 100 with 5 messages and at 200 with 9 messages give the values of the
    // second.
    for (const char* column : {"callsigns", "squawks", "has_position", "first_lat_e6", "first_lon_e6",
                               "last_lat_e6", "last_lon_e6", "has_altitude", "min_altitude_ft",
                               "max_altitude_ft", "messages", "max_distance_m"})
        inner += std::string(", argMax(") + column + ", (last_seen_ms, messages)) AS v_" + column;
    // address and first_seen_ms are the grouping key, so they can be filtered inside. sinceMs
    // tests the aggregated v_last, so it has to wait for the outer query.
    inner += " FROM " + options_.database + ".flights WHERE first_seen_ms <= " + std::to_string(query.untilMs);
    if (query.byAddress)
        inner += " AND address = " + std::to_string(query.address);
    inner += " GROUP BY address, first_seen_ms";
    std::string sql = "SELECT address, first_seen_ms, v_last, v_callsigns, v_squawks, v_has_position, "
                      "v_first_lat_e6, v_first_lon_e6, v_last_lat_e6, v_last_lon_e6, v_has_altitude, v_min_altitude_ft, v_max_altitude_ft, "
                      "v_messages, v_max_distance_m FROM (" +
                      inner + ") WHERE v_last >= " + std::to_string(query.sinceMs);
    if (!query.callsign.empty())
        sql += " AND has(splitByChar(' ', v_callsigns), " + quoted(query.callsign) + ")";
    sql += " ORDER BY first_seen_ms, address";
    // A limit of 0 means no limit.
    if (query.limit)
        sql += " LIMIT " + std::to_string(query.limit);
    std::string body;
    if (!select(sql, &body, status))
        return {};
    return clickHouseFlightRows(body);
}

namespace {
const char* const kPositionColumns = "SELECT address, time_ms, lat_e6, lon_e6, has_altitude, altitude_ft FROM ";

// The days a time range touches, so that the server opens only their
// partitions (it does not work them out from the times itself).
std::string daysOf(uint64_t sinceMs, uint64_t untilMs)
{
    // DateTime ends in 2106; a range open at the end needs no upper day.
    constexpr uint64_t kLastMs = 4102444800000ull; // 2100-01-01
    // sinceMs is capped so that toDateTime stays in range. Example: 86400000 ms becomes 86400 s,
    // which is day 1970-01-02. An untilMs at or past the cap adds no upper day.
    std::string days = " AND day >= toDate(toDateTime(" + std::to_string(std::min(sinceMs, kLastMs) / 1000) + "))";
    if (untilMs < kLastMs)
        days += " AND day <= toDate(toDateTime(" + std::to_string(untilMs / 1000) + "))";
    return days;
}
} // namespace

std::vector<PositionRow> ClickHouseBackend::track(uint32_t address, uint64_t sinceMs, uint64_t untilMs,
                                                  HistoryStatus* status)
{
    std::string body;
    // LIMIT 1 BY address, time_ms keeps one row per aircraft and millisecond, so repeated rows
    // with the same key come back once.
    if (!select(kPositionColumns + options_.database + ".positions WHERE address = " + std::to_string(address) +
                    " AND time_ms >= " + std::to_string(sinceMs) + " AND time_ms <= " + std::to_string(untilMs) +
                    daysOf(sinceMs, untilMs) + " ORDER BY time_ms LIMIT 1 BY address, time_ms",
                &body, status))
        return {};
    return clickHousePositionRows(body);
}

std::vector<PositionRow> ClickHouseBackend::positions(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status)
{
    std::string body;
    // The same query as track without the address filter, ordered by time first so rows from all
    // aircraft come back interleaved in time.
    if (!select(kPositionColumns + options_.database + ".positions WHERE time_ms >= " + std::to_string(sinceMs) +
                    " AND time_ms <= " + std::to_string(untilMs) + daysOf(sinceMs, untilMs) +
                    " ORDER BY time_ms, address LIMIT 1 BY address, time_ms",
                &body, status))
        return {};
    return clickHousePositionRows(body);
}

// Rows of the same minute are added up; sumForEach adds arrays element by element, giving UInt64
// elements. If the second query fails, the minutes already read are discarded and an empty vector
// returns.
std::vector<MinuteStatsRow> ClickHouseBackend::stats(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status)
{
    const std::string range =
        " WHERE minute_ms >= " + std::to_string(sinceMs) + " AND minute_ms <= " + std::to_string(untilMs);
    std::string body;
    // A minute written in parts adds up; of its cells the farthest stand.
    if (!select("SELECT minute_ms, sum(messages), sumForEach(messages_by_df), sum(aircraft), sum(positions), "
                "sumForEach(signal_levels) FROM " +
                    options_.database + ".minutes" + range + " GROUP BY minute_ms ORDER BY minute_ms",
                &body, status))
        return {};
    std::string cells;
    // argMin on -range_m picks the position of the farthest row in each minute, sector and band.
    if (!select("SELECT minute_ms, sector, band, max(range_m), argMin(lat_e6, -range_m), argMin(lon_e6, -range_m) "
                "FROM " +
                    options_.database + ".coverage" + range +
                    " GROUP BY minute_ms, sector, band ORDER BY minute_ms, sector, band",
                &cells, status))
        return {};
    return clickHouseMinuteRows(body, cells);
}

// Ties on range go to the earliest minute. Example: two 50 km rows at minutes 10 and 20 give the
// position from minute 10.
std::vector<CoverageCell> ClickHouseBackend::coverage(uint64_t sinceMs, uint64_t untilMs, HistoryStatus* status)
{
    std::string body;
    std::vector<CoverageCell> out;
    // The farthest of each sector and band; of equally far ones the earliest.
    if (!select("SELECT sector, band, max(range_m), argMin(lat_e6, (-range_m, minute_ms)), "
                "argMin(lon_e6, (-range_m, minute_ms)) FROM " +
                    options_.database + ".coverage WHERE minute_ms >= " + std::to_string(sinceMs) +
                    " AND minute_ms <= " + std::to_string(untilMs) + " GROUP BY sector, band ORDER BY sector, band",
                &body, status))
        return out;
    RowReader in{body.data(), body.data() + body.size()};
    while (in.more()) {
        CoverageCell cell;
        cell.sector = in.get<int32_t>();
        cell.band = in.get<int32_t>();
        cell.rangeM = in.get<double>();
        cell.lat = in.micro();
        cell.lon = in.micro();
        if (in.ok)
            out.push_back(cell);
    }
    return out;
}

PruneResult ClickHouseBackend::prune(uint64_t beforeMs, size_t maxRows, HistoryStatus* status)
{
    // ClickHouse removes rows by rewriting parts in the background, not by
    // row: whole days before the cut go at once, and the rest of the cut
    // day is left to a delete the server carries out on its own.
    PruneResult result;
    // removed is the number of rows counted before each delete was asked for, not rows already
    // gone. Flights are cut by last_seen_ms, so a flight still seen after the cut stays.
    const std::string& db = options_.database;
    const std::string cut = std::to_string(beforeMs);
    const struct {
        const char* table;
        const char* time;
    } tables[] = {{"flights", "last_seen_ms"}, {"positions", "time_ms"}, {"minutes", "minute_ms"},
                  {"coverage", "minute_ms"}};
    for (const auto& t : tables) {
        std::string body;
        if (!select("SELECT count() FROM " + db + "." + t.table + " WHERE " + t.time + " < " + cut, &body, status))
            return result;
        RowReader in{body.data(), body.data() + body.size()};
        // count() comes back as one UInt64, and an empty body leaves n at 0, so the table is
        // skipped.
        const uint64_t n = in.get<uint64_t>();
        if (n == 0)
            continue;
        result.removed += size_t(n);
        const ClickHouseAnswer a = reader_.query("ALTER TABLE " + db + "." + t.table + " DELETE WHERE " + t.time +
                                                 " < " + cut);
        // Stops at the first table whose delete fails, returning the counts gathered so far.
        if (!a.ok()) {
            if (status) {
                status->fault = HistoryFault::Other;
                status->message = writer_.url() + ": " + a.problem();
            }
            return result;
        }
    }
    (void)maxRows;
    return result;
}
