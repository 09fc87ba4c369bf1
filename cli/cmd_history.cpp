/*
 * Answers four questions about a receiver history store from the command line: flights, track,
 * stats and prune. historyCommand fills a HistoryRequest from the arguments, and cliHistory checks
 * how the options combine, resolves the time range, opens the store and runs one question. Every
 * store call reports into one shared HistoryStatus, which is checked right after that call. The
 * other functions in the anonymous namespace only format rows the store returned, as a table, CSV,
 * JSON, GeoJSON or KML, and each escapes text for its own format.
 */
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/echo.h"
#include "cli/json_output.h"
#include "history/history_paths.h"
#include "history/history_store.h"
#include "tracking/receiver_location.h"
#include "ui/settings.h"
#include "base/clock.h"
#include "base/hex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

namespace {

// Filled by the option table and the argument callback of historyCommand, then read by cliHistory.
// The text fields stay unparsed until cliHistory checks them, so an empty string means the option
// was not given.
struct HistoryRequest {
    std::string action; // flights, track, stats, prune
    std::string path;
    std::string since, until, address, callsign, days;
    // Set by the first word after the question, and only for track; a second word there is
    // refused.
    std::optional<std::string> subject; // track's ADDRESS|CALLSIGN
    bool csv = false, json = false, geojson = false, kml = false;
};

const char* const kUsage =
    "Usage: aerovane-cli history flights [--since T] [--until T] [--address A] [--callsign C]\n"
    "                                    [--csv | --json] [--history PATH]\n"
    "       aerovane-cli history track ADDRESS|CALLSIGN [--since T] [--until T]\n"
    "                                    [--geojson | --kml | --csv] [--history PATH]\n"
    "       aerovane-cli history stats [--since T] [--until T] [--json] [--history PATH]\n"
    "       aerovane-cli history prune --days N [--history PATH]\n"
    "\n"
    "Answers questions from the history that receive, net, replay --history and the\n"
    "desktop program keep: the flights heard, where one flew, how busy the receiver\n"
    "was and how far it reaches in each direction.\n"
    "\n"
    "  flights  the flights seen in the time range: a table, or --csv / --json\n"
    "  track    the kept positions of an aircraft (its address in hex, or a callsign)\n"
    "           as GeoJSON (the default), KML (for Google Earth, coloured by\n"
    "           altitude) or CSV\n"
    "  stats    per hour: messages, aircraft and flights; then the farthest position\n"
    "           per 5-degree bearing sector and altitude band\n"
    "  prune    removes what is older than N days\n"
    "\n"
    "Times T are ISO 8601 (2026-12-17, 2026-12-17T10:30, with Z or +01:00 for a zone,\n"
    "local time without one) or relative to now (90s, 30m, 2h, 1d, 1w). The store is\n"
    "the one set in the desktop's Options -> History..., else\n  ";

// The argument callback of the returned command holds a reference to r, so r must outlive every
// use of the command.
CliCommand historyCommand(HistoryRequest& r)
{
    CliCommand command;
    command.name = "history";
    command.table.options = {
        {"--since", "T", "from this time on (default: flights and stats 1d, track all)", storeText(r.since)},
        {"--until", "T", "up to this time (default: now)", storeText(r.until)},
        {"--address", "A", "flights: only this address (hex)", storeText(r.address)},
        {"--callsign", "C", "flights: only those that used this callsign", storeText(r.callsign)},
        {"--csv", "", "comma-separated values with a header line", storeTrue(r.csv)},
        {"--json", "", "one JSON document", storeTrue(r.json)},
        {"--geojson", "", "track: a GeoJSON FeatureCollection (the default)", storeTrue(r.geojson)},
        {"--kml", "", "track: a KML document", storeTrue(r.kml)},
        {"--days", "N", "prune: the days to keep", storeText(r.days)},
        {"--history", "PATH", "the store to read (a file, or clickhouse://HOST:PORT/DATABASE)", storeText(r.path)},
        {"--help", "", "show this text", {}},
    };
    // The usage text ends with the default store path, so the help shows which store is read when
    // --history is not given.
    command.usage = std::string(kUsage) + defaultHistoryPath() + ".\n\nOptions:\n" +
                    optionHelp(command.table.options, 18);
    // The first bare word must be one of the four questions, and for track a second word becomes
    // the subject; any further word is reported as unexpected. Returning an empty string accepts
    // the word.
    command.table.argument = [&r](size_t, const std::string& word) {
        if (r.action.empty()) {
            if (word != "flights" && word != "track" && word != "stats" && word != "prune")
                return "unknown question '" + echoText(word) + "' (flights, track, stats or prune)";
            r.action = word;
            return std::string();
        }
        if (r.action == "track" && !r.subject) {
            r.subject = word;
            return std::string();
        }
        return unexpectedArgument(word);
    };
    return command;
}

std::string jsonText(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Leaves s as it is unless it holds a comma, a quote or a newline; then it is wrapped in quotes
// with each quote doubled, so a"b becomes "a""b".
std::string csvText(const std::string& s)
{
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Formats v with a fixed count of decimals, e.g. number(12.34567, 1) gives 12.3.
std::string number(double v, int decimals)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Accepts one to seven hex digits, so the value stays below 0x10000000 and cannot overflow.
// "4CA2D6" gives 0x4CA2D6, while an empty word, eight digits or any non-hex character gives
// nullopt.
std::optional<uint32_t> parseAddress(const std::string& text)
{
    if (text.empty() || text.size() > 7)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + uint32_t(d);
    }
    return v;
}


// The header and the rows use the same widths, so the columns line up as long as the values fit; a
// longer value pushes the rest of its line to the right.
std::string flightsTable(const std::vector<FlightRow>& flights)
{
    std::string out;
    char line[300];
    std::snprintf(line, sizeof line, "%-19s  %-8s  %-7s  %-17s  %-9s  %-13s  %8s  %7s\n", "first seen", "last", "address",
                  "callsigns", "squawks", "altitude ft", "messages", "max km");
    out += line;
    for (const FlightRow& f : flights) {
        const std::string alt =
            f.hasAltitude ? std::to_string(f.minAltitudeFt) + "-" + std::to_string(f.maxAltitudeFt) : "";
        // Keeps the text from the twelfth character on, which is the time of day when
        // localTimeText writes the date first; the first-seen column already shows the date.
        const std::string last = localTimeText(f.lastSeenMs).substr(11);
        std::snprintf(line, sizeof line, "%-19s  %-8s  %-7s  %-17s  %-9s  %-13s  %8llu  %7s\n",
                      localTimeText(f.firstSeenMs).c_str(), last.c_str(), addressToHex(f.address).c_str(),
                      f.callsigns.c_str(), f.squawks.c_str(), alt.c_str(), (unsigned long long)f.messages,
                      f.maxDistanceM >= 0 ? number(f.maxDistanceM / 1000, 1).c_str() : "");
        out += line;
    }
    return out;
}

// Every row has the thirteen header columns: a missing position writes four empty fields and a
// missing altitude two, so the later columns keep their place.
std::string flightsCsv(const std::vector<FlightRow>& flights)
{
    std::string out = "address,callsigns,squawks,first_seen,last_seen,first_lat,first_lon,last_lat,last_lon,"
                      "min_altitude_ft,max_altitude_ft,messages,max_distance_km\n";
    for (const FlightRow& f : flights) {
        out += addressToHex(f.address) + "," + csvText(f.callsigns) + "," + csvText(f.squawks) + "," +
               isoUtc(f.firstSeenMs) + "," + isoUtc(f.lastSeenMs) + ",";
        if (f.hasPosition)
            out += number(f.firstLat, 6) + "," + number(f.firstLon, 6) + "," + number(f.lastLat, 6) + "," +
                   number(f.lastLon, 6) + ",";
        else
            out += ",,,,";
        if (f.hasAltitude)
            out += std::to_string(f.minAltitudeFt) + "," + std::to_string(f.maxAltitudeFt) + ",";
        else
            out += ",,";
        out += std::to_string(f.messages) + "," + (f.maxDistanceM >= 0 ? number(f.maxDistanceM / 1000, 3) : "") + "\n";
    }
    return out;
}

// Splits a space-separated list into a JSON array of strings: "BAW12 SHT3" gives ["BAW12","SHT3"]
// and an empty text gives []. Two spaces in a row give an empty string between them.
std::string wordsJson(const std::string& words)
{
    std::string out = "[";
    size_t at = 0;
    while (at < words.size()) {
        const size_t end = std::min(words.find(' ', at), words.size());
        // out holds just "[" until the first element is written, so a comma goes before every
        // element but the first.
        if (out.size() > 1)
            out += ",";
        out += jsonText(words.substr(at, end - at));
        // When no space remains, end is words.size() and at moves past the end, which ends the
        // loop.
        at = end + 1;
    }
    return out + "]";
}

// Optional fields are left out rather than written as null: positions only with hasPosition,
// altitudes only with hasAltitude, and the distance only when it is not negative. The first and
// last times are written both as ISO text and as raw milliseconds.
std::string flightJson(const FlightRow& f)
{
    std::string out = "{\"address\":\"" + addressToHex(f.address) + "\",\"callsigns\":" + wordsJson(f.callsigns) +
                      ",\"squawks\":" + wordsJson(f.squawks) + ",\"first_seen\":\"" + isoUtc(f.firstSeenMs) +
                      "\",\"last_seen\":\"" + isoUtc(f.lastSeenMs) + "\",\"first_seen_ms\":" +
                      std::to_string(f.firstSeenMs) + ",\"last_seen_ms\":" + std::to_string(f.lastSeenMs);
    if (f.hasPosition)
        out += ",\"first_position\":[" + number(f.firstLat, 6) + "," + number(f.firstLon, 6) +
               "],\"last_position\":[" + number(f.lastLat, 6) + "," + number(f.lastLon, 6) + "]";
    if (f.hasAltitude)
        out += ",\"min_altitude_ft\":" + std::to_string(f.minAltitudeFt) +
               ",\"max_altitude_ft\":" + std::to_string(f.maxAltitudeFt);
    out += ",\"messages\":" + std::to_string(f.messages);
    if (f.maxDistanceM >= 0)
        out += ",\"max_distance_km\":" + number(f.maxDistanceM / 1000, 3);
    return out + "}";
}

// Holds one flight and the positions the store returned for it within the requested range; the
// track question builds these and the three track writers read them.
struct FlightTrack {
    FlightRow flight;
    std::vector<PositionRow> points;
};

// KML colours are aabbggrr; from green low to red high in 5000 ft steps.
const char* const kAltitudeStyles[] = {"ff00c000", "ff00e0a0", "ff00e0e0", "ff00b0ff",
                                       "ff0080ff", "ff0040ff", "ff0000ff", "ffff00c0"};
constexpr int kAltitudeStyleCount = 8;

// Maps an altitude to a colour style in 5000 ft steps: 12000 ft gives 2, and anything from 35000
// ft up gives the last style, 7. A missing or negative altitude gives 0.
int altitudeStyle(const PositionRow& p)
{
    if (!p.hasAltitude || p.altitudeFt < 0)
        return 0;
    return std::min(kAltitudeStyleCount - 1, p.altitudeFt / 5000);
}

// Escapes the four characters that have markup meaning in KML element text and attributes; every
// other character is copied unchanged.
std::string xmlText(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Uses the first callsign with the hex address in brackets, e.g. "BAW12 (4CA2D6)", or the bare
// address when the flight has no callsign.
std::string flightName(const FlightRow& f)
{
    const std::string call = f.callsigns.substr(0, f.callsigns.find(' '));
    return call.empty() ? addressToHex(f.address) : call + " (" + addressToHex(f.address) + ")";
}

// KML wants longitude, latitude and then altitude in metres, so feet are converted and rounded:
// 10000 ft becomes 3048. A point without an altitude is placed at 0.
std::string coordinate(const PositionRow& p)
{
    return number(p.lon, 6) + "," + number(p.lat, 6) + "," + number(p.hasAltitude ? p.altitudeFt * 0.3048 : 0, 0);
}

// Writes one style per altitude step, then a folder per flight. The folder holds coloured line
// segments, or a single Point when the flight has one position; a flight without positions gets an
// empty folder.
std::string tracksKml(const std::vector<FlightTrack>& tracks)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>Aerovane history</name>\n";
    for (int i = 0; i < kAltitudeStyleCount; ++i)
        out += "<Style id=\"alt" + std::to_string(i) + "\"><LineStyle><color>" + kAltitudeStyles[i] +
               "</color><width>3</width></LineStyle></Style>\n";
    for (const FlightTrack& t : tracks) {
        out += "<Folder>\n<name>" + xmlText(flightName(t.flight)) + "</name>\n<description>" +
               xmlText(isoUtc(t.flight.firstSeenMs) + " to " + isoUtc(t.flight.lastSeenMs)) + "</description>\n";
        // One line per run of points in one altitude step, so that the colour follows the altitude.
        size_t start = 0;
        // Each segment starts at the point where the previous one ended, so consecutive segments
        // join. With styles 0,0,1,1, the first segment covers points 0 to 2 in style 0 and the
        // second covers points 2 to 3 in style 1.
        while (start + 1 < t.points.size()) {
            const int style = altitudeStyle(t.points[start]);
            size_t end = start + 1;
            // The end + 1 bound keeps end at or below the last index, so the last point always
            // closes the final segment.
            while (end + 1 < t.points.size() && altitudeStyle(t.points[end]) == style)
                ++end;
            out += "<Placemark><styleUrl>#alt" + std::to_string(style) +
                   "</styleUrl><LineString><altitudeMode>absolute</altitudeMode><coordinates>";
            for (size_t i = start; i <= end; ++i)
                out += (i > start ? " " : "") + coordinate(t.points[i]);
            out += "</coordinates></LineString></Placemark>\n";
            start = end;
        }
        if (t.points.size() == 1)
            out += "<Placemark><Point><altitudeMode>absolute</altitudeMode><coordinates>" + coordinate(t.points[0]) +
                   "</coordinates></Point></Placemark>\n";
        out += "</Folder>\n";
    }
    return out + "</Document>\n</kml>\n";
}

// Writes one LineString feature per flight. times and altitudes_ft are arrays aligned by index
// with the coordinates, with null where a point has no altitude, and coordinates are in GeoJSON
// order: longitude, then latitude.
std::string tracksGeoJson(const std::vector<FlightTrack>& tracks)
{
    std::string out = "{\"type\":\"FeatureCollection\",\"features\":[";
    bool first = true;
    for (const FlightTrack& t : tracks) {
        if (!first)
            out += ",";
        first = false;
        out += "{\"type\":\"Feature\",\"properties\":{\"address\":\"" + addressToHex(t.flight.address) +
               "\",\"callsigns\":" + wordsJson(t.flight.callsigns) + ",\"first_seen\":\"" +
               isoUtc(t.flight.firstSeenMs) + "\",\"last_seen\":\"" + isoUtc(t.flight.lastSeenMs) +
               "\",\"times\":[";
        for (size_t i = 0; i < t.points.size(); ++i)
            out += (i ? ",\"" : "\"") + isoUtc(t.points[i].timeMs) + "\"";
        out += "],\"altitudes_ft\":[";
        for (size_t i = 0; i < t.points.size(); ++i)
            out += (i ? "," : "") + (t.points[i].hasAltitude ? std::to_string(t.points[i].altitudeFt) : "null");
        out += "]},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[";
        for (size_t i = 0; i < t.points.size(); ++i)
            out += (i ? ",[" : "[") + number(t.points[i].lon, 6) + "," + number(t.points[i].lat, 6) + "]";
        out += "]}}";
    }
    return out + "]}\n";
}

// Writes one row per position; the callsign column holds the flight's first callsign, the same on
// all of its rows.
std::string tracksCsv(const std::vector<FlightTrack>& tracks)
{
    std::string out = "address,callsign,time,lat,lon,altitude_ft\n";
    for (const FlightTrack& t : tracks) {
        const std::string call = csvText(t.flight.callsigns.substr(0, t.flight.callsigns.find(' ')));
        for (const PositionRow& p : t.points)
            out += addressToHex(p.address) + "," + call + "," + isoUtc(p.timeMs) + "," + number(p.lat, 6) + "," +
                   number(p.lon, 6) + "," + (p.hasAltitude ? std::to_string(p.altitudeFt) : "") + "\n";
    }
    return out;
}

// Holds the totals of one clock hour for stats; cliHistory keys these by the hour's start in
// milliseconds.
struct HourRow {
    uint64_t messages = 0;
    uint64_t positions = 0;
    uint32_t minutes = 0; // minutes with counts: a partial hour's rate is over those
    // A set, so an aircraft heard on several flights in the same hour counts once.
    std::set<uint32_t> aircraft;
    uint32_t flightsStarted = 0;
};

} // namespace

// Checks the whole request before touching the store, so a bad command line exits without opening
// it. Each question then returns 0 on success and 1 when the store fails or, for track, finds
// nothing.
int cliHistory(const std::vector<std::string>& args, CliStreams io)
{
    HistoryRequest r;
    const CliCommand command = historyCommand(r);
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    if (r.action.empty())
        return usageError(command, io, "no question given (flights, track, stats or prune)");
    if (r.action == "track" && !r.subject)
        return usageError(command, io, "track needs an ADDRESS or a CALLSIGN");
    // At most one output flag may be given; the checks after this one match each format to the
    // questions that can write it.
    if (int(r.csv) + int(r.json) + int(r.geojson) + int(r.kml) > 1)
        return usageError(command, io, "give one of --csv, --json, --geojson and --kml");
    if ((r.geojson || r.kml) && r.action != "track")
        return usageError(command, io, "--geojson and --kml are for track");
    if (r.json && r.action == "track")
        return usageError(command, io, "track writes --geojson, --kml or --csv");
    if (r.csv && r.action == "stats")
        return usageError(command, io, "stats writes a table or --json");

    const uint64_t now = nowMilliseconds();
    // Empty text takes the fallback. Otherwise the text is parsed as an ISO or relative time
    // against the same now; on failure the lambda writes the usage error and returns false, and
    // the caller exits with 2.
    const auto readTime = [&](const std::string& text, uint64_t fallback, const char* name, uint64_t* out) {
        if (text.empty()) {
            *out = fallback;
            return true;
        }
        const std::optional<uint64_t> t = parseHistoryTime(text, now);
        if (!t) {
            usageError(command, io,
                       std::string(name) + " wants an ISO 8601 time or a span such as 2h or 1d, not '" + echoText(text) + "'");
            return false;
        }
        *out = *t;
        return true;
    };
    uint64_t since = 0, until = 0;
    // Flights and stats default to the last day; min keeps the subtraction from wrapping when the
    // clock reads less than a day after the epoch. Track defaults to 0, the whole history.
    const uint64_t defaultSince = r.action == "track" ? 0 : now - std::min<uint64_t>(now, 86400000);
    if (!readTime(r.since, defaultSince, "--since", &since) || !readTime(r.until, kHistoryForever, "--until", &until))
        return 2;
    std::optional<uint32_t> address;
    // Parsed only when given: "4CA2D6" passes, while "4CA2DZ" or eight digits is a usage error.
    if (!r.address.empty() && !(address = parseAddress(r.address)))
        return usageError(command, io, "--address wants the address in hex (4CA2D6), not '" + echoText(r.address) + "'");
    std::optional<long long> days;
    if (r.action == "prune") {
        // Only prune reads --days, which must lie in 0 to 100000. A missing value fails the same
        // parse as a bad one but gets its own message.
        days = parseNumber<long long>(r.days, 0, 100000);
        if (!days)
            return usageError(command, io, r.days.empty() ? "prune needs --days N" : "--days wants a whole number of days, not '" + echoText(r.days) + "'");
    }

    // --history wins; otherwise the store set in the desktop settings is used.
    const std::string path = r.path.empty() ? Settings::history().file.toStdString() : r.path;
    HistoryStatus status;
    // The third argument is true for every question except prune.
    std::unique_ptr<HistoryBackend> store = openHistoryStore(path, &status, r.action != "prune");
    if (!store) {
        io.err << "aerovane-cli history: " << status.message << "\n";
        return 1;
    }
    // Every store call writes into status. This lambda reports the status message and tells the
    // caller to exit with 1 when the last call did not succeed.
    const auto failed = [&]() {
        if (status.ok())
            return false;
        io.err << "aerovane-cli history: " << status.message << "\n";
        return true;
    };

    if (r.action == "flights") {
        FlightQuery q;
        q.sinceMs = since;
        q.untilMs = until;
        if (address) {
            q.byAddress = true;
            q.address = *address;
        }
        // The callsign filter is upper-cased before the query, so "baw12" and "BAW12" ask for the
        // same flights.
        for (char c : r.callsign)
            q.callsign += char(std::toupper(static_cast<unsigned char>(c)));
        const std::vector<FlightRow> flights = store->flights(q, &status);
        if (failed())
            return 1;
        if (r.csv) {
            io.out << flightsCsv(flights);
        } else if (r.json) {
            io.out << "[";
            for (size_t i = 0; i < flights.size(); ++i)
                io.out << (i ? ",\n" : "\n") << flightJson(flights[i]);
            io.out << "\n]\n";
        } else {
            io.out << flightsTable(flights);
            io.out << flights.size() << (flights.size() == 1 ? " flight\n" : " flights\n");
        }
        return 0;
    }

    if (r.action == "track") {
        // A word of hex digits is an address when the store knows it; any
        // other word (or an unknown address) is a callsign.
        FlightQuery q;
        q.sinceMs = since;
        q.untilMs = until;
        std::vector<FlightRow> flights;
        // "ABC123" is all hex, so it is first tried as an address; "BAW12" has a W and goes
        // straight to the callsign query.
        if (const std::optional<uint32_t> a = parseAddress(*r.subject)) {
            q.byAddress = true;
            q.address = *a;
            flights = store->flights(q, &status);
            if (failed())
                return 1;
            // byAddress is cleared so that the callsign query that may follow is not also limited
            // to that address.
            q.byAddress = false;
        }
        if (flights.empty()) {
            for (char c : *r.subject)
                q.callsign += char(std::toupper(static_cast<unsigned char>(c)));
            flights = store->flights(q, &status);
            if (failed())
                return 1;
        }
        if (flights.empty()) {
            io.err << "aerovane-cli history: no flight of '" << echoText(*r.subject) << "' in " << path
                   << " in that time\n";
            return 1;
        }
        std::vector<FlightTrack> tracks;
        for (const FlightRow& f : flights) {
            // Each track is limited to where the requested range and the flight's own first and
            // last seen overlap, so a flight that started before --since yields only its positions
            // from --since on.
            FlightTrack t{f, store->track(f.address, std::max(since, f.firstSeenMs), std::min(until, f.lastSeenMs), &status)};
            if (failed())
                return 1;
            tracks.push_back(std::move(t));
        }
        // GeoJSON is written when neither --kml nor --csv was given.
        io.out << (r.kml ? tracksKml(tracks) : r.csv ? tracksCsv(tracks) : tracksGeoJson(tracks));
        return 0;
    }

    if (r.action == "stats") {
        // The three store reads share one range: the per-minute counts, the flights and the
        // coverage cells.
        const std::vector<MinuteStatsRow> minutes = store->stats(since, until, &status);
        if (failed())
            return 1;
        FlightQuery q;
        q.sinceMs = since;
        q.untilMs = until;
        const std::vector<FlightRow> flights = store->flights(q, &status);
        if (failed())
            return 1;
        const std::vector<CoverageCell> cells = store->coverage(since, until, &status);
        if (failed())
            return 1;
        std::map<uint64_t, HourRow> hours;
        for (const MinuteStatsRow& m : minutes) {
            // Rounds each minute down to its hour, so a minute at 10:37 adds to the row keyed
            // 10:00.
            HourRow& h = hours[m.minuteMs / 3600000 * 3600000];
            h.messages += m.messages;
            h.positions += m.positions;
            ++h.minutes;
        }
        for (const FlightRow& f : flights) {
            // An aircraft counts in every hour that its flight spans within the range, but only in
            // hours that already have minute counts.
            for (uint64_t hour = std::max(f.firstSeenMs, since) / 3600000 * 3600000;
                 hour <= std::min(f.lastSeenMs, until); hour += 3600000)
                if (hours.count(hour))
                    hours[hour].aircraft.insert(f.address);
            // A flight counts as started in the hour it was first seen, and only when that time is
            // inside the range. This can add an hour with no minute counts, whose rate is then
            // taken over one minute instead of zero.
            if (f.firstSeenMs >= since)
                ++hours[f.firstSeenMs / 3600000 * 3600000].flightsStarted;
        }
        // Per sector: the farthest of each band, and of all.
        std::map<int, std::map<int, CoverageCell>> sectors;
        // A later cell for the same sector and band overwrites an earlier one.
        for (const CoverageCell& c : cells)
            sectors[c.sector][c.band] = c;
        // Indexed by band number, the same number that JSON writes as band and that picks the
        // table column.
        const char* bandNames[kHistoryAltitudeBands] = {"below 10000 ft", "10000-20000 ft", "20000-30000 ft",
                                                        "30000 ft and above"};
        if (r.json) {
            io.out << "{\"hours\":[";
            bool first = true;
            for (const auto& [hour, h] : hours) {
                // The rate divides by the seconds of the minutes that had counts: 9000 messages
                // over 30 minute rows give 9000 / 1800 = 5.00 per second.
                io.out << (first ? "\n" : ",\n") << "{\"hour\":\"" << isoUtc(hour) << "\",\"messages\":" << h.messages
                       << ",\"messages_per_second\":" << number(double(h.messages) / (60.0 * std::max(1u, h.minutes)), 2)
                       << ",\"positions\":" << h.positions << ",\"aircraft\":" << h.aircraft.size()
                       << ",\"flights\":" << h.flightsStarted << "}";
                first = false;
            }
            io.out << "\n],\"coverage\":[";
            first = true;
            for (const auto& [sector, bands] : sectors) {
                for (const auto& [band, c] : bands) {
                    // A sector number becomes a bearing range when multiplied by
                    // kHistorySectorDeg; with 5-degree sectors, sector 3 covers 15 to 20.
                    io.out << (first ? "\n" : ",\n") << "{\"bearing_from\":" << sector * kHistorySectorDeg
                           << ",\"bearing_to\":" << (sector + 1) * kHistorySectorDeg << ",\"band\":" << band
                           << ",\"altitude_band\":" << jsonText(bandNames[band]) << ",\"range_km\":"
                           << number(c.rangeM / 1000, 3) << ",\"position\":[" << number(c.lat, 6) << ","
                           << number(c.lon, 6) << "]}";
                    first = false;
                }
            }
            io.out << "\n]}\n";
            return 0;
        }
        char line[200];
        io.out << "hour                 messages    msg/s  positions  aircraft  flights\n";
        for (const auto& [hour, h] : hours) {
            std::snprintf(line, sizeof line, "%-19s  %8llu  %7.1f  %9llu  %8zu  %7u\n", localTimeText(hour).c_str(),
                          (unsigned long long)h.messages, double(h.messages) / (60.0 * std::max(1u, h.minutes)), (unsigned long long)h.positions,
                          h.aircraft.size(), h.flightsStarted);
            io.out << line;
        }
        io.out << "\ncoverage: farthest position (km) per bearing sector and altitude band\n";
        io.out << "bearing     all   <10k ft  10-20k ft  20-30k ft  >30k ft\n";
        if (sectors.empty())
            io.out << "(none: no positions, or no receiver location was set while receiving)\n";
        for (const auto& [sector, bands] : sectors) {
            // all becomes the largest range among the bands present, so the all column shows the
            // sector's farthest position; a missing band prints "-".
            double all = 0;
            std::string cols;
            for (int b = 0; b < kHistoryAltitudeBands; ++b) {
                const auto it = bands.find(b);
                const std::string v = it == bands.end() ? "-" : number(it->second.rangeM / 1000, 1);
                if (it != bands.end())
                    all = std::max(all, it->second.rangeM);
                std::snprintf(line, sizeof line, "  %9s", v.c_str());
                cols += line;
            }
            std::snprintf(line, sizeof line, "%3d-%3d  %6.1f%s\n", sector * kHistorySectorDeg,
                          (sector + 1) * kHistorySectorDeg, all / 1000, cols.c_str());
            io.out << line;
        }
        return 0;
    }

    // prune
    const uint64_t keepMs = uint64_t(*days) * 86400000ull;
    // Days become milliseconds and the cut-off is clamped at 0: --days 30 removes everything older
    // than 30 days before now, and --days 0 removes everything older than now.
    const uint64_t cut = now > keepMs ? now - keepMs : 0;
    size_t removed = 0;
    PruneResult step;
    // Each call removes at most 5000 rows and reports whether more remain; the loop repeats until
    // none do and sums the rows removed.
    do {
        step = store->prune(cut, 5000, &status);
        if (failed())
            return 1;
        removed += step.removed;
    } while (step.more);
    io.out << "removed " << removed << " rows older than " << localTimeText(cut) << " from " << path << "\n";
    return 0;
}
