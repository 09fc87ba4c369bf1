// `aerovane-cli receive`: the whole tool, linked against the librtlsdr
// stand-in, run as its own process.
#include "cli/commands.h"
#include "support/test_support.h"
#include "fake_rtlsdr/fake_rtlsdr.h"
#include "history/sqlite_backend.h"
#include "sim/frames.h"
#include "sim/synth.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using ::testing::HasSubstr;

namespace {

struct Child {
    pid_t pid = -1;
    int errFd = -1; // the child's standard error
};

// Starts the tool with `extraEnv` added to the environment; standard output
// goes to /dev/null, standard error to a pipe.
Child spawnTool(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    Child child;
    int fds[2];
    if (pipe(fds) != 0)
        return child;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);

    std::vector<std::string> argStrings{AEROVANE_CLI_FAKE};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int rc = posix_spawn(&child.pid, AEROVANE_CLI_FAKE, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        child.pid = -1;
        return child;
    }
    child.errFd = fds[0];
    return child;
}

// Reads the child's standard error until `until` appears (empty: until it is
// closed) or timeoutMs has passed.
std::string readErr(const Child& child, std::string& seen, const std::string& until, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (until.empty() || seen.find(until) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{child.errFd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        ssize_t n = read(child.errFd, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
    }
    return seen;
}

// Waits for the child to end; its exit code, or -1 when it did not exit normally.
int waitExit(const Child& child, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid)
            break;
        if (std::chrono::steady_clock::now() > end) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            return -1;
        }
        usleep(2000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliReceive, WithoutAStickItSaysSoOnceAndExitsWithOne)
{
    TempDirectory dir; // the tool writes VKlog.txt here
    Child child = spawnTool({"receive"}, {});
    ASSERT_GT(child.pid, 0);
    std::string err;
    readErr(child, err, "", 20000);
    close(child.errFd);
    EXPECT_EQ(waitExit(child, 20000), 1);
    EXPECT_EQ(err, "modesInitRTLSDR: No supported RTLSDR devices found.\n"
                   "CRadio: modesInitRTLSDR failed\n");
    EXPECT_EQ(dir.readFile("VKlog.txt"), "modesInitRTLSDR failed\n");
}

TEST(CliReceive, WithAStickItRunsUntilInterruptedAndExitsWithZero)
{
    for (int sig : {SIGINT, SIGTERM}) {
        TempDirectory dir;
        Child child = spawnTool({"receive"}, {"AEROVANE_FAKE_RTLSDR_DEVICES=1"});
        ASSERT_GT(child.pid, 0);
        std::string err;
        readErr(child, err, "Finished configuring the device.\n", 20000);
        EXPECT_THAT(err, HasSubstr("modesInitRTLSDR: Found 1 device(s).\n"
                                   "0: Realtek, RTL2838UHIDIR, SN: 00000001 (currently selected)\n"));
        // The tool catches the signals from before the receiver starts.
        kill(child.pid, sig);
        readErr(child, err, "", 20000);
        close(child.errFd);
        EXPECT_EQ(waitExit(child, 20000), 0) << "signal " << sig;
        EXPECT_THAT(dir.readFile("VKlog.txt"), HasSubstr("Starting loop\n"));
    }
}

TEST(CliReceive, HelpAndUnknownArguments)
{
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(cliReceive({"--help"}, CliStreams{in, out, err}), 0);
    EXPECT_THAT(out.str(), HasSubstr("Usage: aerovane-cli receive"));
    EXPECT_EQ(cliReceive({"--bogus"}, CliStreams{in, out, err}), 2);
    EXPECT_THAT(err.str(), HasSubstr("unknown argument '--bogus'"));
}

// What run.sh asks to choose between the receiver and the demo.
TEST(CliSticks, ExitsWithZeroAndListsThemOnlyWhenAStickIsThere)
{
    fakertl::reset();
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(cliSticks({}, CliStreams{in, out, err}), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_THAT(err.str(), HasSubstr("No RTL-SDR stick found"));

    fakertl::plugInOneStick();
    std::ostringstream out2, err2;
    EXPECT_EQ(cliSticks({}, CliStreams{in, out2, err2}), 0);
    EXPECT_EQ(out2.str(), "0: Realtek, RTL2838UHIDIR, SN: 00000001\n");
    // Counted, never opened: a running receiver keeps its stick.
    EXPECT_EQ(fakertl::calls().opens, 0);
    fakertl::reset();

    std::ostringstream out3, err3;
    EXPECT_EQ(cliSticks({"--bogus"}, CliStreams{in, out3, err3}), 2);
}

} // namespace

// SIGTERM ends a replay in real time before the history's first commit (it
// commits every 2 s): what was heard is written all the same.
TEST(CliReplayHistory, SigtermWritesWhatIsPending)
{
    TempDirectory dir;
    SynthOptions options;
    options.rate = 40;
    options.duration = 6;
    uint64_t total = 0;
    const auto replies = synthSchedule({synthIdentification(0x4CA2D6, "EIN12A")}, options, &total);
    const std::vector<uint8_t> bytes = synthRenderToMemory(replies, total, options);
    const std::string recording = (dir.path() / "r.cu8").string();
    std::ofstream(recording, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string store = (dir.path() / "h.db").string();

    Child child = spawnTool({"replay", "--realtime", "--history", store, recording}, {});
    ASSERT_GT(child.pid, 0);
    std::string err;
    readErr(child, err, "Stops at the end.\n", 20000);
    usleep(1200000);
    kill(child.pid, SIGTERM);
    readErr(child, err, "", 20000);
    close(child.errFd);
    EXPECT_EQ(waitExit(child, 20000), 0) << err;

    HistoryStatus status;
    auto history = openSqliteHistory(store, &status, true);
    ASSERT_TRUE(history) << status.message;
    const auto flights = history->flights({});
    ASSERT_EQ(flights.size(), 1u) << err;
    EXPECT_EQ(flights[0].callsigns, "EIN12A");
    EXPECT_GE(flights[0].messages, 20u); // a second of 40 a second
    EXPECT_LT(flights[0].messages, 200u); // not the whole six seconds
}
