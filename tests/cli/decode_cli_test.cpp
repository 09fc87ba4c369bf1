/*
 * Runs the decode command of the command-line tool on frame text and checks what it writes. Most
 * tests call cliDecode in memory through string streams; two start the tool as a separate process
 * over pipes. The checks cover the per-frame JSON lines, the aircraft table that --table adds, the
 * per-line error messages and the exit codes. Expected and actual lines are parsed into key maps
 * by a small flat-JSON reader, so the order of keys never matters. Frames come from the support
 * builders and are turned into hex by hex(). Some tests also check side effects: the log file in
 * the temporary directory, the host's message boxes and the global clock.
 */
#include "support/mode_s_frames.h"
#include "support/recording_host.h"
#include "support/test_support.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "base/clock.h"
#include "base/log.h"
#include "tracking/aircraft.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A flat JSON object (string and number values) as key -> value text;
// strings keep their quotes so that "7700" and 7700 differ.
using FlatObject = std::map<std::string, std::string>;

// Reads one single-level JSON object into out and returns false on anything else: nesting, arrays,
// a missing colon or comma, or text after the closing brace. Keys are stored without their quotes.
// Values keep their raw text, and strings keep their quotes and escapes. For example, {"a":1,
// "b":"x"} gives a -> 1 and b -> "x" with the quotes kept.
bool parseFlatObject(const std::string& text, FlatObject& out)
{
    // Cleared first so entries from an earlier call never mix in; after a failed parse it may
    // still hold the keys read before the error.
    out.clear();
    size_t i = 0;
    // Skips only spaces and tabs. This is enough because callers pass single lines, as getline
    // produces them.
    auto skip = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    // Copies a quoted string, quotes included, and leaves i just past the closing quote. It fails
    // if there is no opening quote or the text ends before the closing one.
    auto readString = [&](std::string& s) {
        if (i >= text.size() || text[i] != '"')
            return false;
        s = "\"";
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            // A backslash copies itself and the next character, so an escaped quote such as \"
            // does not end the string.
            if (text[i] == '\\' && i + 1 < text.size())
                s += text[i++];
            s += text[i];
        }
        if (i >= text.size())
            return false;
        ++i;
        s += '"';
        return true;
    };
    skip();
    // The object must open with '{' after optional blanks.
    if (i >= text.size() || text[i++] != '{')
        return false;
    for (;;) {
        skip();
        std::string key, value;
        if (!readString(key))
            return false;
        skip();
        if (i >= text.size() || text[i++] != ':')
            return false;
        skip();
        // A value is a string, one of the literals true, null or false, or a run of number
        // characters.
        if (i < text.size() && text[i] == '"') {
            if (!readString(value))
                return false;
        } else if (text.compare(i, 4, "true") == 0 || text.compare(i, 4, "null") == 0) {
            value = text.substr(i, 4);
            i += 4;
        } else if (text.compare(i, 5, "false") == 0) {
            value = "false";
            i += 5;
        } else {
            // Number characters are taken without checking their form, so "1e+-" would pass. An
            // empty run means an unknown token, which fails the parse.
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-' ||
                                       text[i] == '.' || text[i] == 'e' || text[i] == '+'))
                value += text[i++];
            if (value.empty())
                return false;
        }
        // The surrounding quotes are stripped from the key. If a key repeats, the later value
        // overwrites the earlier one.
        out[key.substr(1, key.size() - 2)] = value;
        skip();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (i < text.size() && text[i] == '}') {
            ++i;
            skip();
            // After the closing brace only blanks may follow; the object counts only if the whole
            // text was consumed.
            return i == text.size();
        }
        return false;
    }
}

// Splits on '\n'. A final newline adds no empty entry, so "a\nb\n" gives two lines, and a trailing
// CR stays part of its line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Writes the first `bytes` bytes of the frame as upper-case hex, high nibble first. Callers pass 7
// for a 56-bit frame and 14 for a 112-bit one.
std::string hex(const Frame& f, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        s += digits[f[i] >> 4];
        s += digits[f[i] & 0xF];
    }
    return s;
}

// The exit code plus everything written to stdout and stderr by one in-process run.
struct CliRun {
    int code;
    std::string out, err;
};

class DecodeCliTest : public ::testing::Test {
protected:

    // Calls cliDecode with args exactly as given, with no program or command name in front, and
    // with input as stdin. The default empty input means no lines at all.
    CliRun run(std::vector<std::string> args, const std::string& input = "")
    {
        std::istringstream in(input);
        std::ostringstream out, err;
        const int code = cliDecode(args, CliStreams{in, out, err});
        return {code, out.str(), err.str()};
    }

    // Returns an empty path when testDataDir() is empty, which lets tests skip. Otherwise it
    // returns a path under modes/ that need not exist.
    std::filesystem::path data(const char* name)
    {
        const auto dir = testDataDir();
        return dir.empty() ? dir : dir / "modes" / name;
    }

    // OptionsAndFiles writes in.txt here and opens it by its bare name, so relative names given to
    // the tool resolve into this directory.
    TempDirectory dir_; // VKlog.txt would land here
};

// Only the output lines named by expected.jsonl are compared; the other output lines are only
// counted.
TEST_F(DecodeCliTest, SampleFramesDecodeAsExpected)
{
    const auto frames = data("frames.txt");
    const auto expected = data("expected.jsonl");
    if (frames.empty() || !std::filesystem::exists(expected))
        GTEST_SKIP() << "shared test data (modes/frames.txt, expected.jsonl) not found";

    const CliRun r = run({frames.string()});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const auto out = lines(r.out);
    // The shared frames file yields exactly 260 JSON lines, one for each frame line the tool
    // accepts for decoding.
    ASSERT_EQ(out.size(), 260u);

    std::ifstream in(expected);
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
        FlatObject want, got;
        ASSERT_TRUE(parseFlatObject(line, want)) << line;
        // "line" is the 1-based number of the output line this entry describes.
        const size_t n = std::stoul(want.at("line"));
        // Facts about the frame that the decode output does not repeat.
        want.erase("line");
        want.erase("residual");
        want.erase("crcOk");
        // Keeps out[n - 1] inside the vector before it is read.
        ASSERT_LE(n, out.size());
        ASSERT_TRUE(parseFlatObject(out[n - 1], got)) << out[n - 1];
        // Maps compare equal only when they have the same keys with the same value text. Any
        // missing or extra key fails the check, but key order does not matter.
        EXPECT_EQ(got, want) << "line " << n << "\n  got  " << out[n - 1] << "\n  want " << line;
        ++compared;
    }
    // Checking the count catches an expected file that stops early and would otherwise pass
    // quietly.
    EXPECT_EQ(compared, 183);
}

TEST_F(DecodeCliTest, CorpusDecodesCleanlyAndMatchesTheCorePath)
{
    const auto frames = data("corpus/frames.txt");
    if (frames.empty() || !std::filesystem::exists(frames))
        GTEST_SKIP() << "shared test data (modes/corpus/frames.txt) not found";

    const CliRun r = run({"--table", frames.string()});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    const auto out = lines(r.out);
    // One line per corpus frame plus the final table line, which must be a JSON array.
    ASSERT_EQ(out.size(), 7312u + 1);
    EXPECT_EQ(out.back().front(), '[');
    EXPECT_EQ(out.back().back(), ']');
    // Without --log the tool creates no log file, even after thousands of frames.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "VKlog.txt"));

    // The same frames straight through the decoder give the same lines.
    IcaoFilter filter;
    std::ifstream in(frames);
    std::string line;
    int counts[3] = {};
    for (size_t n = 0; std::getline(in, line); ++n) {
        // Drops the leading '*' and the trailing ';', so every corpus line must be in that form.
        const std::string digits = line.substr(1, line.size() - 2);
        const Frame f = frameFromHex(digits);
        ModesMessage mm{};
        // One filter serves all frames, so addresses learned from earlier frames affect later ones
        // in the same order as inside the tool. That is why the lines can match one for one.
        const DecodeResult result = decodeModesFrame(&mm, f.data(), filter);
        ASSERT_TRUE(result == DecodeResult::Accepted || result == DecodeResult::UnknownAddress ||
                    result == DecodeResult::Rejected);
        // The three allowed results are 0, -1 and -2, as the JSON "result" field shows, so
        // negating one gives an index from 0 to 2.
        ++counts[-static_cast<int>(result)];
        // The byte count comes from the digit count; for example, 28 digits give 14 bytes.
        ASSERT_EQ(messageToJson(f.data(), int(digits.size() / 2), result, mm), out[n]) << "line " << n + 1;
        FlatObject o;
        ASSERT_TRUE(parseFlatObject(out[n], o)) << out[n];
    }
    // Most corpus frames must be accepted, and each of the other two results must occur at least
    // once.
    EXPECT_GT(counts[0], 5000);
    EXPECT_GT(counts[1], 0);
    EXPECT_GT(counts[2], 0);
}

TEST_F(DecodeCliTest, MalformedLinesAreReportedAndSkipped)
{
    const std::string input = "# comment\n"
                              "\n"
                              "*8D4840D6202CC371C32CE057609;\n"   // 27 digits
                              "*8D4840D6202CC371C32CE057609X;\n"  // not hex
                              "*8D4840D6202CC371C32CE0576098\n"   // no ';'
                              "   \r\n"
                              "8d4840d6202cc371c32ce0576098\r\n"  // bare, lower case, CRLF
                              "1700000000123 5D4840D6F87407\n"  // timestamp, 7 bytes
                              "9223372036854775808 5D4840D6F87407\n" // above the signed range
                              "5D4840D6F8740700000000000000\n"       // 28 digits for a 56-bit format
                              "*8D4840D6202CC3;\n";                  // 14 digits for a 112-bit one
    // Malformed lines do not change the exit code; the run still ends with 0.
    const CliRun r = run({}, input);
    EXPECT_EQ(r.code, 0);
    const auto err = lines(r.err);
    ASSERT_EQ(err.size(), 6u) << r.err;
    EXPECT_NE(err[0].find("line 3"), std::string::npos) << err[0];
    EXPECT_NE(err[1].find("line 4"), std::string::npos) << err[1];
    EXPECT_NE(err[2].find("line 5"), std::string::npos) << err[2];
    // 9223372036854775808 is 2^63, one more than the largest signed 64-bit value.
    EXPECT_EQ(err[3], "aerovane-cli decode: line 9: time stamp out of range; skipped");
    // The expected length follows from the downlink format in the first five bits, not from the
    // length of the line.
    EXPECT_EQ(err[4], "aerovane-cli decode: line 10: downlink format 11 takes 14 hex digits, found 28; skipped");
    EXPECT_EQ(err[5], "aerovane-cli decode: line 11: downlink format 17 takes 28 hex digits, found 14; skipped");
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].rfind("{\"frame\":\"8D4840D6202CC371C32CE0576098\",\"result\":0,", 0), 0u) << out[0];
    EXPECT_EQ(out[1].rfind("{\"frame\":\"5D4840D6F87407\",", 0), 0u) << out[1];
}

TEST_F(DecodeCliTest, RejectedFramesCarryOnlyFrameAndResult)
{
    // A CRC failure gives result -2 and an unknown address gives result -1; neither line carries
    // any decoded key.
    const CliRun r = run({}, "*8D4840D6202CC371C32CE0576099;\n*20000F1F684A6C;\n");
    EXPECT_EQ(r.out, "{\"frame\":\"8D4840D6202CC371C32CE0576099\",\"result\":-2}\n"
                     "{\"frame\":\"20000F1F684A6C\",\"result\":-1}\n");
}

TEST_F(DecodeCliTest, TimeStampsDriveTheClockAndTheFilterGenerations)
{
    // An all-call reply makes the address known. DF 4 replies carry their address only through the
    // parity bits, so they decode only while the filter still holds it.
    const uint32_t addr = 0x3C6586;
    const std::string allCall = hex(allCallReply(addr, 0), 7);
    const std::string df4 =
        hex(addressParityReply(4, addr, [](Frame& f) { setFrameBits(f, 20, 32, 0x0C38); }), 7);
    // Time stamps are in milliseconds. The second and third frames come 119999 ms and 120000 ms
    // after the first, just below and exactly at 120 s.
    const std::string input = "1700000000000 *" + allCall + ";\n" +
                              "1700000119999 *" + df4 + ";\n" + // one swap behind it: still known
                              "1700000120000 *" + df4 + ";\n" + // two swaps: forgotten
                              "*" + allCall + ";\n";            // no time stamp: the outer clock
    // While the scope lives, the tool's clock reads 42, which is what a line without a time stamp
    // is given.
    ManualClock outer(42);
    ScopedClock scope(&outer);
    const CliRun r = run({"--table"}, input);
    const auto out = lines(r.out);
    // Four frame lines plus the table line.
    ASSERT_EQ(out.size(), 5u) << r.out;
    EXPECT_NE(out[1].find("\"result\":0"), std::string::npos) << out[1];
    EXPECT_NE(out[2].find("\"result\":-1"), std::string::npos) << out[2];
    // The single all-call aged out (one message, over 60 s); the DF 4 reply started a new record.
    EXPECT_EQ(out[4], "[{\"address\":\"3C6586\",\"messages\":2,\"seen\":42,\"altitude\":18800,"
                      "\"altitudeOrigin\":\"ModeS\"}]");
    // The tool's clock for time-stamped frames is removed once the run ends, so the outer clock
    // reads 42 again.
    EXPECT_EQ(nowMilliseconds(), 42u); // the frames' clock is gone again
}

// Five ADS-B messages fill every tracked field of one aircraft, and the table must name each
// field's origin. A sixth message comes from a non-ICAO address and decodes nothing.
TEST_F(DecodeCliTest, TableListsPresentValuesWithTheirOrigins)
{
    const uint32_t addr = 0xABC123;
    const Frame frames[] = {
        extendedSquitter(addr, 4, [](Frame& f) {
            const char* cs = "TEST1234";
            // Callsign characters use 6 bits each: a letter drops 64 ('T', 84, becomes 20) and a
            // digit keeps its code ('1' stays 49). The eight characters fill ME bits 9 to 56.
            for (int i = 0; i < 8; ++i)
                setMeBits(f, 9 + 6 * i, 14 + 6 * i, uint32_t(cs[i] >= 64 ? cs[i] - 64 : cs[i]));
        }),
        extendedSquitter(addr, 0, [](Frame& f) { setMeBits(f, 9, 20, 0x10 | (((6000 / 25) & 0x7F0) << 1) | ((6000 / 25) & 0xF)); }),
        extendedSquitter(addr, 19, [](Frame& f) {
            // Ground-speed subtype. The east-west field 101 and north-south field 1 are stored as
            // the speed plus one, so they mean 100 east and 0 north. That gives speed 100 and
            // heading 90.
            setMeBits(f, 6, 8, 1);
            setMeBits(f, 15, 24, 101);
            setMeBits(f, 26, 35, 1);
        }),
        extendedSquitter(addr, 19, [](Frame& f) {
            // Airspeed subtype: the field 251 gives the speed_ias of 250 in the table.
            setMeBits(f, 6, 8, 3);
            setMeBits(f, 26, 35, 251);
        }),
        extendedSquitter(addr, 28, [](Frame& f) {
            setMeBits(f, 6, 8, 1);
            setMeBits(f, 12, 24, 0x0AAA);
        }),
        extendedSquitter(0xABCDEF, 4, [](Frame&) {}, 18, 1), // nothing decoded, non-ICAO
    };
    std::string input;
    for (int i = 0; i < 6; ++i)
        input += std::to_string(1700000000000 + i) + " *" + hex(frames[i], 14) + ";\n";
    const CliRun r = run({"--table"}, input);
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 7u);
    // DF 18 with control field 1 marks the address as non-ICAO, and the address is printed with a
    // leading 1.
    EXPECT_EQ(out[5], "{\"frame\":\"" + hex(frames[5], 14) +
                          "\",\"result\":0,\"downlinkFormat\":18,\"bitCount\":112,\"origin\":\"Adsb\","
                          "\"address\":\"1ABCDEF\",\"controlField\":1,\"esType\":4,\"esSubtype\":0}");
    EXPECT_EQ(out[6], "[{\"address\":\"1ABCDEF\",\"messages\":1,\"seen\":1700000000005},"
                      "{\"address\":\"ABC123\",\"messages\":5,\"seen\":1700000000004,"
                      "\"callsign\":\"TEST1234\",\"callsignOrigin\":\"Adsb\","
                      "\"altitude\":5000,\"altitudeOrigin\":\"Adsb\","
                      "\"speed\":100,\"speedOrigin\":\"Adsb\","
                      "\"speed_ias\":250,\"speedIasOrigin\":\"Adsb\","
                      "\"heading\":90,\"headingOrigin\":\"Adsb\","
                      "\"squawk\":\"7700\",\"squawkOrigin\":\"Adsb\"}]");
}

TEST(JsonOutputTest, PositionAndNonIcaoAddress)
{
    // Only fields whose valid.origin is set appear in the table, so the zero-initialised speed,
    // altitude and similar fields are left out.
    Aircraft a{};
    a.address = 0x1000ABC;
    a.messages = 2;
    a.seen = 5;
    a.position.valid.origin = FieldOrigin::Tisb;
    a.position.value.lat = 52.25;
    a.position.value.lon = -4.125;
    a.position.value.nucp = 7;
    a.callsign.valid.origin = FieldOrigin::ModeS;
    // Nine bytes copy the eight characters and the terminator. The quote and the backslash must
    // come out escaped in the JSON string.
    std::memcpy(a.callsign.value.data(), "A\"B\\C   ", 9); // quote and backslash are callsign codes too
    EXPECT_EQ(aircraftTableToJson({a}),
              "[{\"address\":\"1000ABC\",\"messages\":2,\"seen\":5,\"callsign\":\"A\\\"B\\\\C   \","
              "\"callsignOrigin\":\"ModeS\",\"lat\":52.25,\"lon\":-4.125,\"nucp\":7,\"positionOrigin\":\"Tisb\"}]");
    EXPECT_EQ(aircraftTableToJson({}), "[]");
    // Addresses are padded to six digits. A seventh digit shows only when a bit above 24 is set,
    // as with the non-ICAO flag.
    EXPECT_EQ(addressToHex(0x4840D6), "4840D6");
    EXPECT_EQ(addressToHex(0x00ABCD), "00ABCD");
    EXPECT_EQ(addressToHex(0x1ABCDEF), "1ABCDEF");
}

TEST_F(DecodeCliTest, LogOnlyWhenAsked)
{
    const std::string input = "*8D4840D6202CC371C32CE0576098;\n";
    ASSERT_EQ(run({}, input).code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "VKlog.txt"));
    ASSERT_EQ(run({"--log"}, input).code, 0);
    // With --log the decoded identification is appended to the log file in the directory described
    // at the fixture's dir_ field.
    EXPECT_EQ(dir_.readFile("VKlog.txt"), "  Ident:         KLM1023 \n");
}

TEST_F(DecodeCliTest, OptionsAndFiles)
{
    const CliRun help = run({"--help"});
    // The exit codes are 0 for help, 2 for a usage error and 1 for a file that cannot be opened.
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: aerovane-cli decode [--table] [--detail] [--log] [FILE]"), std::string::npos);

    const CliRun unknown = run({"--tabel"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_NE(unknown.err.find("--tabel"), std::string::npos);

    const CliRun missing = run({"no-such-file.txt"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "aerovane-cli decode: cannot open 'no-such-file.txt': No such file or directory\n");
    const CliRun folder = run({"."});
    EXPECT_EQ(folder.code, 1);
    EXPECT_EQ(folder.err, "aerovane-cli decode: cannot open '.': it is a folder\n");

    std::ofstream(dir_.path() / "in.txt") << "*8D4840D6202CC371C32CE0576098;\n";
    // Options may follow the file name. The output is two lines: the frame and the table.
    const CliRun file = run({"in.txt", "--table"});
    EXPECT_EQ(file.code, 0);
    EXPECT_EQ(lines(file.out).size(), 2u);
}

TEST_F(DecodeCliTest, EchoedInputShowsControlAndNonAsciiBytesEscaped)
{
    // Control bytes and non-ASCII bytes in echoed text are written as \xHH in upper case. This
    // includes a whole terminal escape sequence and each byte of a two-byte UTF-8 letter.
    const CliRun option = run({"--ta\x1b[2Jble\xc3\xbc"});
    EXPECT_EQ(option.code, 2);
    EXPECT_EQ(option.err.substr(0, option.err.find('\n')),
              "aerovane-cli decode: unknown option '--ta\\x1B[2Jble\\xC3\\xBC'");
    // The explicit length 12 keeps the embedded NUL, which a plain C string would end at.
    const CliRun missing = run({std::string("no\0such\rfile", 12)});
    EXPECT_EQ(missing.err, "aerovane-cli decode: cannot open 'no\\x00such\\x0Dfile': No such file or directory\n");
    // The literal is split after "\x7f" so that "02" is not read as more hex digits of the escape.
    // The length 31 keeps the NUL, and only the first bad byte is reported.
    const CliRun line = run({}, std::string("*8D4840D6\0\x7f" "02CC371C32CE0576098;\n", 31));
    EXPECT_EQ(line.err, "aerovane-cli decode: line 1: not a hex digit: '\\x00'; skipped\n");
    std::istringstream in;
    std::ostringstream out, err;
    // Writable arrays, because cliMain takes char** as main does.
    char program[] = "aerovane-cli", command[] = "dec\tode";
    char* argv[] = {program, command, nullptr};
    EXPECT_EQ(cliMain(2, argv, CliStreams{in, out, err}), 2);
    EXPECT_NE(err.str().find("unknown command 'dec\\x09ode'"), std::string::npos) << err.str();
    // Other commands echo the same way, paths in their own messages too.
    std::ostringstream atlasErr;
    char makeAtlas[] = "make-atlas", odd[] = "--o\x1b[2Jut";
    char* atlasArgv[] = {program, makeAtlas, odd, nullptr};
    EXPECT_EQ(cliMain(3, atlasArgv, CliStreams{in, out, atlasErr}), 2);
    EXPECT_NE(atlasErr.str().find("unknown option '--o\\x1B[2Jut'"), std::string::npos) << atlasErr.str();
    std::ostringstream folderErr;
    // The file name contains a BEL byte. Asking for a folder beneath it must fail, and the error
    // must show the name escaped, with no raw BEL.
    const std::string blocked = (dir_.path() / "file\x07").string();
    std::ofstream(blocked) << "x";
    std::string outArg = "--out", outValue = blocked + "/sub", nameArg = "--name", name = "T", bboxArg = "--bbox",
                bbox = "1,0,0,1", zoomsArg = "--zooms", zooms = "2", offline = "--offline";
    char* failArgv[] = {program, makeAtlas, outArg.data(), outValue.data(), nameArg.data(), name.data(),
                        bboxArg.data(), bbox.data(), zoomsArg.data(), zooms.data(), offline.data(), nullptr};
    // Only a non-zero exit code is required here; the check is about how the path is echoed.
    EXPECT_NE(cliMain(11, failArgv, CliStreams{in, out, folderErr}), 0);
    EXPECT_EQ(folderErr.str().find('\x07'), std::string::npos) << folderErr.str();
    EXPECT_NE(folderErr.str().find("file\\x07"), std::string::npos) << folderErr.str();
}

TEST_F(DecodeCliTest, FullFilterIsOneLineWithTheCountPerGeneration)
{
    // Collects the message boxes the tool raises, so the test can check that a full filter is
    // reported only once.
    RecordingHost host;
    // 5000 distinct all-call replies without time stamps: one generation.
    std::string input;
    // The addresses run from 0x500001 to 0x501388, so all 5000 are distinct.
    for (uint32_t a = 1; a <= 5000; ++a)
        input += "*" + hex(allCallReply(0x500000 | a, 0), 7) + ";\n";
    const CliRun r = run({}, input);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(lines(r.out).size(), 5000u);
    ASSERT_EQ(host.boxes().size(), 1u);
    const std::string text = host.boxes()[0].text;
    EXPECT_EQ(text.rfind("ICAO hash table full, increase ICAO_FILTER_SIZE (", 0), 0u) << text;
    // The number in parentheses follows the fixed text. It must fall between 2500 and 3100.
    const unsigned long count = std::stoul(text.substr(text.find('(') + 1));
    EXPECT_GT(count, 2500u);
    EXPECT_LT(count, 3100u);
}

// An endless line (as /dev/zero gives) without holding it: `bytes` of 'x'
// with no line end, then one frame.
class LongLineBuf : public std::streambuf {
public:
    // left_ counts the 'x' bytes still to hand out.
    explicit LongLineBuf(size_t bytes) : left_(bytes) {}

protected:
    // Refills one 64 KiB chunk of 'x' at a time until left_ runs out, then serves the tail once,
    // then reports end of stream. Memory stays at one chunk however long the line is.
    int_type underflow() override
    {
        if (left_ > 0) {
            const size_t n = std::min(left_, sizeof chunk_);
            std::memset(chunk_, 'x', n);
            left_ -= n;
            setg(chunk_, chunk_, chunk_ + n);
            return traits_type::to_int_type('x');
        }
        if (!tailGiven_) {
            tailGiven_ = true;
            static char tail[] = "\n*8D4840D6202CC371C32CE0576098;\n";
            // sizeof tail - 1 leaves out the string's terminating NUL.
            setg(tail, tail, tail + sizeof tail - 1);
            return traits_type::to_int_type(tail[0]);
        }
        return traits_type::eof();
    }

private:
    size_t left_;
    bool tailGiven_ = false;
    char chunk_[65536];
};

TEST_F(DecodeCliTest, OverLongLinesAreSkippedWithOneMessage)
{
    // 200u << 20 is 209715200 bytes, far beyond the line limit but never held in memory.
    LongLineBuf buf(200u << 20); // 200 MB in one line
    std::istream in(&buf);
    std::ostringstream out, err;
    EXPECT_EQ(cliDecode({}, CliStreams{in, out, err}), 0);
    EXPECT_EQ(err.str(), "aerovane-cli decode: line 1: longer than 65536 bytes; skipped\n");
    const auto frames = lines(out.str());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rfind("{\"frame\":\"8D4840D6202CC371C32CE0576098\"", 0), 0u);

    // A line of exactly the bound still counts; CR alone ends a line too.
    const std::string exact = "*8D4840D6202CC371C32CE0576098;" + std::string(65536 - 30, ' ');
    // The lone CR, the CR followed by CRLF, and the final CR all end lines. The empty lines
    // between them are skipped without an error, which leaves three frames.
    const CliRun r = run({}, exact + "\r*8D4840D6202CC371C32CE0576098;\r\r\n5D4840D6F87407\r");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out).size(), 3u);
}

// The tool as a process, reading a pipe we hold and writing to `outFd`.
struct DecodeProcess {
    // -1 until the spawn succeeds; endBy sets it back to -1 once the process has been reaped.
    pid_t pid = -1;
    // The test's write end of the tool's stdin pipe.
    int inFd = -1;

    // Starts the tool binary with the decode command, with stdin reading from a new pipe and
    // stdout going to outFd. If pipe() fails, pid and inFd stay -1.
    explicit DecodeProcess(int outFd)
    {
        int in[2];
        if (pipe(in) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        // The child closes its copy of the write end, so closing inFd in the test is enough to
        // give the tool end of input.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        char* argv[] = {const_cast<char*>(AEROVANE_CLI_FAKE), const_cast<char*>("decode"), nullptr};
        if (posix_spawn(&pid, AEROVANE_CLI_FAKE, &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent keeps only the write end.
        close(in[0]);
        inFd = in[1];
    }
    // Closes the input, then kills and reaps any process that endBy has not already ended, so no
    // child outlives the test.
    ~DecodeProcess()
    {
        if (inFd >= 0)
            close(inFd);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // ASSERT_EQ works here because the function returns void. A short write fails the test.
    void send(const std::string& text) { ASSERT_EQ(write(inFd, text.data(), text.size()), ssize_t(text.size())); }
    // Returns the raw wait status for the WIFSIGNALED and WTERMSIG checks. Clearing pid stops the
    // destructor from killing the process a second time.
    int endBy(int sig)
    {
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

TEST_F(DecodeCliTest, OutputIsNotHeldFromAPipeNorLostToASignal)
{
    // Into a pipe: each frame shows while the input is still open.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    {
        DecodeProcess tool(out[1]);
        // Closing the test's copy leaves the child as the only writer on the output pipe.
        close(out[1]);
        ASSERT_GT(tool.pid, 0);
        tool.send("*8D4840D6202CC371C32CE0576098;\n");
        pollfd pfd{out[0], POLLIN, 0};
        // The stdin pipe is still open, so output can only arrive within 10 s if the tool writes
        // each line out at once.
        ASSERT_EQ(poll(&pfd, 1, 10000), 1) << "the frame was held";
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, size_t(n)).rfind("{\"frame\":\"8D4840D6202CC371C32CE0576098\"", 0), 0u);
        const int status = tool.endBy(SIGINT);
        // The tool must still die by SIGINT itself, not exit normally.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    }
    close(out[0]);

    // Into a file (held in chunks): SIGTERM writes what was decoded.
    const auto path = dir_.path() / "out.json";
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    DecodeProcess tool(file);
    close(file);
    ASSERT_GT(tool.pid, 0);
    tool.send("*8D4840D6202CC371C32CE0576098;\n5D4840D6F87407\n");
    // Once the pipe is drained the tool decodes the two lines and waits for more.
    for (int i = 0, queued = 1; i < 500 && queued > 0; ++i) {
        ASSERT_EQ(ioctl(tool.inFd, FIONREAD, &queued), 0);
        usleep(10000);
    }
    // Gives the tool time to decode and buffer both lines before the signal arrives.
    usleep(200000);
    const int status = tool.endBy(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Both lines reach the file even though SIGTERM ends the process.
    EXPECT_EQ(lines(dir_.readFile("out.json")).size(), 2u);
}

} // namespace

// --detail adds the decoded detail after every line's other keys: the same
// line without the option is a prefix of it (up to its closing brace).
TEST_F(DecodeCliTest, DetailFollowsTheOtherKeysOfEveryLine)
{
    // Each frame sets a field that only --detail reports, and the plain and detail runs read the
    // same input.
    const uint32_t addr = 0xABC123;
    const Frame frames[] = {
        extendedSquitter(addr, 19, [](Frame& f) { // climbing 832 ft/min by barometer
            setMeBits(f, 6, 8, 1);
            setMeBits(f, 15, 24, 101);
            setMeBits(f, 26, 35, 1);
            setMeBits(f, 36, 36, 1);
            // The rate field 14 stands for (14 − 1) × 64 = 832 ft/min.
            setMeBits(f, 38, 46, 14);
        }),
        extendedSquitter(addr, 28, [](Frame& f) { // emergency, squawk 7700
            setMeBits(f, 6, 8, 1);
            setMeBits(f, 9, 11, 1);
            setMeBits(f, 12, 24, 0b0101010101010);
        }),
        extendedSquitter(addr, 2, [](Frame& f) { setMeBits(f, 6, 8, 1); }), // C1
    };
    std::string input;
    for (int i = 0; i < 3; ++i)
        input += std::to_string(1700000000000 + i) + " *" + hex(frames[i], 14) + ";\n";
    const auto plain = lines(run({"--table"}, input).out);
    const auto detail = lines(run({"--table", "--detail"}, input).out);
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(detail.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        // Drops the plain line's closing brace. The detail line must start with the rest and then
        // continue with a comma.
        const std::string head = plain[i].substr(0, plain[i].size() - 1);
        EXPECT_EQ(detail[i].substr(0, head.size()), head);
        EXPECT_EQ(detail[i][head.size()], ',') << detail[i];
    }
    EXPECT_NE(detail[0].find(",\"verticalRate\":832,\"verticalRateSource\":\"barometric\""), std::string::npos)
        << detail[0];
    EXPECT_NE(detail[1].find(",\"emergency\":\"general\""), std::string::npos) << detail[1];
    EXPECT_NE(detail[2].find(",\"category\":\"C1\",\"categoryName\":\"surface emergency vehicle\""),
              std::string::npos)
        << detail[2];
    // The table: old keys first, then the emergency mark and the tracked values with origin and age.
    const std::string tableHead = plain[3].substr(0, plain[3].size() - 2);
    EXPECT_EQ(detail[3].substr(0, tableHead.size()), tableHead);
    EXPECT_NE(detail[3].find(",\"emergency\":true"), std::string::npos) << detail[3];
    EXPECT_NE(detail[3].find("\"verticalRate\":{\"value\":832,\"source\":\"barometric\",\"origin\":\"Adsb\","
                             "\"updated\":1700000000000}"),
              std::string::npos)
        << detail[3];
    EXPECT_NE(detail[3].find("\"category\":{\"value\":\"C1\""), std::string::npos) << detail[3];
}
