// The web map's server on 127.0.0.1: its JSON against a receiver's table,
// the event stream, the files it serves and refuses, and clients that
// misbehave.
#include "support/http_client.h"
#include "support/mode_s_frames.h"

#include "base/clock.h"
#include "modes/detail_names.h"
#include "pipeline/radio.h"
#include "sim/frames.h"
#include "sim/synth.h"
#include "support/receiver_fixture.h"
#include "web/json_text.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include "history/history_store.h"
#include "history/sqlite_backend.h"

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A table the test sets by hand.
class TableSource : public AircraftSource {
public:
    // The server calls this from its own thread while the test thread calls set, so the copy is
    // taken under the mutex. While a clock is attached, each reading first moves that clock one
    // second on and stamps every aircraft as just heard, so consecutive readings always differ.
    std::vector<Aircraft> aircraftSnapshot() const override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // ticking stays null unless a test attaches the fixture's clock;
        // AnEventStreamNobodyReadsIsDropped does this under the mutex so that a thousand aircraft
        // change at every update.
        if (ticking) {
            // Every aircraft heard again at each reading.
            ticking->advance(1000);
            for (Aircraft& a : aircraft)
                a.seen = ticking->nowMilliseconds();
        }
        // Returned by value, so the caller's vector stays unchanged after a later set or tick.
        return aircraft;
    }
    // Goes through aircraftSnapshot, so with a clock attached even a count advances the clock by
    // one second and restamps the table.
    size_t aircraftCount() const override { return aircraftSnapshot().size(); }
    // A fixed status; the receiver answer is expected to echo this exact text.
    SourceStatus status() const override { return {true, "connected to 127.0.0.1:30005"}; }
    // Names are indexed by feed number: the merged-feed test sets three, and the heardBy bits and
    // strongestFeed of an aircraft pick from them.
    std::vector<std::string> receiverNames() const override
    {
        std::lock_guard<std::mutex> guard(mutex);
        return names;
    }
    void set(std::vector<Aircraft> a)
    {
        std::lock_guard<std::mutex> guard(mutex);
        aircraft = std::move(a);
    }
    mutable std::mutex mutex;
    // Mutable because the const snapshot rewrites each aircraft's seen time when a clock is
    // attached.
    mutable std::vector<Aircraft> aircraft;
    std::vector<std::string> names;
    // Not owned; it points at the fixture's clock, which outlives the server in every test that
    // sets it.
    ManualClock* ticking = nullptr;
};

// Builds an aircraft known only by position and a fixed 30000 ft altitude, both stamped as ADS-B
// at `seen`. The value-initialised record leaves every other field unknown and signalLevel at 0,
// which the single-aircraft test relies on when it expects no signalLevel member.
Aircraft plane(uint32_t address, uint64_t seen, int messages, double lat, double lon)
{
    Aircraft a{};
    a.address = address;
    a.seen = seen;
    a.messages = messages;
    // Stale and expire times are offsets from `seen`, so the position counts as known for as long
    // as the server's clock stays within them.
    a.position.valid = {FieldOrigin::Adsb, seen, seen + kValidityStaleMs, seen + kValidityExpireMs};
    a.position.value = {lat, lon, 7};
    // Shares the position's validity so both fields age together.
    a.altitude.valid = a.position.valid;
    a.altitude.value = 30000;
    return a;
}

// Uses the same hex writer as the server, so searches match its address text exactly.
std::string hex(uint32_t address)
{
    std::string s;
    appendHexAddress(s, address);
    return s;
}

// The object of one aircraft in a list answer (its members are flat).
std::string objectOf(const std::string& json, uint32_t address)
{
    // Relies on "address" being the first member of each object; if it comes later, nothing is
    // found and the empty result fails the caller's check.
    const size_t at = json.find("{\"address\":\"" + hex(address) + "\"");
    if (at == std::string::npos)
        return {};
    // Cuts at the first closing brace after the start, which is the object's own end only while
    // none of its members nests an object.
    return json.substr(at, json.find('}', at) - at + 1);
}

// Formats a double through the server's own number writer, so expected text such as 52.25 or
// 1013.6 matches byte for byte.
std::string number(double v)
{
    std::string s;
    appendJsonNumber(s, v);
    return s;
}

// An age as the interface writes it: seconds with one decimal.
std::string ageText(uint64_t now, uint64_t then)
{
    // Rounds to the nearest tenth of a second: now 1012340 and then 1000000 give 12340 + 50 =
    // 12390, hence 123 tenths and "12.3". A time at or after now gives "0.0" rather than an
    // unsigned wrap.
    const uint64_t tenths = now > then ? (now - then + 50) / 100 : 0;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// Copies the frame's bytes into the plain vector type that the synthesiser takes alongside its own
// frames.
std::vector<uint8_t> bytesOf(const Frame& f) { return std::vector<uint8_t>(f.begin(), f.end()); }

// Emergency/priority status (type 28/1): `state` 1 is a general emergency.
Frame emergencyStatus(uint32_t address, uint32_t state)
{
    return extendedSquitter(address, 28, [&](Frame& f) {
        setMeBits(f, 6, 8, 1);
        // The state goes into ME bits 9 to 11; with state 1 the JSON is expected to say
        // "emergencyState":"general" and "emergency":true.
        setMeBits(f, 9, 11, state);
    });
}

// Target state (type 29, the DO-260B layout): 35008 ft selected on the
// FMS, 1013.6 hPa, heading 270, autopilot and LNAV engaged.
Frame targetState(uint32_t address)
{
    return extendedSquitter(address, 29, [&](Frame& f) {
        setMeBits(f, 6, 7, 1);
        setMeBits(f, 9, 9, 1);
        // The altitude field holds altitude / 32 + 1, that is 1094 + 1 = 1095 for 35008 ft, and
        // the page reading is expected to give back "selectedAltitude":35008.
        setMeBits(f, 10, 20, 35008 / 32 + 1);
        setMeBits(f, 21, 29, 268);
        setMeBits(f, 30, 30, 1);
        setMeBits(f, 31, 39, 384);
        setMeBits(f, 47, 48, 3);
        setMeBits(f, 54, 54, 1);
    });
}

// What the event stream sends until one whole aircraft event has come (its
// data ends with the removed list and a blank line), or 10 s pass: on a
// loaded machine an event may take a while.
std::string readEvent(int s)
{
    // Accumulates everything the socket yields, so the first call's result also holds the HTTP
    // response head.
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const size_t removed = got.find("\"removed\":");
        // An event counts as whole only once the closing "]}" and blank line follow its "removed"
        // member; searching from `removed` avoids matching an earlier "]}" in the aircraft list.
        if (removed != std::string::npos && got.find("]}\n\n", removed) != std::string::npos)
            return got;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // On timeout the partial text is returned, and the caller's find checks then fail with it
        // printed.
        if (left.count() <= 0)
            return got;
        bool closed = false;
        // A short read at a time, so that the loop sees the event as soon as it is whole.
        got += readAll(s, int(std::min<long long>(left.count(), 50)), &closed);
        // The server closing the stream ends the wait at once, since nothing more can come.
        if (closed)
            return got;
    }
}

class WebServerTest : public ReceiverFixture {
protected:
    WebServerOptions serverOptions()
    {
        WebServerOptions o;
        // Port 0 lets the system choose a free port; tests read it back through server.port(), so
        // parallel runs do not collide.
        o.port = 0;
        o.webRoot = (dir.path() / "web").string();
        o.clock = &clock;
        o.version = "0.1";
        o.sourceKind = "feed";
        o.updateIntervalMs = 60000; // the test reads the table itself (refresh)
        // The web root lives in the fixture's temporary folder and always gets an index page,
        // which the file test expects to be served for "/".
        std::filesystem::create_directories(o.webRoot);
        std::ofstream(o.webRoot + "/index.html") << "<title>map</title>";
        return o;
    }
    // The clock starts at 1000000 ms so that ages and times subtracted from it in the tests stay
    // positive.
    ManualClock clock{1000000};
    // Declared after the clock, and every server in these tests is declared later still, so each
    // server is destroyed before the table it reads.
    TableSource table;
};

} // namespace

// Decodes a synthesised radio recording and checks that each field the decoder knows about an
// aircraft appears in that aircraft's JSON object with the same value, then checks a few decoded
// values as literal text.
TEST_F(WebServerTest, TheAircraftJsonHoldsEveryValueOfAReplayedTable)
{
    // A recording of two aircraft: identity, position (even and odd),
    // velocity, a squawk in a surveillance reply, an emergency and a target
    // state for one, a rotorcraft's category for the other.
    const std::vector<std::vector<uint8_t>> frames = {
        synthIdentification(0x4CA2D6, "ABC123"), synthAirbornePosition(0x4CA2D6, 52.25, 4.75, 36000, false),
        synthAirbornePosition(0x4CA2D6, 52.25, 4.75, 36000, true), synthVelocity(0x4CA2D6, 420, 95, -640),
        synthIdentityReply(0x4CA2D6, 7421), bytesOf(emergencyStatus(0x4CA2D6, 1)), bytesOf(targetState(0x4CA2D6)),
        synthIdentification(0x3C6586, "DLH4XY", 7), synthAirbornePosition(0x3C6586, 50.04, 8.56, 12000, false),
        synthAirbornePosition(0x3C6586, 50.04, 8.56, 12000, true)};
    SynthOptions synth;
    synth.duration = 0.5;
    synth.rate = 200;
    uint64_t total = 0;
    // synthSchedule places each frame in time and reports the total sample count, which the
    // renderer needs to size its output.
    const std::vector<SynthReply> replies = synthSchedule(frames, synth, &total);
    const std::vector<uint8_t> bytes = synthRenderToMemory(replies, total, synth);
    const std::string path = (dir.path() / "sky.cu8").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = path;
    // Not realtime and not looping, so the recording is decoded as fast as possible and decoding
    // ends, which waitFinished waits for.
    source.realtime = false;
    source.loop = false;
    CRadio radio(source, options());
    radio.waitFinished();
    const std::vector<Aircraft> aircraft = radio.aircraftSnapshot();
    // Exactly two aircraft must come out; anything else means the decoder lost or split an
    // address, and the per-aircraft checks below would be meaningless.
    ASSERT_EQ(aircraft.size(), 2u);

    WebServerOptions o = serverOptions();
    o.clock = nullptr; // the radio's table keeps the process clock
    // Only one address gets a description; the empty string for the other is expected to leave out
    // the description member altogether, and the embedded quotes test that the text is escaped.
    o.describe = [](uint32_t address) { return address == 0x3C6586 ? std::string("A320 D-AIPX \"Lufthansa\"") : ""; };
    WebServer server(radio, o);
    ASSERT_TRUE(server.start(nullptr));
    const HttpAnswer answer = httpGet(server.port(), "/api/aircraft");
    ASSERT_EQ(answer.status, 200);
    EXPECT_NE(answer.head.find("Content-Type: application/json"), std::string::npos);
    // No cross-origin header unless allowOrigin is set; CrossOriginReadsOnlyWhenAllowed checks the
    // other case.
    EXPECT_EQ(answer.head.find("Access-Control-Allow-Origin"), std::string::npos);
    // stoull stops at the first non-digit, so this reads the number after "now": without needing
    // to find where it ends; ages below are computed against it.
    const uint64_t now = std::stoull(answer.body.substr(answer.body.find("\"now\":") + 6));

    for (const Aircraft& a : aircraft) {
        SCOPED_TRACE(hex(a.address));
        const std::string object = objectOf(answer.body, a.address);
        ASSERT_FALSE(object.empty()) << answer.body;
        std::vector<std::string> expected = {"\"messages\":" + std::to_string(a.messages)};
        // Callsign, position and altitude must be decoded for both aircraft; the remaining fields
        // are checked only when the decoder produced them.
        ASSERT_TRUE(a.callsign.known());
        std::string callsign(a.callsign.value.data());
        // The stored callsign is space padded, and the JSON carries it trimmed.
        callsign.erase(callsign.find_last_not_of(' ') + 1);
        expected.push_back("\"callsign\":\"" + callsign + "\"");
        ASSERT_TRUE(a.position.known());
        expected.push_back("\"lat\":" + number(a.position.value.lat));
        expected.push_back("\"lon\":" + number(a.position.value.lon));
        ASSERT_TRUE(a.altitude.known());
        expected.push_back("\"altitude\":" + std::to_string(a.altitude.value));
        if (a.speed.known())
            expected.push_back("\"speed\":" + std::to_string(a.speed.value));
        if (a.heading.known())
            expected.push_back("\"track\":" + std::to_string(a.heading.value));
        if (a.squawk.known()) {
            char buf[8];
            // The squawk is written as four zero-padded hex digits, so a value held as 0x7421
            // becomes "7421".
            std::snprintf(buf, sizeof buf, "%04x", unsigned(a.squawk.value));
            expected.push_back(std::string("\"squawk\":\"") + buf + "\"");
        }
        // The decoded detail, each value with its age.
        const auto withAge = [&](const char* name, const std::string& value, const FieldValidity& valid) {
            expected.push_back("\"" + std::string(name) + "\":" + value);
            expected.push_back("\"" + std::string(name) + "Age\":" + ageText(now, valid.updatedAt));
        };
        if (a.verticalRate.known()) {
            // A nonzero source means barometric, zero geometric.
            expected.push_back(std::string("\"verticalRateSource\":\"") +
                               (a.verticalRate.value.source ? "barometric" : "geometric") + "\"");
            // Each of these members is expected to be followed by a companion member named with
            // "Age", computed from the field's own update time rather than from the aircraft's.
            withAge("verticalRate", std::to_string(a.verticalRate.value.rate), a.verticalRate.valid);
        }
        if (a.onGround.known())
            withAge("onGround", a.onGround.value ? "true" : "false", a.onGround.valid);
        if (a.category.known()) {
            // Set 0 gives 'A' and code 3 gives '3', making "A3"; the rotorcraft below is expected
            // as "A7".
            const char set = char('A' + a.category.value.set);
            withAge("category", std::string("\"") + set + char('0' + a.category.value.code) + "\"", a.category.valid);
        }
        if (a.emergencyState.known())
            withAge("emergencyState", "\"" + std::string(emergencyName(a.emergencyState.value)) + "\"", a.emergencyState.valid);
        if (a.target.known()) {
            expected.push_back("\"selectedAltitude\":" + std::to_string(a.target.value.selectedAltitude));
            expected.push_back("\"selectedHeading\":" + number(a.target.value.selectedHeading));
            // The pressure setting is compared at one decimal: a stored value slightly off 1013.6
            // still becomes 10136 tenths after rounding, which is 1013.6.
            expected.push_back("\"baroSetting\":" + number(std::round(double(a.target.value.baroSetting) * 10) / 10));
            expected.push_back("\"targetAge\":" + ageText(now, a.target.valid.updatedAt));
        }
        // The emergency flag is present only when true; for any other aircraft the member must be
        // absent, not false.
        if (a.inEmergency())
            expected.push_back("\"emergency\":true");
        else
            EXPECT_EQ(object.find("\"emergency\""), std::string::npos) << object;
        for (const std::string& member : expected)
            EXPECT_NE(object.find(member), std::string::npos) << member << " in " << object;
        // The aircraft's own age is not compared to a value, only required.
        EXPECT_NE(object.find("\"age\":"), std::string::npos);
    }
    // The snapshot's order is not assumed, so the aircraft is picked by address.
    const Aircraft& first = aircraft[0].address == 0x4CA2D6 ? aircraft[0] : aircraft[1];
    // Guards the checks above: if the decoder dropped a field, the conditional expectations would
    // silently test nothing for it.
    EXPECT_TRUE(first.speed.known() && first.heading.known() && first.squawk.known());
    EXPECT_TRUE(first.verticalRate.known() && first.emergencyState.known() && first.target.known());
    EXPECT_EQ(first.verticalRate.value.rate, -640);
    EXPECT_TRUE(first.inEmergency());
    // The decoded values as a page reads them.
    const std::string one = objectOf(answer.body, 0x4CA2D6);
    // The literal members pin the names and formats the page reads, including the category's name
    // and kind and the autopilot modes as a list.
    for (const char* member : {R"("verticalRate":-640,"verticalRateSource":)", R"("category":"A3")",
                               R"("categoryName":"large")", R"("categoryKind":"jet")", R"("onGround":false)",
                               R"("emergency":true)", R"("emergencyState":"general")", R"("selectedAltitude":35008)",
                               R"("selectedAltitudeSource":"FMS")", R"("selectedHeading":270)",
                               R"("baroSetting":1013.6)", R"("autopilotModes":["autopilot","lnav"])"})
        EXPECT_NE(one.find(member), std::string::npos) << member << " in " << one;
    const std::string other = objectOf(answer.body, 0x3C6586);
    for (const char* member : {R"("category":"A7")", R"("categoryName":"rotorcraft")", R"("categoryKind":"rotorcraft")"})
        EXPECT_NE(other.find(member), std::string::npos) << member << " in " << other;
    EXPECT_NE(objectOf(answer.body, 0x3C6586).find(R"("description":"A320 D-AIPX \"Lufthansa\"")"), std::string::npos);
    // An empty description from the callback means no member at all.
    EXPECT_EQ(objectOf(answer.body, 0x4CA2D6).find("description"), std::string::npos);
}

// Drives the hand-set table through the server's refresh calls, then checks the receiver summary
// and the single-aircraft answer with its trail, signal level and lookup failures.
TEST_F(WebServerTest, OneAircraftCarriesItsTrailAndTheReceiverTellsAboutItself)
{
    WebServerOptions o = serverOptions();
    o.location = ReceiverLocation{51.5, -0.12, "loft"};
    o.mapAttribution = "Map data: \"Natural Earth\"";
    WebServer server(table, o);
    ASSERT_TRUE(server.start(nullptr));
    // Five readings, one of them taken twice (messages and rate below).
    for (int i = 0; i < 5; ++i) {
        clock.advance(1000);
        // Each reading adds one message to the first aircraft, from 10 to 14, while the second
        // stays at 1, so the last reading totals 15 messages.
        table.set({plane(0xABC123, clock.nowMilliseconds(), 10 + i, 50.0 + i, 8.0), plane(0x10, clock.nowMilliseconds(), 1, 1, 1)});
        // Each identical reading is refreshed twice; the expected totals below reflect the table's
        // counts, not the number of refresh calls.
        server.refresh();
        server.refresh();
    }
    const HttpAnswer receiver = httpGet(server.port(), "/api/receiver");
    ASSERT_EQ(receiver.status, 200);
    for (const char* member : {R"("version":"0.1")", R"("source":"feed")", R"("running":true)",
                               R"("location":{"lat":51.5,"lon":-0.12,"name":"loft"})", R"("aircraft":2)",
                               R"("status":"connected to 127.0.0.1:30005")",
                               R"("mapAttribution":"Map data: \"Natural Earth\"")"})
        EXPECT_NE(receiver.body.find(member), std::string::npos) << member << " in " << receiver.body;
    // 15 messages since the first reading, five seconds before.
    EXPECT_NE(receiver.body.find(R"("messagesPerSecond":3)"), std::string::npos) << receiver.body;
    EXPECT_NE(receiver.body.find(R"("messages":15)"), std::string::npos) << receiver.body;

    // The record's trail: a turn and a climb, then a jump no aircraft
    // could fly, which starts a new segment; the signal of its last message.
    const uint64_t now = clock.nowMilliseconds();
    Aircraft turning = plane(0xABC123, now, 14, 54, 8);
    // Trail points are added at 20 s and 10 s before now, so the answer carries their ages as 20.0
    // and 10.0.
    turning.trail.add(50, 8, 30000, now - 20000);
    turning.trail.add(50.02, 8.05, 31000, now - 10000);
    // About four degrees of latitude in ten seconds is a jump that starts a new segment; the point
    // is expected with null altitude, age 0.0 and a fifth element 1 marking the segment start.
    turning.trail.add(54, 8, kTrailNoAltitude, now);
    // A nonzero signal level is expected right after messages; the aircraft at 0x10, left at 0 by
    // plane, is expected to have no signalLevel member.
    turning.signalLevel = 181;
    table.set({turning, plane(0x10, now, 1, 1, 1)});
    server.refresh();
    HttpAnswer one = httpGet(server.port(), "/api/aircraft/ABC123");
    ASSERT_EQ(one.status, 200);
    EXPECT_NE(one.body.find(R"("trail":[[50,8,30000,20.0],[50.02,8.05,31000,10.0],[54,8,null,0.0,1]])"),
              std::string::npos)
        << one.body;
    EXPECT_NE(one.body.find(R"("messages":14,"signalLevel":181)"), std::string::npos) << one.body;
    EXPECT_EQ(httpGet(server.port(), "/api/aircraft/10").body.find("signalLevel"), std::string::npos);
    EXPECT_NE(httpGet(server.port(), "/api/aircraft/10").body.find(R"("trail":[])"), std::string::npos);
    // A well-formed address that is not in the table and text that is not hex both answer 404.
    EXPECT_EQ(httpGet(server.port(), "/api/aircraft/abcdef").status, 404);
    EXPECT_EQ(httpGet(server.port(), "/api/aircraft/xyz").status, 404);

    // An aircraft that left the table is not found.
    table.set({});
    server.refresh();
    // Once the table is empty and refreshed, the server's copy no longer holds the aircraft
    // either.
    EXPECT_EQ(httpGet(server.port(), "/api/aircraft/abc123").status, 404);
}

TEST_F(WebServerTest, MergedFeedsTellWhoHeardEachAircraft)
{
    WebServer server(table, serverOptions());
    ASSERT_TRUE(server.start(nullptr));
    Aircraft heard = plane(0xABC123, clock.nowMilliseconds(), 5, 50, 8);
    // Feeds 0 and 2 heard it; with names "loft", "club" and "hill" these are expected as
    // ["loft","hill"], and feed 2 as the strongest receiver.
    heard.heardBy.set(0);
    heard.heardBy.set(2);
    heard.strongestFeed = 2;
    heard.strongestLevel = 200;
    // One receiver alone: nobody is named, whatever the record holds.
    table.set({heard});
    server.refresh();
    EXPECT_EQ(httpGet(server.port(), "/api/aircraft").body.find("receivers"), std::string::npos);
    {
        // Written under the source's mutex because the server thread reads names through
        // receiverNames.
        std::lock_guard<std::mutex> guard(table.mutex);
        table.names = {"loft", "club", "hill"};
    }
    // The names take effect only after a refresh, which is why one is made before the check.
    server.refresh();
    const std::string expected = R"("receivers":["loft","hill"],"strongestLevel":200,"strongestReceiver":"hill")";
    EXPECT_NE(httpGet(server.port(), "/api/aircraft").body.find(expected), std::string::npos);
    EXPECT_NE(httpGet(server.port(), "/api/aircraft/ABC123").body.find(expected), std::string::npos);
}

TEST_F(WebServerTest, TheEventStreamSendsTheTableAndThenItsChanges)
{
    table.set({plane(0x111111, clock.nowMilliseconds(), 1, 1, 1), plane(0x222222, clock.nowMilliseconds(), 1, 2, 2)});
    WebServer server(table, serverOptions());
    ASSERT_TRUE(server.start(nullptr));
    const int s = connectTo(server.port());
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
    // MSG_NOSIGNAL keeps a send to a closed socket from raising SIGPIPE in the test process.
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string first = readEvent(s);
    EXPECT_NE(first.find("Content-Type: text/event-stream"), std::string::npos);
    // The first event after subscribing holds the whole table, marked full.
    EXPECT_NE(first.find("\"full\":true"), std::string::npos);
    EXPECT_NE(first.find("\"111111\""), std::string::npos);
    EXPECT_NE(first.find("\"222222\""), std::string::npos);

    // 111111 heard again, 222222 gone, 333333 new.
    clock.advance(1000);
    // 111111 is changed by its message count going from 1 to 2, so it belongs in the delta along
    // with the new 333333.
    table.set({plane(0x333333, clock.nowMilliseconds(), 1, 3, 3), plane(0x111111, clock.nowMilliseconds(), 2, 1, 1)});
    server.refresh();
    const std::string delta = readEvent(s);
    EXPECT_NE(delta.find("\"full\":false"), std::string::npos) << delta;
    EXPECT_NE(delta.find("{\"address\":\"333333\""), std::string::npos);
    EXPECT_NE(delta.find("{\"address\":\"111111\""), std::string::npos);
    EXPECT_NE(delta.find("\"removed\":[\"222222\"]"), std::string::npos) << delta;

    // Nothing changed: an empty change, not the whole table again.
    clock.advance(1000);
    // The clock moves but no seen time changes, so the table is identical and the event is
    // expected to carry two empty lists.
    server.refresh();
    const std::string quiet = readEvent(s);
    EXPECT_NE(quiet.find("\"aircraft\":[],\"removed\":[]"), std::string::npos) << quiet;
    // The server must notice the closed socket on its own; nothing here waits for it.
    close(s);
}

TEST_F(WebServerTest, FilesComeOnlyFromTheWebFolderAndOnlyGetAndHeadAreServed)
{
    WebServerOptions o = serverOptions();
    // The secret file sits one level above the web root, the target every traversal attempt below
    // aims at.
    const std::filesystem::path outside = dir.path() / "secret.txt";
    std::ofstream(outside) << "secret";
    std::filesystem::create_directories(o.webRoot + "/js");
    std::ofstream(o.webRoot + "/js/app.js") << "let a = 1;";
    std::ofstream(o.webRoot + "/.hidden") << "hidden";
    // A symlinked file and a symlinked folder inside the root both point outside it and must be
    // refused.
    std::filesystem::create_symlink(outside, o.webRoot + "/link.txt");
    std::filesystem::create_directory_symlink(dir.path(), o.webRoot + "/up");
    WebServer server(table, o);
    ASSERT_TRUE(server.start(nullptr));

    HttpAnswer index = httpGet(server.port(), "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.body, "<title>map</title>");
    EXPECT_NE(index.head.find("text/html"), std::string::npos);
    HttpAnswer js = httpGet(server.port(), "/js/app.js");
    EXPECT_EQ(js.status, 200);
    EXPECT_NE(js.head.find("text/javascript"), std::string::npos);
    HttpAnswer head = httpGet(server.port(), "/js/app.js", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
    // The leaflet path is answered from the system folder if that file exists there, and 404
    // otherwise, so the expectation follows the machine.
    EXPECT_EQ(httpGet(server.port(), "/leaflet/leaflet.js").status,
              std::filesystem::exists("/usr/share/javascript/leaflet/leaflet.js") ? 200 : 404);

    // Covers plain and percent-encoded dot segments in either case, double encoding, backslashes,
    // a doubled slash, an embedded NUL, hidden files, links, a folder without an index and a
    // missing file.
    for (const char* target : {"/../secret.txt", "/js/../../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt",
                               "/js/%2e%2e/%2e%2e/secret.txt", "/%252e%252e/secret.txt", "/.hidden", "/link.txt",
                               "/up/secret.txt", "/js/..%5c..%5csecret.txt", "//etc/passwd", "/index.html%00.js",
                               "/leaflet/../../../../etc/passwd", "/leaflet/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                               "/js/", "/nothing.html"}) {
        SCOPED_TRACE(target);
        const HttpAnswer a = httpGet(server.port(), target);
        // Either refusal is accepted, but the body must never carry the secret's text or a
        // password file line.
        EXPECT_TRUE(a.status == 404 || a.status == 400) << a.status;
        EXPECT_EQ(a.body.find("secret"), std::string::npos);
        EXPECT_EQ(a.body.find("root:"), std::string::npos);
    }
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        SCOPED_TRACE(method);
        // A body with its length and Connection: close, so the answer can be read until the server
        // closes.
        const HttpAnswer a = httpRaw(server.port(), std::string(method) +
                                                        " /api/aircraft HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                                        "Connection: close\r\n\r\nabcd");
        EXPECT_EQ(a.status, 405);
        // Each refused method must be told which methods are allowed.
        EXPECT_NE(a.head.find("Allow: GET, HEAD"), std::string::npos);
    }
}

TEST_F(WebServerTest, CrossOriginReadsOnlyWhenAllowed)
{
    WebServerOptions o = serverOptions();
    o.allowOrigin = "http://example.org";
    WebServer server(table, o);
    ASSERT_TRUE(server.start(nullptr));
    EXPECT_NE(httpGet(server.port(), "/api/aircraft").head.find("Access-Control-Allow-Origin: http://example.org"),
              std::string::npos);
}

TEST_F(WebServerTest, ABusyPortIsReported)
{
    WebServer first(table, serverOptions());
    ASSERT_TRUE(first.start(nullptr));
    WebServerOptions o = serverOptions();
    o.port = first.port();
    WebServer second(table, o);
    std::string problem;
    EXPECT_FALSE(second.start(&problem));
    // rfind at position 0 checks only that the message starts with this text; what follows the
    // colon is left unchecked.
    EXPECT_EQ(problem.rfind("cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": ", 0), 0u) << problem;
}

// Misbehaving clients: each is answered or closed, and the server goes on
// serving everyone else meanwhile.
class HostileClientTest : public WebServerTest {
protected:
    // A thousand aircraft make the answers and event updates large, and the short timeouts let the
    // misbehaving clients below be cut off within a few seconds.
    void SetUp() override
    {
        WebServerTest::SetUp();
        std::vector<Aircraft> many;
        for (uint32_t i = 0; i < 1000; ++i)
            many.push_back(plane(0x100000 + i, clock.nowMilliseconds(), int(i), 40 + i * 0.01, 2 + i * 0.01));
        table.set(many);
        WebServerOptions o = serverOptions();
        // 20 ms between updates makes fifty event updates a second.
        o.updateIntervalMs = 20;
        o.idleTimeoutMs = 3000;
        o.requestTimeoutMs = 1000;
        o.writeTimeoutMs = 500;
        server = std::make_unique<WebServer>(table, o);
        ASSERT_TRUE(server->start(nullptr));
    }
    void expectServing()
    {
        const HttpAnswer a = httpGet(server->port(), "/api/receiver");
        EXPECT_EQ(a.status, 200);
        // The count proves the answer came from this table, not merely that a 200 arrived.
        EXPECT_NE(a.body.find("\"aircraft\":1000"), std::string::npos);
    }
    std::unique_ptr<WebServer> server;
};

TEST_F(HostileClientTest, OverLongRequestLinesAndHeadersAreRefused)
{
    // A 20000-byte request line must be refused and the connection closed, not answered as a page.
    const HttpAnswer longLine = httpRaw(server->port(), "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(longLine.closed);
    EXPECT_NE(longLine.status, 200);
    std::string headers = "GET / HTTP/1.1\r\n";
    // 2000 headers of about 55 bytes each make roughly 110 KB of headers.
    for (int i = 0; i < 2000; ++i)
        headers += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'x') + "\r\n";
    const HttpAnswer longHeaders = httpRaw(server->port(), headers + "\r\n");
    EXPECT_TRUE(longHeaders.closed);
    EXPECT_NE(longHeaders.status, 200);
    expectServing();
}

TEST_F(HostileClientTest, SeventyConnectionsGetSixtyFourAndTheRestAreTurnedAway)
{
    std::vector<int> held;
    // 64 silent connections fill every place the server offers; none sends a request.
    for (int i = 0; i < 64; ++i)
        held.push_back(connectTo(server->port()));
    // Held but silent: each has taken its place by the time the next come.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int busy = 0;
    for (int i = 0; i < 6; ++i) {
        const HttpAnswer a = httpGet(server->port(), "/api/receiver");
        // Each of the six further clients must get 503 and a closed connection while the 64 are
        // held.
        busy += a.status == 503;
        EXPECT_TRUE(a.closed);
    }
    EXPECT_EQ(busy, 6);
    for (int s : held)
        close(s);
    // The pause lets the server notice the closed sockets and free their places before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expectServing();
}

TEST_F(HostileClientTest, AnEventStreamNobodyReadsIsDropped)
{
    const int s = connectTo(server->port(), 4096);
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    // Never read while the server pushes a thousand changed aircraft fifty times a second.
    {
        std::lock_guard<std::mutex> guard(table.mutex);
        table.ticking = &clock;
    }
    // The server's buffers take a while to fill, longer on a loaded machine;
    // what it had sent is read after each silence, and the silence begins
    // again until the server gives the stream up (it never would, were a
    // stuck reader kept).
    bool closed = false;
    size_t got = 0;
    // At most ten silences of 2.5 s, about 25 s in all, before the test gives up waiting for the
    // server to drop the stream.
    for (int silence = 0; silence < 10 && !closed; ++silence) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // Checked during every silence: the unread stream must not hold up other clients.
        expectServing();
        // Reading after each silence drains what the server had already queued, so only a stream
        // that stays unread long enough is dropped.
        got += readAll(s, 1000, &closed).size();
    }
    EXPECT_TRUE(closed) << got << " bytes read";
    close(s);
}

TEST_F(HostileClientTest, AClientSendingOneByteAtATimeIsCutOff)
{
    const int s = connectTo(server->port());
    const std::string request = "GET /api/receiver HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (char c : request) {
        // One byte per send, with a pause of up to 200 ms after each while waiting for the server.
        if (send(s, &c, 1, MSG_NOSIGNAL) != 1)
            break;
        // Meanwhile everyone else is served.
        if (c == 'T')
            expectServing();
        pollfd p{s, POLLIN, 0};
        // Anything readable means the server answered or closed, so the loop reads it and stops
        // sending.
        if (poll(&p, 1, 200) > 0) {
            readAll(s, 100, &closed);
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(closed);
    // The 1000 ms request timeout must cut the client off well before the whole request could
    // trickle in.
    EXPECT_LT(seconds, 3.0);
    close(s);
}

TEST_F(HostileClientTest, StoppingDoesNotWaitForHeldClients)
{
    std::vector<int> held;
    for (int i = 0; i < 10; ++i)
        held.push_back(connectTo(server->port()));
    const int events = connectTo(server->port());
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: x\r\n\r\n";
    send(events, request.data(), request.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    server->stop();
    // Stopping must not wait for the 3000 ms idle timeout of the ten silent clients or for the
    // open event stream.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    for (int s : held)
        close(s);
    close(events);
}

// The rows the history tests below keep and ask for.
static void writeHistoryRows(HistoryBackend& history)
{
    HistoryBatch batch;
    FlightRow f;
    f.address = 0x4CA2D6;
    f.firstSeenMs = 1'000'000;
    f.lastSeenMs = 1'060'000;
    f.callsigns = "EIN12A";
    f.messages = 42;
    batch.flights = {f};
    // The second position's false flag and zero altitude are expected in the track as null
    // altitude.
    batch.positions = {{0x4CA2D6, 1'000'000, 52.5, 4.25, true, 30000}, {0x4CA2D6, 1'060'000, 52.6, 4.5, false, 0}};
    MinuteStatsRow m;
    m.minuteMs = 960'000;
    m.messages = 42;
    m.aircraft = 1;
    // expectHistoryAnswers expects this coverage row back as [90,3,75].
    m.coverage = {{18, 3, 75000, 52.6, 4.5}};
    batch.minutes = {m};
    ASSERT_TRUE(history.write(batch).ok());
}

static void expectHistoryAnswers(uint16_t port)
{
    HttpAnswer flights = httpGet(port, "/api/history/flights?since=0");
    EXPECT_EQ(flights.status, 200);
    EXPECT_NE(flights.body.find("\"address\":\"4ca2d6\""), std::string::npos) << flights.body;
    EXPECT_NE(flights.body.find("\"callsigns\":[\"EIN12A\"]"), std::string::npos) << flights.body;
    // A since value later than both seen times gives an empty list.
    EXPECT_EQ(httpGet(port, "/api/history/flights?since=2000000").body, "[]");
    HttpAnswer track = httpGet(port, "/api/history/track/4ca2d6");
    EXPECT_EQ(track.status, 200);
    EXPECT_NE(track.body.find("[1000000,52.5,4.25,30000],[1060000,52.6,4.5,null]"), std::string::npos) << track.body;
    HttpAnswer stats = httpGet(port, "/api/history/stats?since=0");
    EXPECT_NE(stats.body.find("\"coverage\":[[90,3,75]]"), std::string::npos) << stats.body;
    // A since value that is not a number is a bad request, not an empty answer.
    EXPECT_EQ(httpGet(port, "/api/history/flights?since=yesterday").status, 400);
    EXPECT_EQ(httpGet(port, "/api/history/nothing").status, 404);
}

// /api/history/...: the flights, a track and the counts from the store.
TEST_F(WebServerTest, TheHistoryAnswersFromItsStore)
{
    // The store is written and closed in its own scope before the server opens the same file.
    const std::string store = (dir.path() / "history.db").string();
    {
        HistoryStatus status;
        auto history = openSqliteHistory(store, &status);
        ASSERT_TRUE(history) << status.message;
        writeHistoryRows(*history);
    }
    WebServerOptions o = serverOptions();
    o.historyPath = store;
    WebServer server(table, o);
    std::string problem;
    ASSERT_TRUE(server.start(&problem)) << problem;
    expectHistoryAnswers(server.port());
    server.stop();

    // A server without a store: none kept.
    WebServer none(table, serverOptions());
    ASSERT_TRUE(none.start(&problem)) << problem;
    // With no history path, every history request is 404.
    EXPECT_EQ(httpGet(none.port(), "/api/history/flights").status, 404);
}

// The same answers from a ClickHouse store, when the test run has a server.
TEST_F(WebServerTest, TheHistoryAnswersFromAClickHouseStoreToo)
{
    const char* url = std::getenv("AEROVANE_CLICKHOUSE_URL");
    if (!url || std::string(url).rfind("http://", 0) != 0)
        GTEST_SKIP() << "no ClickHouse server: AEROVANE_CLICKHOUSE_URL is not set (scripts/test.sh starts one with "
                        "scripts/start-clickhouse.sh)";
    // The scheme is stripped and the database named after the process id, so concurrent runs write
    // separate tables.
    const std::string store =
        "clickhouse://" + std::string(url).substr(7) + "/web_history_" + std::to_string(getpid());
    {
        HistoryStatus status;
        auto history = openHistoryStore(store, &status);
        ASSERT_TRUE(history) << status.message;
        writeHistoryRows(*history);
    } // its writer sends what it holds before it goes
    WebServerOptions o = serverOptions();
    o.historyPath = store;
    WebServer server(table, o);
    std::string problem;
    ASSERT_TRUE(server.start(&problem)) << problem;
    expectHistoryAnswers(server.port());
    server.stop();
}
