/*
 * Checks that parseCommandLine takes its own options and their values out of argv while keeping
 * the rest in order. It also checks that the parsed settings and defaults are filled and that the
 * first wrong option is reported with a fixed message. Further tests check recordingOpenError on a
 * good file, a missing file, a folder and too-short recordings, and that usageText lists the
 * options.
 */
#include "app/command_line.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {
// Copies the remaining arguments into a vector of strings so whole lists compare in one EXPECT_EQ.
std::vector<std::string> remainingOf(const CommandLine& c)
{
    return {c.remaining.begin(), c.remaining.end()};
}
} // namespace

TEST(CommandLine, ReplayAndHelpAreTakenOutTheRestStays)
{
    // argv entries must be writable char*, hence arrays rather than string literals.
    char a0[] = "aerovane", a1[] = "-platform", a2[] = "offscreen", a3[] = "--replay", a4[] = "/tmp/x.cu8";
    char* argv[] = {a0, a1, a2, a3, a4};
    const CommandLine c = parseCommandLine(5, argv);
    EXPECT_FALSE(c.help);
    EXPECT_TRUE(c.error.empty());
    EXPECT_EQ(c.replayFile, "/tmp/x.cu8");
    // --replay and its value are taken out, while the program name and -platform offscreen stay in
    // their order.
    EXPECT_EQ(remainingOf(c), (std::vector<std::string>{"aerovane", "-platform", "offscreen"}));

    // The --replay=FILE form works too, and --help is taken out and sets help.
    char b1[] = "--replay=/data/r.cu8", b2[] = "--help";
    char* argv2[] = {a0, b1, b2};
    const CommandLine d = parseCommandLine(3, argv2);
    EXPECT_TRUE(d.help);
    EXPECT_EQ(d.replayFile, "/data/r.cu8");
    EXPECT_EQ(remainingOf(d), (std::vector<std::string>{"aerovane"}));

    // --replay as the last argument, with no file, is an error, and so is an empty value after the
    // equals sign.
    char* argv3[] = {a0, a3};
    EXPECT_FALSE(parseCommandLine(2, argv3).error.empty());
    char c1[] = "--replay=";
    char* argv4[] = {a0, c1};
    EXPECT_FALSE(parseCommandLine(2, argv4).error.empty());

    EXPECT_NE(usageText("aerovane").find("--replay FILE"), std::string::npos);
}

TEST(CommandLine, RecordingMustBeReadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("r.cu8")).toStdString();
    // Two bytes, one I/Q pair, is the least that passes.
    std::ofstream(file, std::ios::binary) << "\x7f\x80";
    EXPECT_EQ(recordingOpenError(file), "");
    EXPECT_NE(recordingOpenError(dir.filePath(QStringLiteral("missing.cu8")).toStdString()), "");
    // A folder is refused with its own message.
    EXPECT_EQ(recordingOpenError(dir.path().toStdString()), "it is not a regular file");
    // Nothing to play (not one I/Q pair) is refused as the command-line tool refuses it.
    for (const char* content : {"", "\x7f"}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        EXPECT_EQ(recordingOpenError(file), "it is empty (no I/Q samples)");
    }
}

TEST(CommandLine, MapAndSnapshotOptions)
{
    char a0[] = "aerovane", a1[] = "--atlas", a2[] = "/maps/world", a3[] = "--zoom=12", a4[] = "--view", a5[] = "mapinfo",
         a6[] = "--snapshot", a7[] = "out.png", a8[] = "--size", a9[] = "640x480";
    char* argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
    const CommandLine c = parseCommandLine(10, argv);
    EXPECT_TRUE(c.error.empty()) << c.error;
    EXPECT_EQ(c.atlasFolder, "/maps/world");
    EXPECT_EQ(c.zoom, 12);
    // mapinfo gives view mode 3, and text gives 0 below.
    EXPECT_EQ(c.viewMode, 3);
    EXPECT_EQ(c.snapshot, "out.png");
    EXPECT_EQ(c.snapshotWidth, 640);
    EXPECT_EQ(c.snapshotHeight, 480);
    EXPECT_EQ(remainingOf(c), (std::vector<std::string>{"aerovane"}));

    EXPECT_EQ(c.modernMap, std::nullopt) << "the stored style unless asked";

    char b1[] = "--view", b2[] = "text", b3[] = "--map-style=modern";
    char* argv2[] = {a0, b1, b2, b3};
    const CommandLine d = parseCommandLine(4, argv2);
    EXPECT_EQ(d.viewMode, 0);
    EXPECT_EQ(d.modernMap, true);
    char c1[] = "--map-style", c2[] = "classic";
    char* argv4[] = {a0, c1, c2};
    EXPECT_EQ(parseCommandLine(3, argv4).modernMap, false);
    // Without --size, the snapshot defaults to 1280x800.
    EXPECT_EQ(d.snapshotWidth, 1280);
    EXPECT_EQ(d.snapshotHeight, 800);

    // A negative or non-numeric zoom, a zero or one-part size, an unknown view, an empty atlas and
    // an unknown option are each errors.
    for (const char* wrong : {"--zoom=-1", "--zoom=x", "--size=0x10", "--size=100", "--view=list", "--atlas=", "--nope"}) {
        std::string arg = wrong;
        char* argv3[] = {a0, arg.data()};
        EXPECT_FALSE(parseCommandLine(2, argv3).error.empty()) << wrong;
    }
}

TEST(CommandLine, DemoAndItsCentre)
{
    // args stays alive for the whole call, so the char* pointers taken from its strings stay
    // valid.
    auto parse = [](std::vector<std::string> args) {
        args.insert(args.begin(), "aerovane");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        return parseCommandLine(static_cast<int>(argv.size()), argv.data());
    };
    const CommandLine plain = parse({"--demo"});
    EXPECT_TRUE(plain.error.empty()) << plain.error;
    EXPECT_TRUE(plain.demo);
    // --demo alone leaves the centre unset.
    EXPECT_FALSE(plain.demoCentre);

    const CommandLine placed = parse({"--demo-centre", "50.03,8.57"});
    EXPECT_TRUE(placed.error.empty()) << placed.error;
    // --demo-centre on its own also turns the demo on.
    EXPECT_TRUE(placed.demo);
    ASSERT_TRUE(placed.demoCentre);
    EXPECT_DOUBLE_EQ(placed.demoCentre->first, 50.03);
    EXPECT_DOUBLE_EQ(placed.demoCentre->second, 8.57);
    EXPECT_TRUE(parse({"--demo", "--demo-centre=-33.95,151.18"}).error.empty());

    // Refused: a single number, words, nan or inf, latitude 85, longitude 181, trailing
    // characters, a missing value, and demo together with replay.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--demo-centre", "50.03"}, {"--demo-centre", "north,east"},
          {"--demo-centre", "nan,8"}, {"--demo-centre", "50,inf"}, {"--demo-centre", "85,8"},
          {"--demo-centre", "50,181"}, {"--demo-centre", "50,8x"}, {"--demo-centre"},
          {"--demo", "--replay", "/tmp/r.cu8"}})
        EXPECT_FALSE(parse(bad).error.empty()) << bad.back();
    EXPECT_NE(usageText("aerovane").find("--demo-centre LAT,LON"), std::string::npos);
}

TEST(CommandLine, WrongOptionsSayWhatIsWrong)
{
    // Each case pairs a list of arguments with the exact message expected.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--nope"}, "unknown option --nope"},
        {{"--demo=1"}, "unknown option --demo=1"},
        // A value missing at the end says what the option needs.
        {{"--replay"}, "--replay needs a file"},
        {{"--atlas="}, "--atlas needs a folder"},
        {{"--zoom"}, "--zoom needs a zoom level from 0 to 127"},
        {{"--zoom", "128"}, "--zoom needs a zoom level from 0 to 127"},
        {{"--size=640x"}, "--size needs a size as WxH, for example 1280x800"},
        {{"--view", "list"}, "--view needs text, map or mapinfo"},
        {{"--map-style", "fancy"}, "--map-style needs classic or modern"},
        {{"--replay", "r.cu8", "--snapshot", "r.cu8"}, "--snapshot must not overwrite the recording"},
        {{"--demo", "--replay", "r.cu8"}, "--demo and --replay cannot be used together"},
        // The first fault is told, and --help after it is not read.
        {{"--zoom=x", "--nope", "--help"}, "--zoom needs a zoom level from 0 to 127"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "aerovane");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        const CommandLine parsed = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.args);
        // help stays false in every case, including the last one, where --help follows the fault.
        EXPECT_FALSE(parsed.help);
    }
}
