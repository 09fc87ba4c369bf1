/*
 * Answers the history questions by reading the time range, opening the store at storePath for this
 * one question and writing its rows straight into JSON text with the json_text helpers. Every
 * failure becomes a {"error":...} body with its status: 404 for no store, an unknown question or a
 * bad address, 400 for an unreadable time, and 503 when the store cannot be opened or a query
 * reports a problem.
 */
#include "web/history_api.h"

#include "history/history_paths.h"
#include "history/history_store.h"
#include "web/json_text.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace {

// The text goes through appendJsonString, so quotes or control characters in a store's message
// still give valid JSON.
HistoryAnswer error(int status, const std::string& text)
{
    std::string body = "{\"error\":";
    appendJsonString(body, text);
    return {status, body + "}"};
}

// A time parameter: milliseconds, ISO 8601 or a span back from now.
std::optional<uint64_t> timeOf(const std::string& text, uint64_t nowMs)
{
    // Only digits, at most 15 of them, are read as milliseconds; fifteen digits always fit in 64
    // bits, so stoull cannot overflow. Anything else, such as "2h" or an ISO time, goes to
    // parseHistoryTime, and its empty result makes the caller answer 400.
    if (!text.empty() && text.size() <= 15 && text.find_first_not_of("0123456789") == std::string::npos)
        return std::stoull(text);
    return parseHistoryTime(text, nowMs);
}

// Splits space-separated words into a JSON array of strings, e.g. "BAW12 BAW12A" becomes
// ["BAW12","BAW12A"]; an empty text gives [].
void appendWords(std::string& out, const std::string& words)
{
    out += '[';
    size_t at = 0;
    bool first = true;
    while (at < words.size()) {
        const size_t end = std::min(words.find(' ', at), words.size());
        if (!first)
            out += ',';
        appendJsonString(out, words.substr(at, end - at));
        first = false;
        at = end + 1;
    }
    out += ']';
}

// The position pair and the altitude range are written only when the row has them, and
// max_distance_km only when the distance is not negative, so a client must treat these keys as
// optional. Distances go from metres to kilometres, e.g. 183500 becomes 183.5.
void appendFlight(std::string& out, const FlightRow& f)
{
    out += '{';
    appendJsonKey(out, "address");
    out += '"';
    appendHexAddress(out, f.address);
    out += '"';
    appendJsonKey(out, "callsigns");
    appendWords(out, f.callsigns);
    appendJsonKey(out, "squawks");
    appendWords(out, f.squawks);
    appendJsonKey(out, "first_seen_ms");
    appendJsonInt(out, (long long)f.firstSeenMs);
    appendJsonKey(out, "last_seen_ms");
    appendJsonInt(out, (long long)f.lastSeenMs);
    if (f.hasPosition) {
        appendJsonKey(out, "first_position");
        out += '[';
        appendJsonNumber(out, f.firstLat);
        out += ',';
        appendJsonNumber(out, f.firstLon);
        out += "]";
        appendJsonKey(out, "last_position");
        out += '[';
        appendJsonNumber(out, f.lastLat);
        out += ',';
        appendJsonNumber(out, f.lastLon);
        out += ']';
    }
    if (f.hasAltitude) {
        appendJsonKey(out, "min_altitude_ft");
        appendJsonInt(out, f.minAltitudeFt);
        appendJsonKey(out, "max_altitude_ft");
        appendJsonInt(out, f.maxAltitudeFt);
    }
    appendJsonKey(out, "messages");
    appendJsonInt(out, (long long)f.messages);
    if (f.maxDistanceM >= 0) {
        appendJsonKey(out, "max_distance_km");
        appendJsonNumber(out, f.maxDistanceM / 1000);
    }
    out += '}';
}

} // namespace

HistoryAnswer historyAnswer(const std::string& storePath, const std::string& route,
                            const std::function<std::string(const char*)>& param, uint64_t nowMs)
{
    if (storePath.empty())
        return error(404, "no history is kept");
    const std::string sinceText = param("since"), untilText = param("until");
    // Without since, a track covers the whole store (from 0), while flights and stats cover the
    // last 86400000 ms, one day; the min keeps the subtraction from wrapping when nowMs is less
    // than a day.
    const std::optional<uint64_t> since =
        sinceText.empty() ? std::optional<uint64_t>(route.rfind("track/", 0) == 0 ? 0 : nowMs - std::min<uint64_t>(nowMs, 86400000))
                          : timeOf(sinceText, nowMs);
    const std::optional<uint64_t> until = untilText.empty() ? std::optional<uint64_t>(kHistoryForever) : timeOf(untilText, nowMs);
    if (!since || !until)
        return error(400, "since and until want milliseconds, an ISO 8601 time or a span such as 2h");
    // status is handed to the open and to each query; after the body is built it decides between
    // 200 and 503, so a failed query never returns a partial body.
    HistoryStatus status;
    std::unique_ptr<HistoryBackend> store = openHistoryStore(storePath, &status, true);
    if (!store)
        return error(503, status.message);
    std::string out;
    if (route == "flights") {
        FlightQuery q;
        q.sinceMs = *since;
        q.untilMs = *until;
        const std::vector<FlightRow> flights = store->flights(q, &status);
        out = "[";
        for (size_t i = 0; i < flights.size(); ++i) {
            if (i)
                out += ',';
            appendFlight(out, flights[i]);
        }
        out += ']';
    } else if (route.rfind("track/", 0) == 0) {
        // The address follows "track/"; one to seven hex digits are accepted, e.g. "track/4ca1f3"
        // gives 0x4CA1F3, and anything else answers 404.
        const std::string hex = route.substr(6);
        if (hex.empty() || hex.size() > 7 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return error(404, "no such address");
        const uint32_t address = uint32_t(std::stoul(hex, nullptr, 16));
        const std::vector<PositionRow> track = store->track(address, *since, *until, &status);
        out = "{";
        appendJsonKey(out, "address");
        out += '"';
        appendHexAddress(out, address);
        out += '"';
        appendJsonKey(out, "points");
        out += '[';
        for (size_t i = 0; i < track.size(); ++i) {
            const PositionRow& p = track[i];
            out += i ? ",[" : "[";
            appendJsonInt(out, (long long)p.timeMs);
            out += ',';
            appendJsonNumber(out, p.lat);
            out += ',';
            appendJsonNumber(out, p.lon);
            out += ',';
            if (p.hasAltitude)
                appendJsonInt(out, p.altitudeFt);
            else
                out += "null";
            out += ']';
        }
        out += "]}";
    } else if (route == "stats") {
        const std::vector<MinuteStatsRow> minutes = store->stats(*since, *until, &status);
        // Coverage is asked for only when the minute stats succeeded, so the first failure's
        // message is the one reported.
        const std::vector<CoverageCell> cells = status.ok() ? store->coverage(*since, *until, &status) : std::vector<CoverageCell>{};
        out = "{";
        appendJsonKey(out, "minutes");
        out += '[';
        for (size_t i = 0; i < minutes.size(); ++i) {
            const MinuteStatsRow& m = minutes[i];
            // Each minute is [minuteMs, messages, aircraft, positions, [signal counts]], with
            // kHistorySignalBuckets counts in the inner array.
            out += i ? ",[" : "[";
            appendJsonInt(out, (long long)m.minuteMs);
            out += ',';
            appendJsonInt(out, (long long)m.messages);
            out += ',';
            appendJsonInt(out, m.aircraft);
            out += ',';
            appendJsonInt(out, m.positions);
            out += ",[";
            for (int b = 0; b < kHistorySignalBuckets; ++b) {
                if (b)
                    out += ',';
                appendJsonInt(out, m.signalLevels[size_t(b)]);
            }
            out += "]]";
        }
        out += "]";
        appendJsonKey(out, "coverage");
        out += '[';
        for (size_t i = 0; i < cells.size(); ++i) {
            const CoverageCell& c = cells[i];
            out += i ? ",[" : "[";
            // A cell is [bearing, band, range in km]; the sector index times kHistorySectorDeg
            // gives the bearing in degrees.
            appendJsonInt(out, c.sector * kHistorySectorDeg);
            out += ',';
            appendJsonInt(out, c.band);
            out += ',';
            appendJsonNumber(out, c.rangeM / 1000);
            out += ']';
        }
        out += "]}";
    } else {
        return error(404, "no such question (flights, track/ADDRESS or stats)");
    }
    if (!status.ok())
        return error(503, status.message);
    return {200, out};
}
