// Synthesised recordings through the whole receiver core: recording source,
// ring, demodulator, decoder, ICAO filter and aircraft table, driven by the
// command-line tool's replay and synth commands.
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/synth.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "support/receiver_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

using ::testing::HasSubstr;

namespace {

using Frame = std::vector<uint8_t>;

// Result of one in-process command: its exit code, -1 until the command returns, and all it wrote
// to its output and error streams.
struct CliRun {
    int code = -1;
    std::string out, err;
};

// Adds to the receiver fixture the helpers these tests share: writing a synthesised recording into
// the test folder, running a command function with captured streams, and comparing its output line
// by line.
class EndToEndTest : public ReceiverFixture {
protected:
    std::string writeRecording(const std::vector<SynthReply>& replies, uint64_t total,
                               const SynthOptions& options, const std::string& name = "rec.cu8")
    {
        // The file lands in the fixture's folder; calls with the same name overwrite one another,
        // so a test needing two recordings passes its own names.
        const std::string path = (dir.path() / name).string();
        std::ofstream out(path, std::ios::binary);
        // synthRender hands the rendered samples over in chunks, and each is appended as raw bytes
        // in the order given, for `total` samples in all.
        synthRender(replies, total, options, [&](const uint8_t* b, size_t n) {
            out.write(reinterpret_cast<const char*>(b), static_cast<std::streamsize>(n));
        });
        return path;
    }

    CliRun cli(const std::function<int(const std::vector<std::string>&, CliStreams)>& command, std::vector<std::string> args,
            const std::string& input = "")
    {
        // The command reads `input` as its standard input and writes into string streams, so its
        // output can be compared without starting a process.
        std::istringstream in(input);
        std::ostringstream out, err;
        CliRun r;
        r.code = command(args, CliStreams{in, out, err});
        r.out = out.str();
        r.err = err.str();
        return r;
    }

    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> v;
        std::istringstream in(text);
        // Empty lines are dropped, so a final newline or blank lines never count as output.
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                v.push_back(line);
        return v;
    }

    // Lines of `want` that `have` lacks.
    static std::vector<std::string> missingFrom(const std::vector<std::string>& have,
                                                const std::vector<std::string>& want)
    {
        // A multiset so repeats count: each line of want uses up one copy in have, e.g. have {A}
        // and want {A, A} leaves {A} missing.
        std::multiset<std::string> left(have.begin(), have.end());
        std::vector<std::string> missing;
        for (const auto& w : want) {
            auto it = left.find(w);
            if (it == left.end())
                missing.push_back(w);
            else
                left.erase(it);
        }
        return missing;
    }

    // The *hex; text form, one line per frame, in which replay prints what it finds.
    static std::string avr(const Frame& f) { return "*" + synthHex(f) + ";"; }
};

// Extended squitters of many aircraft and all-call replies with their
// parity made here, plus the real extended squitters of the shared data.
std::vector<Frame> testFrames()
{
    std::vector<Frame> frames;
    // Sixty aircraft at addresses 0x0101 apart, e.g. 0x3C0101 for a = 1, each with a position
    // squitter of alternating parity and an all-call reply whose first byte 0x5D is downlink
    // format 11.
    for (int a = 0; a < 60; ++a) {
        const uint32_t address = 0x3C0000 + a * 0x0101;
        frames.push_back(synthAirbornePosition(address, 48.0 + a * 0.05, 11.0 - a * 0.03, 20000 + a * 250, a % 2));
        frames.push_back(synthBuildFrame({0x5D, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)}));
    }
    const auto data = testDataDir();
    // Without the shared data only the made frames are used; with it, only 14-byte frames of
    // downlink format 17 whose parity over all 112 bits checks out are added.
    if (!data.empty()) {
        std::ifstream in(data / "modes" / "frames.txt");
        std::string error;
        std::vector<Frame> real;
        synthReadFrames(in, real, error);
        for (const auto& f : real)
            if (f.size() == 14 && (f[0] >> 3) == 17 && crcResidual(f.data(), 112) == 0)
                frames.push_back(f);
    }
    return frames;
}

// At 20 to 25 dB every reply must come out once, in the order sent, and nothing else; one reply
// per frame is asserted first, so the expected lines follow the replies one to one.
TEST_F(EndToEndTest, HighSnrRecoversEveryFrameExactlyAndInventsNone)
{
    const std::vector<Frame> frames = testFrames();
    SynthOptions options;
    options.seed = 11;
    options.snrMinDb = 20;
    options.snrMaxDb = 25;
    // About 2000 replies a second of signal.
    options.rate = 2000;
    uint64_t total = 0;
    const auto replies = synthSchedule(frames, options, &total);
    ASSERT_EQ(replies.size(), frames.size());
    const std::string path = writeRecording(replies, total, options);

    const CliRun r = cli(cliReplay, {path});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> expected;
    for (const auto& reply : replies)
        expected.push_back(avr(reply.frame));
    const auto got = lines(r.out);
    EXPECT_EQ(got, expected) << "missing: " << ::testing::PrintToString(missingFrom(got, expected))
                             << "\nextra: " << ::testing::PrintToString(missingFrom(expected, got));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "VKlog.txt")) << "no log without --log";
}

TEST_F(EndToEndTest, OverlappingAndWeakRepliesInventNothing)
{
    // Noise, weak replies and replies on top of each other lose frames, but
    // nothing that passes a full parity check may come out unsent. Only what
    // the parity cannot tell is allowed: an all-call with a damaged
    // interrogator code from a sent address.
    const std::vector<Frame> frames = testFrames();
    SynthOptions options;
    options.seed = 5;
    options.snrMinDb = 0;
    options.snrMaxDb = 20;
    options.rate = 3000;
    options.overlap = 0.3;
    options.duration = 0.5;
    uint64_t total = 0;
    const auto replies = synthSchedule(frames, options, &total);
    const std::string path = writeRecording(replies, total, options);

    const CliRun r = cli(cliReplay, {path});
    ASSERT_EQ(r.code, 0) << r.err;
    std::set<std::string> sent, sentAddresses;
    for (const auto& reply : replies) {
        sent.insert(avr(reply.frame));
        // Bytes 1 to 3 hold the address in both downlink formats used here, kept as hex to match
        // the printed line.
        sentAddresses.insert(synthHex(Frame(reply.frame.begin() + 1, reply.frame.begin() + 4)));
    }
    const auto got = lines(r.out);
    // At least a fifth of the replies must still be found.
    EXPECT_GT(got.size(), replies.size() / 5);
    for (const auto& line : got) {
        if (sent.count(line))
            continue;
        // An unsent line is allowed only as an all-call carrying a sent address: in *5D3C0101...;
        // the two characters after the star give 5D and the next six give 3C0101.
        EXPECT_EQ(line.substr(1, 2), "5D") << "invented " << line;
        EXPECT_TRUE(sentAddresses.count(line.substr(3, 6))) << "invented " << line;
    }
}

TEST_F(EndToEndTest, PositionsDecodeFromEvenAndOddPairs)
{
    struct Plane {
        uint32_t address;
        double lat, lon;
    };
    // Four places, with one south of the equator and one west of the prime meridian, so both signs
    // of latitude and of longitude are decoded.
    const Plane planes[] = {{0x4840D6, 52.2572, 3.91937}, {0xA1B2C3, 40.6413, -73.7781},
                            {0x7C1234, -33.9461, 151.1772}, {0x3C6DD0, 50.0379, 8.5622}};
    std::vector<Frame> frames;
    for (const auto& p : planes) {
        frames.push_back(synthAirbornePosition(p.address, p.lat, p.lon, 37000, false));
        // The odd report is 0.001 degrees off the even one, so the checks can tell which of the
        // two the table holds.
        frames.push_back(synthAirbornePosition(p.address, p.lat + 0.001, p.lon + 0.001, 37000, true));
    }
    SynthOptions options;
    options.seed = 3;
    uint64_t total = 0;
    const auto replies = synthSchedule(frames, options, &total);
    const std::string path = writeRecording(replies, total, options);

    std::vector<Aircraft> table;
    // cliReplayKeepingTable also hands back the aircraft table; with --table its JSON is printed
    // as one more line after the frames, hence frames.size() + 1.
    const CliRun r = cli([&](const auto& args, CliStreams io) { return cliReplayKeepingTable(args, io, &table); },
                         {"--table", path});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), frames.size() + 1);
    EXPECT_EQ(out.back(), aircraftTableToJson(table));
    ASSERT_EQ(table.size(), std::size(planes));
    for (const auto& p : planes) {
        auto it = std::find_if(table.begin(), table.end(), [&](const Aircraft& a) { return a.address == p.address; });
        ASSERT_NE(it, table.end()) << std::hex << p.address;
        EXPECT_EQ(it->position.valid.origin, FieldOrigin::Adsb) << std::hex << p.address;
        // The odd report was sent last, so the position is the odd one.
        EXPECT_NEAR(it->position.value.lat, p.lat + 0.001, 1e-4) << std::hex << p.address;
        EXPECT_NEAR(it->position.value.lon, p.lon + 0.001, 1e-4) << std::hex << p.address;
        EXPECT_EQ(it->altitude.value, 37000);
        EXPECT_THAT(out.back(), HasSubstr(addressToHex(p.address)));
    }
}

TEST_F(EndToEndTest, FastReplayAgesAircraftBySignalTime)
{
    // Played in a fraction of the time it spans, a recording must still pair
    // and age reports by the time of the signal: an even and an odd report
    // 12 s apart are too far apart for a global decode (10 s), and the two
    // aircraft were last seen 12 s apart.
    SynthOptions options;
    options.seed = 5;
    // The recording is taken as 2.4 million samples a second, so times in seconds become sample
    // positions.
    const double second = 2400000;
    std::vector<SynthReply> replies;
    auto add = [&](const Frame& f, double at) {
        SynthReply r;
        r.frame = f;
        r.start = at * second;
        // Each reply is set to 25 dB against the renderer's noise, so all three are expected to
        // decode.
        r.amplitude = synthAmplitudeForSnr(25, options.noiseSigma);
        replies.push_back(r);
    };
    add(synthAirbornePosition(0x4840D6, 52.2572, 3.91937, 37000, false), 0.1);
    add(synthAirbornePosition(0x3C6DD0, 50.0379, 8.5622, 30000, false), 0.2);
    add(synthAirbornePosition(0x4840D6, 52.2582, 3.92037, 37000, true), 12.1);
    // The recording runs 12.3 s, so the reply at 12.1 s lies inside it.
    const std::string path = writeRecording(replies, uint64_t(12.3 * second), options);

    std::vector<Aircraft> table;
    const CliRun r = cli([&](const auto& args, CliStreams io) { return cliReplayKeepingTable(args, io, &table); },
                         {path});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(lines(r.out).size(), 3u);
    ASSERT_EQ(table.size(), 2u);
    // Table order is not relied on: klm is the aircraft with two reports, last heard at 12.1 s,
    // and other at 0.2 s, 11.9 s apart, which is the 11900 checked below.
    const Aircraft& klm = table[0].address == 0x4840D6 ? table[0] : table[1];
    const Aircraft& other = table[0].address == 0x4840D6 ? table[1] : table[0];
    EXPECT_EQ(klm.position.valid.origin, FieldOrigin::None);
    // Seen times follow the signal, to within one slot (54.6 ms).
    EXPECT_NEAR(double(klm.seen) - double(other.seen), 11900.0, 60.0);
}

TEST_F(EndToEndTest, ReplyStraddlingASlotBoundaryIsFoundOnce)
{
    // Slot k holds samples [k, k+1) * 131072 of the recording; a reply whose
    // preamble starts in the last 326 of them is looked for in slot k+1.
    constexpr double kSlot = 131072;
    // Offsets from each slot boundary lie on both sides of the 326-sample edge and of the boundary
    // itself, one reply per boundary k = 1 to 8.
    const double offsets[] = {-340, -327.5, -326.4, -325.2, -200.7, -40.3, -1.6, 0.2};
    SynthOptions options;
    options.seed = 9;
    std::vector<SynthReply> replies;
    int k = 1;
    for (double offset : offsets) {
        SynthReply r;
        // Distinct addresses and latitudes keep every reply's line apart.
        r.frame = synthAirbornePosition(0x500000 + k, 10 + k, 20, 10000, k % 2);
        r.start = k * kSlot + offset;
        r.amplitude = synthAmplitudeForSnr(20, options.noiseSigma);
        r.phase = k;
        replies.push_back(r);
        ++k;
    }
    // After the loop k is 9, so the recording holds 10 slots, 1310720 samples, and the last reply
    // starts near the start of the ninth slot.
    const uint64_t total = uint64_t(k + 1) * 131072;
    const std::string path = writeRecording(replies, total, options);

    const CliRun r = cli(cliReplay, {path});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> expected;
    for (const auto& reply : replies)
        expected.push_back(avr(reply.frame));
    // Each reply must appear exactly once and in order: a reply found in both slots would show
    // twice.
    EXPECT_EQ(lines(r.out), expected);
}

TEST_F(EndToEndTest, ReplyInTheLastSamplesOfARecordingIsFound)
{
    // The last slot has no next slot to scan its tail: a reply whose preamble
    // starts within its last 326 samples must still be found.
    SynthOptions options;
    options.seed = 11;
    SynthReply r;
    r.frame = synthAirbornePosition(0x4B1234, 47.5, 8.5, 12000, 1);
    r.amplitude = synthAmplitudeForSnr(20, options.noiseSigma);
    // Two full slots and 5000 samples; the file gets 20 more, so the reply starts 320 samples
    // before the end, and a long reply of 120 microseconds takes 288 samples at 2.4 million a
    // second.
    const uint64_t total = 2 * 131072 + 5000;
    r.start = double(total) - 300; // inside the tail; the reply itself ends within the file
    const std::string path = writeRecording({r}, total + 20, options);

    const CliRun run = cli(cliReplay, {path});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(lines(run.out), std::vector<std::string>{avr(r.frame)});
}

TEST_F(EndToEndTest, JsonPrintsTheDecodeObjects)
{
    const Frame f = synthAirbornePosition(0x4840D6, 52.2572, 3.91937, 38000, false);
    SynthOptions options;
    uint64_t total = 0;
    const auto replies = synthSchedule({f}, options, &total);
    const std::string path = writeRecording(replies, total, options);

    const CliRun r = cli(cliReplay, {"--json", path});
    ASSERT_EQ(r.code, 0) << r.err;
    // The expected line comes from decoding the same frame directly with a fresh filter, so replay
    // must print exactly what messageToJson makes of that decode; 14 is the frame's length in
    // bytes.
    ModesMessage mm{};
    IcaoFilter filter;
    ASSERT_EQ(decodeModesFrame(&mm, f.data(), filter), DecodeResult::Accepted);
    EXPECT_EQ(lines(r.out), std::vector<std::string>{messageToJson(f.data(), 14, DecodeResult::Accepted, mm)});
}

// FNV-1a, 64 bits: a fingerprint of a whole output.
uint64_t fingerprint(const std::string& text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    // Each byte is mixed in after the ones before it, so the order of the output lines counts as
    // well as their content.
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

TEST_F(EndToEndTest, DefaultPathOutputIsUnchangedOnCorpusRecordings)
{
    // Recordings of the shared corpus' real frames (weak, strong and
    // overlapping replies; a mix of formats at 12 dB), replayed by the
    // default path: the fingerprints of its output as released before the
    // sensitive path existed as it is now. Any change to what the default
    // path finds shows here.
    const auto data = testDataDir();
    if (data.empty())
        GTEST_SKIP() << "shared test data (modes/corpus/frames.txt, modes/frames.txt) not found";
    // Joins at most `most` lines of a file, each ending with a newline, for use as the synth
    // command's standard input.
    auto readLines = [](const std::filesystem::path& file, size_t most) {
        std::ifstream in(file);
        std::string text, line;
        for (size_t n = 0; n < most && std::getline(in, line); ++n)
            text += line + "\n";
        return text;
    };
    struct Case {
        std::string frames;
        std::vector<std::string> synth;
        size_t lines;
        uint64_t avr, json;
    };
    // Each case holds the frames, the synth options, the expected count of AVR lines and the
    // fingerprints of the AVR and JSON outputs.
    const std::vector<Case> cases = {
        {readLines(data / "modes" / "corpus" / "frames.txt", 2500),
         {"--snr", "3:25", "--overlap", "0.2", "--rate", "2000", "--seed", "21"}, 740, 0x7C583451A861DF34ull,
         0xBCA40DF3A59E2524ull},
        {readLines(data / "modes" / "frames.txt", 1000), {"--snr", "12", "--rate", "300", "--seed", "22"}, 103,
         0x6484A7D5135359A8ull, 0xB5ED1DA28F8FD0EDull},
    };
    for (const Case& c : cases) {
        // Both cases write the same file, and the second overwrites the first.
        const std::string path = (dir.path() / "corpus.cu8").string();
        std::vector<std::string> args = {"--out", path};
        args.insert(args.end(), c.synth.begin(), c.synth.end());
        ASSERT_EQ(cli(cliSynth, args, c.frames).code, 0);
        const CliRun avrRun = cli(cliReplay, {path});
        const CliRun jsonRun = cli(cliReplay, {"--json", path});
        ASSERT_EQ(avrRun.code, 0) << avrRun.err;
        ASSERT_EQ(jsonRun.code, 0) << jsonRun.err;
        // The last synth option is the seed, which names the failing case.
        EXPECT_EQ(lines(avrRun.out).size(), c.lines) << c.synth.back();
        EXPECT_EQ(fingerprint(avrRun.out), c.avr) << c.synth.back();
        EXPECT_EQ(fingerprint(jsonRun.out), c.json) << c.synth.back();
    }
}

TEST_F(EndToEndTest, SensitiveReplayMarksCorrectedFrames)
{
    // A clean squitter makes the address known; the next reply from it has
    // one wrong bit, which only the sensitive path corrects.
    const Frame clean = synthAirbornePosition(0x4840D6, 52.2572, 3.91937, 38000, false);
    const Frame sent = synthAirbornePosition(0x4840D6, 52.2572, 3.91937, 38000, true);
    Frame wrong = sent;
    // One bit is flipped in byte 9, inside the message field, so the parity no longer checks.
    wrong[9] ^= 0x10;
    SynthOptions options;
    // Both ends of the SNR range are at 25 dB, so the flipped bit is the only damage.
    options.snrMinDb = options.snrMaxDb = 25;
    uint64_t total = 0;
    const auto replies = synthSchedule({clean, wrong}, options, &total);
    const std::string path = writeRecording(replies, total, options);

    const CliRun plain = cli(cliReplay, {"--json", path});
    ASSERT_EQ(plain.code, 0) << plain.err;
    // Without --sensitive the damaged reply is dropped and nothing is marked corrected.
    ASSERT_EQ(lines(plain.out).size(), 1u);
    EXPECT_THAT(plain.out, ::testing::Not(HasSubstr("\"corrected\"")));

    const CliRun sensitive = cli(cliReplay, {"--json", "--sensitive", path});
    ASSERT_EQ(sensitive.code, 0) << sensitive.err;
    const auto got = lines(sensitive.out);
    ASSERT_EQ(got.size(), 2u) << sensitive.out;
    // The clean reply prints the same either way; only the second line is new.
    EXPECT_EQ(got[0], lines(plain.out)[0]);
    EXPECT_THAT(got[1], HasSubstr("\"frame\":\"" + synthHex(sent) + "\""));
    EXPECT_THAT(got[1], HasSubstr("\"corrected\":1"));

    const CliRun avrRun = cli(cliReplay, {"--sensitive", path});
    ASSERT_EQ(avrRun.code, 0) << avrRun.err;
    // In AVR form the repaired frame is printed as it was sent, with no mark.
    EXPECT_EQ(lines(avrRun.out), (std::vector<std::string>{avr(clean), avr(sent)}));
}

TEST_F(EndToEndTest, LogOnlyWhenAsked)
{
    const Frame f = synthAirbornePosition(0x4840D6, 52.2572, 3.91937, 38000, false);
    SynthOptions options;
    uint64_t total = 0;
    const auto replies = synthSchedule({f}, options, &total);
    const std::string path = writeRecording(replies, total, options);

    ASSERT_EQ(cli(cliReplay, {path}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "VKlog.txt"));
    ASSERT_EQ(cli(cliReplay, {"--log", path}).code, 0);
    // The log holds the best score and the message length for the frame and then its bytes,
    // beginning 8d 48 40 d6: the downlink format 17 byte and the address.
    EXPECT_THAT(logContents(), HasSubstr("\nbestscore 1400\n\nmsglen 112\n\nbestmsg 8d  48  40  d6  "));
}

TEST_F(EndToEndTest, ReplayRefusesMissingEmptyAndUnreadableInput)
{
    const std::string empty = (dir.path() / "empty.cu8").string();
    // A zero-length file; the one-byte file below is shorter than one two-byte sample, and both
    // are reported as empty.
    std::ofstream(empty).close();
    const std::string oneByte = (dir.path() / "one.cu8").string();
    std::ofstream(oneByte) << 'x';
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{(dir.path() / "absent.cu8").string()}, "cannot open"},
        {{empty}, "is empty"},
        {{oneByte}, "is empty"},
        {{dir.path().string()}, "not a regular file"},
        {{}, "no recording given"},
        {{"--bogus", empty}, "unknown option"},
    };
    // Every refusal exits with 2, prints nothing on standard output and writes no log.
    for (const auto& c : cases) {
        const CliRun r = cli(cliReplay, c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "VKlog.txt"));
}

TEST_F(EndToEndTest, SynthCommandWritesRecordingAndTruth)
{
    const Frame a = synthAirbornePosition(0x4840D6, 52.2572, 3.91937, 38000, false);
    const Frame b = synthBuildFrame({0x5D, 0x48, 0x40, 0xD6});
    // The input mixes a comment line, a blank line, the *hex; form and bare hex, and both frames
    // must be read.
    const std::string input = "# two frames\n" + avr(a) + "\n\n" + synthHex(b) + "\n";
    const std::string out = (dir.path() / "s.cu8").string();
    const std::string truth = (dir.path() / "s.txt").string();

    const CliRun r = cli(cliSynth, {"--out", out, "--truth", truth, "--seed", "4", "--snr", "18:22", "--duration", "0.1",
                                 "--rate", "500"},
                      input);
    ASSERT_EQ(r.code, 0) << r.err;
    // 0.1 s at 2.4 million samples a second is 240000 samples, at two bytes each.
    EXPECT_EQ(std::filesystem::file_size(out), 2u * 240000u);
    std::ifstream t(truth);
    std::stringstream ts;
    ts << t.rdbuf();
    const auto truthLines = lines(ts.str());
    // About 50 replies at 500 a second for 0.1 s; the bounds leave room for the seeded schedule.
    ASSERT_GT(truthLines.size(), 20u);
    ASSERT_LT(truthLines.size(), 80u);
    double previous = -1;
    for (size_t i = 0; i < truthLines.size(); ++i) {
        std::istringstream line(truthLines[i]);
        uint64_t sample;
        double start, snr;
        std::string hex;
        // Each truth line gives the sample index, exact start, SNR and frame in hex; starts rise
        // strictly and the two frames take turns.
        line >> sample >> start >> snr >> hex;
        EXPECT_EQ(sample, uint64_t(std::floor(start)));
        EXPECT_GT(start, previous);
        EXPECT_GE(snr, 18);
        EXPECT_LE(snr, 22);
        EXPECT_EQ(hex, synthHex(i % 2 ? b : a));
        previous = start;
    }

    // The same seed gives the same recording.
    const std::string again = (dir.path() / "again.cu8").string();
    // This run writes no truth file, so equal bytes also show that asking for the truth leaves the
    // recording unchanged.
    ASSERT_EQ(cli(cliSynth, {"--out", again, "--seed", "4", "--snr", "18:22", "--duration", "0.1", "--rate", "500"}, input).code, 0);
    std::ifstream f1(out, std::ios::binary), f2(again, std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(f1), {}, std::istreambuf_iterator<char>(f2)));

    // And replaying it finds every reply.
    const CliRun replay = cli(cliReplay, {out});
    ASSERT_EQ(replay.code, 0);
    EXPECT_EQ(lines(replay.out).size(), truthLines.size());

    // Bad option values: non-numbers, a reversed SNR range, a zero, infinite or NaN rate, NaN
    // overlap and noise, infinite SNR, an overlap of 2, --seed without a value and no arguments at
    // all.
    for (const auto& bad : std::vector<std::vector<std::string>>{{"--snr", "x", "--out", out},
                                                                 {"--snr", "9:3", "--out", out},
                                                                 {"--rate", "0", "--out", out},
                                                                 {"--rate", "inf", "--out", out},
                                                                 {"--rate", "nan", "--out", out},
                                                                 {"--overlap", "nan", "--out", out},
                                                                 {"--noise", "nan", "--out", out},
                                                                 {"--snr", "inf", "--out", out},
                                                                 {"--overlap", "2", "--out", out},
                                                                 {"--seed"},
                                                                 {}}) {
        const CliRun e = cli(cliSynth, bad, input);
        EXPECT_EQ(e.code, 2) << ::testing::PrintToString(bad);
        EXPECT_FALSE(e.err.empty());
    }
    // A frame too short to be a frame, and input with no frames at all, are refused too.
    EXPECT_EQ(cli(cliSynth, {"--out", out}, "*8D12;\n").code, 2);
    EXPECT_EQ(cli(cliSynth, {"--out", out}, "").code, 2);
}

} // namespace

namespace {

// Each receiver has its own recording, listener and options, so state shared between them would
// show as a stray address, a foreign table entry or a foreign address in the other's filter.
TEST_F(EndToEndTest, TwoReceiversInOneProcessKeepTheirOwnState)
{
    // Two recordings, one aircraft each, played at the same time by two
    // receivers: each finds only its own aircraft and reports only to its
    // own listener.
    struct Frames : MessageListener {
        void onMessage(const ModesMessage& mm) override
        {
            // The lock serialises onMessage calls on this listener with one another.
            std::lock_guard<std::mutex> lock(mutex);
            addresses.insert(mm.address);
        }
        std::mutex mutex;
        std::set<uint32_t> addresses;
    };
    SynthOptions options;
    options.seed = 7;
    uint64_t totalA = 0, totalB = 0;
    const auto a = synthSchedule({synthAirbornePosition(0x4840D6, 52.25, 3.91, 37000, false),
                                  synthAirbornePosition(0x4840D6, 52.26, 3.92, 37000, true)},
                                 options, &totalA);
    const auto b = synthSchedule({synthAirbornePosition(0x3C6DD0, 50.03, 8.56, 30000, false)}, options, &totalB);
    SampleSource sourceA, sourceB;
    sourceA.kind = sourceB.kind = SampleSource::Kind::Recording;
    sourceA.path = writeRecording(a, totalA, options, "a.cu8");
    sourceB.path = writeRecording(b, totalB, options, "b.cu8");

    Frames heardA, heardB;
    // this-> is needed because the local SynthOptions named options hides the fixture's options().
    ReceiverOptions optionsA = this->options(), optionsB = this->options();
    optionsA.listeners.push_back(&heardA);
    optionsB.listeners.push_back(&heardB);
    // The listeners are declared before the radios, so they are destroyed after them.
    CRadio radioA(sourceA, std::move(optionsA));
    CRadio radioB(sourceB, std::move(optionsB));
    // Both radios are waited for before any check, so both tables and listeners are final.
    radioA.waitFinished();
    radioB.waitFinished();

    EXPECT_EQ(heardA.addresses, std::set<uint32_t>{0x4840D6});
    EXPECT_EQ(heardB.addresses, std::set<uint32_t>{0x3C6DD0});
    const auto tableA = radioA.aircraftSnapshot();
    const auto tableB = radioB.aircraftSnapshot();
    ASSERT_EQ(tableA.size(), 1u);
    ASSERT_EQ(tableB.size(), 1u);
    EXPECT_EQ(tableA[0].address, 0x4840D6u);
    EXPECT_EQ(tableA[0].position.valid.origin, FieldOrigin::Adsb);
    EXPECT_EQ(tableB[0].address, 0x3C6DD0u);
    EXPECT_TRUE(radioA.receiver().filter().lookup(0x4840D6));
    EXPECT_FALSE(radioA.receiver().filter().lookup(0x3C6DD0));
    EXPECT_EQ(radioA.end(), ReceiverEnd::Stopped);
    EXPECT_EQ(radioB.end(), ReceiverEnd::Stopped);
}

// The synth command's peak memory (kB) for a signal of `seconds` at about
// 8000 replies a second, written to /dev/null.
long synthPeakKilobytes(const std::string& frames, double seconds)
{
    // Runs the CLI as a process of its own so that its peak memory can be read apart from the
    // test's.
    std::vector<std::string> args{AEROVANE_CLI_FAKE, "synth", "--duration", std::to_string(seconds), "--rate", "8000",
                                  "--noise", "0", "--out", "/dev/null", frames};
    std::vector<char*> argv;
    // argv points into the strings of args, which stay alive until the spawn has copied them.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error, descriptor 2, goes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, AEROVANE_CLI_FAKE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // -1 stands for any failure: no spawn, a failed wait, a signal or a non-zero exit.
    if (rc != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // wait4 reports the child's resource use; ru_maxrss is its peak resident size, in kilobytes on
    // Linux.
    return usage.ru_maxrss;
}

TEST_F(EndToEndTest, SynthMemoryDoesNotGrowWithTheDuration)
{
    const std::string frames = (dir.path() / "frames.txt").string();
    std::ofstream(frames) << avr(synthAirbornePosition(0x4840D6, 52.2572, 3.91937, 38000, false)) << "\n";
    const long brief = synthPeakKilobytes(frames, 2);
    // 40 s at 8000 replies a second is 320000 replies, against some 16000 for 2 s.
    const long longer = synthPeakKilobytes(frames, 40); // some 320000 replies
    // The growth between the two runs may be at most 12 MB (12 x 1024 kB).
    ASSERT_GT(brief, 0);
    ASSERT_GT(longer, 0);
    // Holding every reply took some 150 bytes each: 45 MB here.
    EXPECT_LT(longer - brief, 12 * 1024) << brief << " kB for 2 s, " << longer << " kB for 40 s";
}

} // namespace
