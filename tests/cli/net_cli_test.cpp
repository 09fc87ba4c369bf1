// `replay --net` and `net --connect` as whole processes on real sockets: the
// Beast round trip, and the BaseStation lines of a live run checked against
// what `decode` says of the same frames.
#include "support/loopback.h"
#include "cli/commands.h"
#include "cli/synth.h"
#include "support/test_support.h"

#include "cli/run_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>

#include "history/sqlite_backend.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the command-line tool as child processes on loopback sockets and checks what its network
// servers and clients produce: Beast, BaseStation, merged tables and the history. Tool spawns the
// fake-device build with standard output and error sent to files named after it, and tests poll
// those files for the tool's own readiness messages. The order is always to start the server, wait
// for "serving", start the client, wait for "connected", let the server end, then SIGTERM the
// client and compare. The recordings are made by the synth helpers, and the comparison helpers
// strip the fields that differ between runs.
extern char** environ;

namespace {

// A socket connected to 127.0.0.1:port, or -1.
int connectLocal(int port)
{
    // When socket fails, s is -1, connect on it fails too, and the function still returns -1.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The tool as a process, standard output and error into files.
struct Tool {
    pid_t pid = -1;
    std::string out, err;

    // The output files are relative to the current directory and are truncated on each start; for
    // example, name "replay" gives "replay.out" and "replay.err".
    Tool(const std::string& name, std::vector<std::string> args) : out(name + ".out"), err(name + ".err")
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // argv[0] is the binary's path, so the first element of args acts as the subcommand, as in
        // {"replay", "--net", ...}.
        args.insert(args.begin(), AEROVANE_CLI_FAKE);
        // The pointers point into the strings of args, which stay alive until posix_spawn has
        // copied them.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, AEROVANE_CLI_FAKE, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Kills and reaps any child that wait did not collect, so a failed ASSERT that leaves the test
    // early does not leave a server running or a zombie behind.
    ~Tool()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Reads the whole file as bytes; if the file is missing, the result is an empty string.
    static std::string read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string output() const { return read(out); }
    std::string errors() const { return read(err); }

    // Waits until standard error holds `text`.
    bool waitForErr(const std::string& text, int timeoutMs) const
    {
        // Each try reads the whole error file again, every 20 ms, so text written at any point
        // since the start is found.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (errors().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The exit code, or -1 when it did not end in time (then it is killed).
    int wait(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        // Polls with WNOHANG every 10 ms. On timeout pid is kept, so the destructor still kills
        // the child.
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Clearing pid stops the destructor from signalling a process that has already been
        // reaped.
        pid = -1;
        // A child ended by a signal also gives -1, so a test that expects 0 after SIGTERM needs
        // the tool to handle the signal and exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A recording of a few aircraft: identification, airborne positions (even
// and odd), velocity and all-call replies, after `leadSeconds` of quiet so
// that clients can connect before the first reply is served.
std::string makeRecording(double leadSeconds)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t k = 0; k < 3; ++k) {
        // Aircraft 0x3C6500 to 0x3C6502, at 50.0/8.5, 50.1/8.6 and 50.2/8.7 degrees and 30000,
        // 31000 and 32000 ft.
        const uint32_t address = 0x3C6500 + k;
        frames.push_back(synthAirbornePosition(address, 50.0 + k * 0.1, 8.5 + k * 0.1, 30000 + int(k) * 1000, false));
        frames.push_back(synthAirbornePosition(address, 50.0 + k * 0.1, 8.5 + k * 0.1, 30000 + int(k) * 1000, true));
        // The first byte 0x5D has downlink format 11 in its top five bits, and the next three
        // bytes carry the address.
        frames.push_back(synthBuildFrame({0x5D, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)}));
    }
    std::string hex = "8D4840D6202CC371C32CE0576098"; // identification KLM1023
    std::vector<uint8_t> id, velocity;
    synthParseFrame(hex, id);
    synthParseFrame("8D485020994409940838175B284F", velocity);
    // Eleven frames in all: three for each of the three aircraft, plus these two. The first test
    // expects address 4840D6 from this frame in the table.
    frames.push_back(id);
    frames.push_back(velocity);

    SynthOptions options;
    options.rate = 100;
    options.duration = 2.0;
    uint64_t total = 0;
    const auto replies = synthSchedule(frames, options, &total);
    std::ofstream file("net.cu8", std::ios::binary);
    const std::string quiet(size_t(leadSeconds * kSynthSampleRate) * 2, char(0x80));
    file.write(quiet.data(), std::streamsize(quiet.size()));
    // The rendered replies follow the quiet lead in the same file, so every reply is shifted by
    // the lead.
    synthRender(replies, total, options,
                [&](const uint8_t* b, size_t n) { file.write(reinterpret_cast<const char*>(b), std::streamsize(n)); });
    return "net.cu8";
}

// Drops trailing newlines and returns the text after the last remaining newline, or the whole text
// if there is none; "a\nb\n\n" gives "b". The tests use it to take the final table line.
std::string lastLine(const std::string& text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

// The table without the times of the last message, which follow each
// program's own clock.
std::string withoutTimes(const std::string& table)
{
    // Removes the key, its number and one following comma: {"address":"X","seen":5,"alt":1}
    // becomes {"address":"X","alt":1}.
    return std::regex_replace(table, std::regex("\"seen\":[0-9]+,?"), "");
}

// getline drops a trailing empty field, so one is added back: "a,b," gives {"a","b",""} and ""
// gives {}. The BaseStation checks rely on this to count 22 fields when the last ones are empty.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    if (!s.empty() && s.back() == sep)
        parts.emplace_back();
    return parts;
}

std::string jsonField(const std::string& object, const std::string& key)
{
    std::smatch m;
    // Takes either a quoted string, which is returned without its quotes, or an integer. A missing
    // key gives "", which the callers treat as "no value"; the key goes into the pattern
    // unescaped.
    if (std::regex_search(object, m, std::regex("\"" + key + "\":(\"[^\"]*\"|-?[0-9]+)"))) {
        std::string v = m[1];
        if (v.front() == '"')
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return "";
}

} // namespace

TEST(NetCli, BeastRoundTripGivesTheReplaysTable)
{
    TempDirectory dir;
    const std::string recording = makeRecording(2.0);
    // Only the Beast port is chosen here; the AVR and SBS ports are passed as 0.
    const std::string port = std::to_string(freePort());

    Tool replay("replay", {"replay", "--net", "--table", "--net-avr-port", "0", "--net-sbs-port", "0",
                           "--net-beast-port", port, recording});
    // The client starts only after the server says it is listening. The recording's 2 s quiet lead
    // leaves time for the connection before the first reply.
    ASSERT_TRUE(replay.waitForErr("serving Beast on 127.0.0.1:" + port, 20000)) << replay.errors();
    Tool net("net", {"net", "--connect", "127.0.0.1:" + port, "--table"});
    ASSERT_TRUE(net.waitForErr("connected to 127.0.0.1:" + port, 10000)) << net.errors();

    // The replay ends by itself once the recording is served; only after that does the client see
    // the link close.
    EXPECT_EQ(replay.wait(60000), 0) << replay.errors();
    // Everything served has been read once the server has closed the link.
    EXPECT_TRUE(net.waitForErr("closed the connection", 10000)) << net.errors();
    // The client does not end on its own when the source closes, so it is stopped with SIGTERM,
    // and it must still exit with 0.
    kill(net.pid, SIGTERM);
    EXPECT_EQ(net.wait(10000), 0);

    EXPECT_NE(net.errors().find("(Beast)"), std::string::npos) << net.errors();
    // The replay's last line is its table; the times are removed because each process stamps them
    // with its own clock.
    const std::string expected = withoutTimes(lastLine(replay.output()));
    EXPECT_NE(expected.find("\"4840D6\""), std::string::npos) << expected;
    EXPECT_NE(expected.find("\"3C6502\""), std::string::npos) << expected;
    EXPECT_EQ(withoutTimes(lastLine(net.output())), expected);
    // And the frames printed on the way are the replay's, in order.
    const std::string replayed = replay.output().substr(0, replay.output().rfind('['));
    const std::string received = net.output().substr(0, net.output().rfind('['));
    EXPECT_EQ(received, replayed);
}

TEST(NetCli, LiveBaseStationLinesAgreeWithDecode)
{
    TempDirectory dir;
    const std::string recording = makeRecording(2.0);
    const int port = freePort();

    Tool replay("replay", {"replay", "--net", "--net-avr-port", "0", "--net-beast-port", "0", "--net-sbs-port",
                           std::to_string(port), recording});
    ASSERT_TRUE(replay.waitForErr("serving SBS on 127.0.0.1:", 20000)) << replay.errors();

    const int s = connectLocal(port);
    ASSERT_GE(s, 0);
    std::string received;
    char buf[4096];
    ssize_t n;
    // Reads until the server closes the connection (recv returns 0) or an error occurs; everything
    // served ends up in received.
    while ((n = recv(s, buf, sizeof buf, 0)) > 0)
        received.append(buf, size_t(n));
    close(s);
    EXPECT_EQ(replay.wait(60000), 0);

    // What decode says of the frames the replay accepted, in the same order.
    std::istringstream frames(replay.output());
    std::ostringstream decodedOut, decodeErr;
    ASSERT_EQ(cliDecode({}, CliStreams{frames, decodedOut, decodeErr}), 0);
    std::vector<std::string> expected;
    for (const std::string& object : split(decodedOut.str(), '\n')) {
        if (object.empty())
            continue;
        const int df = std::stoi(jsonField(object, "downlinkFormat"));
        const std::string es = jsonField(object, "esType");
        const int tc = es.empty() ? 0 : std::stoi(es);
        // Extended squitters of type code 28 are dropped from the expected list. The later size
        // check requires that they have no BaseStation line.
        if (df == 17 && tc == 28)
            continue;
        expected.push_back(object);
    }

    // Every line, the last one included, must end in CR LF. The lines are split on LF and the CR
    // is checked and removed.
    ASSERT_EQ(received.size() >= 2 ? received.substr(received.size() - 2) : "", "\r\n");
    std::vector<std::string> lines;
    for (std::string line : split(received, '\n')) {
        if (line.empty())
            continue;
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        lines.push_back(line);
    }
    // More than 100 lines shows that the recording was played many times over, not just once per
    // frame.
    ASSERT_GT(lines.size(), 100u);
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i] + "  <->  " + expected[i]);
        const std::vector<std::string> f = split(lines[i], ',');
        ASSERT_EQ(f.size(), 22u);
        EXPECT_EQ(f[0], "MSG");
        const std::string& object = expected[i];
        const int df = std::stoi(jsonField(object, "downlinkFormat"));
        const std::string es = jsonField(object, "esType");
        const int tc = es.empty() ? 0 : std::stoi(es);
        // Maps a frame to its MSG transmission type: DF11 gives 8, type codes up to 4 give 1, type
        // code 19 gives 4, and all others give 3. For example, an airborne position with type code
        // 11 gives 3.
        const int type = df == 11 ? 8 : tc <= 4 ? 1 : tc == 19 ? 4 : 3;
        EXPECT_EQ(f[1], std::to_string(type));
        // Field 4 is the address as the same hex string that decode gives. Fields 6 and 7 are date
        // and time, and field 8 must repeat the date of field 6.
        EXPECT_EQ(f[4], jsonField(object, "address"));
        EXPECT_TRUE(std::regex_match(f[6], std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2}")));
        EXPECT_TRUE(std::regex_match(f[7], std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}")));
        EXPECT_EQ(f[8], f[6]);
        // Decode keeps the callsign's padding spaces, while the BaseStation field has them
        // trimmed.
        std::string callsign = jsonField(object, "callsign");
        while (!callsign.empty() && callsign.back() == ' ')
            callsign.pop_back();
        EXPECT_EQ(f[10], callsign);
        EXPECT_EQ(f[11], jsonField(object, "altitude"));
        if (type == 4) {
            EXPECT_EQ(f[12], jsonField(object, "speed"));
            EXPECT_EQ(f[13], jsonField(object, "heading"));
            // The single velocity frame in the recording is expected to give a vertical rate of
            // -832 in field 16.
            EXPECT_EQ(f[16], "-832");
        } else {
            EXPECT_EQ(f[12], "");
            EXPECT_EQ(f[13], "");
        }
        if (type == 3 && !f[14].empty()) {
            // A decoded position lies near where the recording put it.
            EXPECT_NEAR(std::stod(f[14]), 50.1, 0.2);
            EXPECT_NEAR(std::stod(f[15]), 8.6, 0.2);
        }
        EXPECT_EQ(f[17], jsonField(object, "squawk"));
        EXPECT_EQ(f[21], "0");
    }
    // Positions were decoded and given.
    EXPECT_NE(received.find(",50.0"), std::string::npos);
}

TEST(NetCli, WrongNetOptionsAreToldWithExitCodeTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case runs cliMain in-process. It must return 2, write the message to the error stream
    // and print nothing on standard output.
    const Case cases[] = {
        {{"replay", "--net", "--net-sbs-port", "x", "rec.cu8"}, "--net-sbs-port: 'x' is not a port number (0 to 65535)"},
        {{"replay", "--net", "--net-beast-port=70000", "rec.cu8"},
         "--net-beast-port: '70000' is not a port number (0 to 65535)"},
        {{"replay", "--net-bind"}, "--net-bind needs a value"},
        {{"receive", "--net-avr-port"}, "--net-avr-port needs a value"},
        {{"net"}, "no source given (--connect HOST:PORT)"},
        {{"net", "--connect", "roof"}, "'roof' is not HOST:PORT"},
        {{"net", "--connect", "roof:1", "--bogus"}, "unknown argument '--bogus'"},
        {{"replay", "--http=x", "rec.cu8"}, "--http: 'x' is not [ADDR:]PORT"},
        {{"replay", "--http", "--location", "north", "rec.cu8"}, "--location: 'north' is not LAT,LON in degrees"},
        // A word after --http that is no [ADDR:]PORT is not its value.
        {{"net", "--connect", "roof:1", "--http", "70000"}, "unknown argument '70000'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::istringstream in;
        std::ostringstream out, err;
        // The program name comes first, as a shell would pass it, so c.args begins with the
        // subcommand.
        std::vector<std::string> argv{"aerovane-cli"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        EXPECT_EQ(cliMain(int(raw.size()), raw.data(), CliStreams{in, out, err}), 2);
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
        EXPECT_EQ(out.str(), "");
    }
}

TEST(NetCli, AWebMapThatCannotListenEndsTheReplay)
{
    const int busy = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t len = sizeof a;
    getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    std::string err;
    // The port is held by the listening socket above, so the web map cannot listen on it and the
    // replay must end with 1 instead of serving.
    EXPECT_EQ(runCli("replay", {"--http", port, makeRecording(0)}, err), 1);
    EXPECT_NE(err.find("aerovane-cli replay: cannot listen on 127.0.0.1:" + port + ": "), std::string::npos) << err;
    close(busy);
}

TEST(NetCli, ReceiveServesWhileTheStickRuns)
{
    TempDirectory dir;
    const int port = freePort();
    // The variable is set only while the child is spawned. posix_spawn passes environ as it is at
    // that moment, and it is removed right after so that later tests do not inherit it.
    setenv("AEROVANE_FAKE_RTLSDR_DEVICES", "1", 1);
    Tool receive("receive", {"receive", "--net", "--net-avr-port", "0", "--net-beast-port", "0", "--net-sbs-port",
                             std::to_string(port)});
    unsetenv("AEROVANE_FAKE_RTLSDR_DEVICES");
    ASSERT_TRUE(receive.waitForErr("serving SBS on 127.0.0.1:" + std::to_string(port) + "\n", 20000))
        << receive.errors();
    const int s = connectLocal(port);
    ASSERT_GE(s, 0);
    // SIGTERM is sent only after the device setup is reported, so the stop happens while the
    // receiver is running.
    ASSERT_TRUE(receive.waitForErr("Finished configuring the device.\n", 20000)) << receive.errors();
    kill(receive.pid, SIGTERM);
    EXPECT_EQ(receive.wait(20000), 0);
    // The outputs closed with the receiver.
    char c;
    // A recv result of 0 is an orderly end of stream, so the SBS server closed its client when the
    // receiver stopped.
    EXPECT_EQ(recv(s, &c, 1, 0), 0);
    close(s);
}

namespace {

// Positions and all-call replies of aircraft 0x3C6600 + k, one schedule for
// all of them, so that a reply two recordings share sits at the same time in
// both (as two receivers hear it).
std::vector<SynthReply> sharedSchedule(uint64_t* total, double leadSeconds)
{
    std::vector<std::vector<uint8_t>> frames;
    // Five aircraft, 0x3C6600 to 0x3C6604, with three frames each: fifteen replies in all.
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t address = 0x3C6600 + k;
        frames.push_back(synthAirbornePosition(address, 48.0 + k * 0.2, 11.0 + k * 0.2, 20000 + int(k) * 500, false));
        frames.push_back(synthAirbornePosition(address, 48.0 + k * 0.2, 11.0 + k * 0.2, 20000 + int(k) * 500, true));
        frames.push_back(synthBuildFrame({0x5D, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)}));
    }
    SynthOptions options;
    options.rate = 60;
    auto replies = synthSchedule(frames, options, total);
    const double lead = leadSeconds * kSynthSampleRate;
    // Each start is moved by the lead (seconds times kSynthSampleRate samples). The total grows by
    // the same amount plus 2400 samples of tail, so the last reply fits.
    for (SynthReply& r : replies)
        r.start += lead;
    *total += uint64_t(lead) + 2400;
    return replies;
}

// The replies of the aircraft `which` (numbers k) into `path`.
void writeRecording(const std::string& path, const std::vector<SynthReply>& all, uint64_t total,
                    const std::vector<uint32_t>& which)
{
    std::vector<SynthReply> mine;
    for (const SynthReply& r : all) {
        // Both the DF11 and the DF17 frames used here carry the address in bytes 1 to 3, so this
        // one rule selects each reply of the chosen aircraft.
        const uint32_t address = (uint32_t(r.frame[1]) << 16) | (uint32_t(r.frame[2]) << 8) | r.frame[3];
        for (uint32_t k : which)
            if (address == 0x3C6600 + k)
                mine.push_back(r);
    }
    std::ofstream file(path, std::ios::binary);
    // Every recording is rendered with the same total, so all of them have the same length and a
    // shared reply sits at the same sample in each.
    synthRender(mine, total, SynthOptions{},
                [&](const uint8_t* b, size_t n) { file.write(reinterpret_cast<const char*>(b), std::streamsize(n)); });
}

// The objects of a one-line table, sorted by address, with only what one
// receiver's table also has (no times, no receivers).
std::vector<std::string> comparableTable(const std::string& table)
{
    std::string t = withoutTimes(table);
    // Removes the receiver list and the strongest level and receiver fields, which only the merged
    // table carries, together with the comma that leads them.
    t = std::regex_replace(t, std::regex(",\"receivers\":\\[[^\\]]*\\],\"strongestLevel\":[0-9]+,"
                                         "\"strongestReceiver\":\"[^\"]*\""),
                           "");
    std::vector<std::string> objects;
    std::smatch m;
    // Collects each brace-delimited object that has no braces inside it. Sorting then makes the
    // comparison independent of the order of the rows.
    while (std::regex_search(t, m, std::regex("\\{[^{}]*\\}"))) {
        objects.push_back(m.str());
        t = m.suffix();
    }
    std::sort(objects.begin(), objects.end());
    return objects;
}

std::string objectOf(const std::string& table, const std::string& address)
{
    std::smatch m;
    // If no object has this address, m stays empty and "" is returned, which callers use to test
    // for presence.
    std::regex_search(table, m, std::regex("\\{\"address\":\"" + address + "\"[^{}]*\\}"));
    return m.str();
}

} // namespace

TEST(NetCli, ThreeFeedsMergeIntoTheTableOfOneRecordingOfAllTheirReplies)
{
    TempDirectory dir;
    uint64_t total = 0;
    // The 3 s lead leaves time for all three replays to start and for the merging client to
    // connect to each before the first reply.
    const auto all = sharedSchedule(&total, 3.0);
    writeRecording("all.cu8", all, total, {0, 1, 2, 3, 4});
    writeRecording("a.cu8", all, total, {0, 1, 2});
    writeRecording("b.cu8", all, total, {1, 2, 3});
    writeRecording("c.cu8", all, total, {2, 3, 4});

    // The replay of all.cu8, with no network, gives the reference table that the merge must
    // reproduce.
    Tool single("single", {"replay", "--table", "all.cu8"});
    ASSERT_EQ(single.wait(60000), 0) << single.errors();
    const std::string expected = lastLine(single.output());

    const std::string names[] = {"a", "b", "c"};
    std::vector<std::string> ports;
    std::vector<std::unique_ptr<Tool>> replays;
    // Started together, so that the copies of one reply arrive well inside the window.
    for (const std::string& n : names) {
        ports.push_back(std::to_string(freePort()));
        replays.push_back(std::make_unique<Tool>(
            "replay-" + n, std::vector<std::string>{"replay", "--net", "--net-avr-port", "0", "--net-sbs-port", "0",
                                                    "--net-beast-port", ports.back(), n + ".cu8"}));
    }
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(replays[i]->waitForErr("serving Beast on", 20000)) << replays[i]->errors();
    // The three replays start one after another; on a loaded machine their
    // starts can lie more than the default second apart, so the copies of a
    // reply are given a wider window here.
    std::vector<std::string> args = {"net", "--table", "--merge-window", "10"};
    for (size_t i = 0; i < 3; ++i)
        args.insert(args.end(), {"--connect", "127.0.0.1:" + ports[i], "--feed-name", names[i]});
    // The merged picture's history: in the test run's ClickHouse server when
    // there is one, else in a file of the test's own.
    const char* server = std::getenv("AEROVANE_CLICKHOUSE_URL");
    const std::string history = server && std::string(server).rfind("http://", 0) == 0
                                    ? "clickhouse://" + std::string(server).substr(7) + "/merged_" +
                                          std::to_string(getpid())
                                    : (dir.path() / "merged.db").string();
    args.insert(args.end(), {"--history", history});
    Tool net("merged", args);
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(net.waitForErr(names[i] + ": connected to 127.0.0.1:" + ports[i], 10000)) << net.errors();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(replays[i]->wait(60000), 0) << replays[i]->errors();
        // Each replay must end with 0 and the client must report that source closed before it is
        // stopped, so that all frames have been read.
        EXPECT_TRUE(net.waitForErr(names[i] + ": the source at 127.0.0.1:" + ports[i] + " closed", 10000))
            << net.errors();
    }
    kill(net.pid, SIGTERM);
    ASSERT_EQ(net.wait(10000), 0) << net.errors();

    const std::string merged = lastLine(net.output());
    // The reference must hold all five aircraft; otherwise an equal comparison would prove little.
    ASSERT_EQ(comparableTable(expected).size(), 5u) << expected;
    EXPECT_EQ(comparableTable(merged), comparableTable(expected)) << merged << "\n" << expected;
    // Who heard whom: aircraft 2 is in every recording, 0 only in a's, 4 only in c's.
    EXPECT_NE(objectOf(merged, "3C6602").find("\"receivers\":[\"a\",\"b\",\"c\"]"), std::string::npos) << merged;
    EXPECT_NE(objectOf(merged, "3C6600").find("\"receivers\":[\"a\"]"), std::string::npos) << merged;
    EXPECT_NE(objectOf(merged, "3C6604").find("\"receivers\":[\"c\"]"), std::string::npos) << merged;
    // The AVR lines printed are the new replies alone: one per reply of all.cu8.
    const std::string printed = net.output().substr(0, net.output().rfind('['));
    const std::string printedSingle = single.output().substr(0, single.output().rfind('['));
    // Each printed reply ends in one newline, so equal counts mean that copies heard by a second
    // receiver were not printed again.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'),
              std::count(printedSingle.begin(), printedSingle.end(), '\n'));
    // Each recording brings 9 frames; of the 27, the 15 replies are new once
    // and the other 12 copies, whichever receiver was first.
    uint64_t frames = 0, fresh = 0, copies = 0;
    const std::string errors = net.errors();
    const std::regex counts("(a|b|c): ([0-9]+) frames, ([0-9]+) new, ([0-9]+) heard first by another receiver");
    // The counts are summed over the three feeds' summary lines, so it does not matter which feed
    // was credited with a reply.
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), counts); it != std::sregex_iterator(); ++it) {
        frames += std::stoul((*it)[2]);
        fresh += std::stoul((*it)[3]);
        copies += std::stoul((*it)[4]);
    }
    EXPECT_EQ(frames, 27u) << errors;
    EXPECT_EQ(fresh, 15u) << errors;
    EXPECT_EQ(copies, 12u) << errors;

    // One flight for each aircraft, however many receivers heard it.
    std::istringstream in;
    std::ostringstream flights, flightErrors;
    // The history is read back in-process from the same location the merging client wrote. The
    // early --since date takes in every flight of this run.
    std::vector<std::string> words = {"aerovane-cli", "history", "flights", "--since", "2000-01-01", "--csv",
                                      "--history", history};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    ASSERT_EQ(cliMain(int(argv.size()), argv.data(), CliStreams{in, flights, flightErrors}), 0) << flightErrors.str();
    const std::string csv = flights.str();
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv; // the header and five flights
    for (const char* address : {"3C6600", "3C6601", "3C6602", "3C6603", "3C6604"})
        EXPECT_NE(csv.find(std::string("\n") + address + ","), std::string::npos) << address << " in " << csv;
}

TEST(NetCli, AFeedKilledAndStartedAgainReconnectsWhileTheOthersGoOn)
{
    TempDirectory dir;
    uint64_t total = 0;
    // A short lead, and --loop below, keep both replays serving repeatedly until they are killed.
    const auto all = sharedSchedule(&total, 0.2);
    writeRecording("a.cu8", all, total, {0, 1});
    writeRecording("b.cu8", all, total, {2, 3});
    const std::string portA = std::to_string(freePort()), portB = std::to_string(freePort());
    auto serve = [](const std::string& name, const std::string& port) {
        return std::make_unique<Tool>(name, std::vector<std::string>{"replay", "--net", "--loop", "--net-avr-port",
                                                                     "0", "--net-sbs-port", "0", "--net-beast-port",
                                                                     port, name + ".cu8"});
    };
    auto a = serve("a", portA);
    auto b = serve("b", portB);
    ASSERT_TRUE(a->waitForErr("serving Beast on", 20000)) << a->errors();
    ASSERT_TRUE(b->waitForErr("serving Beast on", 20000)) << b->errors();
    Tool net("merged", {"net", "--connect", "127.0.0.1:" + portA, "--feed-name", "a", "--connect",
                        "127.0.0.1:" + portB, "--feed-name", "b", "--table", "--no-history"});
    ASSERT_TRUE(net.waitForErr("b: connected to 127.0.0.1:" + portB + " (Beast)", 10000)) << net.errors();

    // SIGKILL closes b's socket without any shutdown by the tool, so the client may report either
    // an orderly close or a lost connection.
    kill(b->pid, SIGKILL);
    b->wait(10000);
    ASSERT_TRUE(net.waitForErr("b: the source at 127.0.0.1:" + portB + " closed the connection; trying again in 1 s",
                               10000) ||
                net.waitForErr("b: connection to 127.0.0.1:" + portB + " lost", 1000))
        << net.errors();
    // a goes on while b is away.
    const size_t before = net.output().size();
    // Output that grows while b is down shows that feed a is still being read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_GT(net.output().size(), before);

    b = serve("b", portB);
    ASSERT_TRUE(b->waitForErr("serving Beast on", 20000)) << b->errors();
    const auto connectedAgain = [&] {
        const std::string e = net.errors();
        const std::string line = "b: connected to 127.0.0.1:" + portB + " (Beast)";
        // The line is found twice exactly when find and rfind differ, which means b has connected
        // a second time.
        return e.find(line) != e.rfind(line);
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!connectedAgain() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(connectedAgain()) << net.errors();
    // Gives the second b connection time to deliver frames before the client is stopped, so that
    // b's aircraft reach the table.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(net.pid, SIGTERM);
    ASSERT_EQ(net.wait(10000), 0) << net.errors();
    EXPECT_NE(net.errors().find(" a: connected to"), std::string::npos);
    // Feed a must never have lost its source during the test.
    EXPECT_EQ(net.errors().find("a: the source"), std::string::npos) << net.errors();
    EXPECT_NE(net.errors().find(" connections\n"), std::string::npos) << net.errors();
    EXPECT_NE(net.errors().find("b: "), std::string::npos);
    std::smatch m;
    const std::string errors = net.errors();
    ASSERT_TRUE(std::regex_search(errors, m, std::regex("b: [0-9]+ frames, [0-9]+ new, [0-9]+ heard first by another "
                                                        "receiver, ([0-9]+) connections")))
        << errors;
    // b's summary counts its two connections: the first one and the one after the restart.
    EXPECT_EQ(m[1], "2");
    const std::string table = lastLine(net.output());
    // The final table holds a's aircraft (0 and 1) and b's (2 and 3).
    for (const char* address : {"3C6600", "3C6601", "3C6602", "3C6603"})
        EXPECT_NE(objectOf(table, address), "") << address << " in " << table;
}

// A feed is kept in the history by default (in the user's data folder), a
// replay only when asked.
TEST(NetCli, AFeedIsKeptInTheHistoryByDefault)
{
    TempDirectory dir;
    const std::string recording = makeRecording(2.0);
    const std::string port = std::to_string(freePort());
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    // Pointing XDG_DATA_HOME at the temporary directory puts the default history under it. Both
    // children inherit the variable, and it is restored once they have been spawned.
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    Tool replay("replay", {"replay", "--net", "--net-avr-port", "0", "--net-sbs-port", "0", "--net-beast-port", port,
                           recording});
    ASSERT_TRUE(replay.waitForErr("serving Beast on 127.0.0.1:" + port, 20000)) << replay.errors();
    // No --history is given, so the net command uses its default location.
    Tool net("net", {"net", "--connect", "127.0.0.1:" + port});
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(net.waitForErr("connected to 127.0.0.1:" + port, 10000)) << net.errors();
    EXPECT_EQ(replay.wait(60000), 0) << replay.errors();
    EXPECT_TRUE(net.waitForErr("closed the connection", 10000)) << net.errors();
    kill(net.pid, SIGTERM);
    EXPECT_EQ(net.wait(10000), 0);

    HistoryStatus status;
    // The default history file is aerovane/history.db inside the data folder that was set above.
    auto store = openSqliteHistory((dir.path() / "aerovane" / "history.db").string(), &status, true);
    ASSERT_TRUE(store) << status.message;
    std::set<uint32_t> addresses;
    uint64_t messages = 0;
    for (const FlightRow& f : store->flights({})) {
        addresses.insert(f.address);
        messages += f.messages;
    }
    EXPECT_TRUE(addresses.count(0x4840D6));
    EXPECT_TRUE(addresses.count(0x3C6502));
    // Each message once: the replay that served them kept none.
    const std::string printed = net.output();
    // Each line the client printed is one message. Equal totals mean each was stored once, and
    // none came from the replay, which keeps no history by default.
    const size_t served = size_t(std::count(printed.begin(), printed.end(), '\n'));
    EXPECT_EQ(messages, served);
}
