// The scoped SIGINT/SIGTERM helper both programs use, and a receiver
// stopped through it.
#include "base/stop_signal.h"
#include "support/receiver_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Counts calls that reach earlierHandler. The fixture resets it to 0, and the tests expect it to
// stay 0 while a StopSignal holds the signals.
std::atomic<int> earlierHandlerCalls{0};
extern "C" void earlierHandler(int) { earlierHandlerCalls.fetch_add(1); }

using Handler = void (*)(int);

// The null new action makes sigaction only report the current disposition, so this reads the
// handler without changing it. Tests compare the result with earlierHandler or SIG_DFL.
Handler currentHandler(int sig)
{
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return now.sa_handler;
}

// Installs earlierHandler for SIGINT and SIGTERM for the test's life.
struct EarlierHandlers {
    EarlierHandlers()
    {
        earlierHandlerCalls = 0;
        struct sigaction action {};
        action.sa_handler = earlierHandler;
        sigemptyset(&action.sa_mask);
        // The old actions are saved in previousInt and previousTerm so the destructor can put them
        // back. This keeps one test's handlers from carrying over into the next.
        sigaction(SIGINT, &action, &previousInt);
        sigaction(SIGTERM, &action, &previousTerm);
    }
    ~EarlierHandlers()
    {
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
    }
    struct sigaction previousInt {}, previousTerm {};
};

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // With a timeout of 0, poll returns at once: 1 means the single descriptor has data waiting
    // now, and 0 or an error means it does not.
    return poll(&p, 1, 0) == 1;
}

TEST(StopSignal, SetsTheFlagAndPutsBackTheHandlersBefore)
{
    const EarlierHandlers earlier;
    // Each signal gets its own StopSignal scope, so every pass checks that both handlers are
    // restored, not just the one that was raised.
    for (const int sig : {SIGINT, SIGTERM}) {
        {
            const StopSignal stop;
            EXPECT_FALSE(stop.requested());
            std::raise(sig);
            EXPECT_TRUE(stop.requested());
            std::raise(sig); // each one is caught
            // Two raises inside the scope still leave the earlier handler untouched.
            EXPECT_EQ(earlierHandlerCalls.load(), 0);
        }
        EXPECT_EQ(currentHandler(SIGINT), &earlierHandler);
        EXPECT_EQ(currentHandler(SIGTERM), &earlierHandler);
        std::raise(sig);
        // exchange both checks that exactly one call reached the restored handler and resets the
        // count to 0 for the next pass.
        EXPECT_EQ(earlierHandlerCalls.exchange(0), 1);
        // A new one starts without the earlier one's stop.
        EXPECT_FALSE(StopSignal().requested());
    }
}

TEST(StopSignal, FlagOnceLeavesTheNextSignalUncaught)
{
    const EarlierHandlers earlier;
    {
        const StopSignal stop(StopMode::FlagOnce);
        std::raise(SIGINT);
        EXPECT_TRUE(stop.requested());
        // A second SIGINT would end the process; SIGTERM is still caught.
        EXPECT_EQ(currentHandler(SIGINT), SIG_DFL);
        EXPECT_NE(currentHandler(SIGTERM), SIG_DFL);
        // SIGTERM is held by StopSignal's own handler, which is neither the default nor the
        // earlier one.
        EXPECT_NE(currentHandler(SIGTERM), &earlierHandler);
    }
    // Leaving the scope restores earlierHandler even though FlagOnce had already reset SIGINT to
    // SIG_DFL.
    EXPECT_EQ(currentHandler(SIGINT), &earlierHandler);
}

TEST(StopSignal, WakeMakesItsDescriptorReadableOncePerSignal)
{
    const StopSignal stop(StopMode::Wake);
    ASSERT_TRUE(stop.installed());
    ASSERT_GE(stop.wakeFd(), 0);
    EXPECT_FALSE(readable(stop.wakeFd()));
    std::raise(SIGTERM);
    EXPECT_TRUE(stop.requested());
    ASSERT_TRUE(readable(stop.wakeFd()));
    // takeWake consumes what the signal left on the descriptor, so one raise gives exactly one
    // readable wake.
    stop.takeWake();
    EXPECT_FALSE(readable(stop.wakeFd()));
    // A mode other than Wake has no descriptor and reports -1.
    EXPECT_EQ(StopSignal(StopMode::Flag).wakeFd(), -1);
}

// Runs `body` in a child whose standard output is a pipe; returns what it
// wrote and how it ended.
std::string inChild(void (*body)(), int* status)
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output becomes the pipe's write end, so whatever body writes to
        // STDOUT_FILENO reaches the parent.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        body();
        // This is reached only if body returns. A child ended by a signal never gets here, which
        // waitpid's status then shows.
        _exit(0);
    }
    // The parent must drop its copy of the write end. Otherwise read would never see end of file
    // once the child is gone.
    close(out[1]);
    std::string text;
    char buffer[256];
    // Reads until read returns 0 at end of file or -1 on error, that is, until the child's write
    // end has closed.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    close(out[0]);
    waitpid(pid, status, 0);
    return text;
}

// Kept at namespace scope so the pointers given to holdOutput stay valid when the signal arrives.
// The lambdas can then capture nothing, as inChild takes a plain function pointer.
const std::string kFirst = "first held\n", kSecond = "second held\n";

TEST(StopSignal, WriteHeldAndEndWritesTheHeldOutputAndEndsBySignal)
{
    int status = 0;
    const std::string written = inChild(
        [] {
            StopSignal stop(StopMode::WriteHeldAndEnd);
            stop.holdOutput(&kFirst);
            std::raise(SIGTERM);
        },
        &status);
    // The child must die of SIGTERM itself rather than exit 0, after its handler has written the
    // held text.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(written, kFirst);
}

TEST(StopSignal, DeferredHoldsTheSignalUntilTheHeldOutputIsWhole)
{
    int status = 0;
    const std::string written = inChild(
        [] {
            StopSignal stop(StopMode::WriteHeldAndEnd);
            stop.holdOutput(&kFirst);
            {
                const StopSignal::Deferred deferred(&stop);
                std::raise(SIGINT);
                // Still here: the signal waits while the output changes.
                [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, "changing\n", 9);
                // The SIGINT raised above is still pending, so the output swapped in here, not
                // kFirst, is what gets written when the deferral ends.
                stop.holdOutput(&kSecond);
            }
            // Not reached: the waiting signal came when the deferral ended.
            [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, "not stopped\n", 12);
        },
        &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    // The text written inside the deferral comes first, then the held output at its latest value.
    EXPECT_EQ(written, "changing\n" + kSecond);
}

using ReceiverStopTest = ReceiverFixture;

TEST_F(ReceiverStopTest, AReceiverStopsOnItsProgramsStopSignalAndCatchesNoSignalItself)
{
    // Quiet samples, looped: the receiver runs until it is stopped.
    const std::string path = (dir.path() / "quiet.cu8").string();
    // 64 KiB of a single repeated byte, played in a loop.
    std::ofstream(path, std::ios::binary) << std::string(1 << 16, '\x7f');
    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = path;
    source.loop = true;

    const EarlierHandlers earlier;
    {
        CRadio radio(source, options());
        // Gives the receiver's thread time to start before checking that it runs and has installed
        // no handlers of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(radio.running());
        EXPECT_EQ(currentHandler(SIGINT), &earlierHandler);
        EXPECT_EQ(currentHandler(SIGTERM), &earlierHandler);
    }

    const StopSignal stop(StopMode::FlagOnce);
    ReceiverOptions o = options();
    // The receiver learns of the stop only by calling this, which reads the test's StopSignal.
    o.stopRequested = [&stop] { return stop.requested(); };
    CRadio radio(source, std::move(o));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(radio.running());
    std::raise(SIGINT);
    // The wait is bounded at ten seconds, so a receiver that never sees the flag fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (radio.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(radio.running());
    EXPECT_EQ(radio.end(), ReceiverEnd::Stopped);
    // The SIGINT went to StopSignal's handler, never to the earlier one.
    EXPECT_EQ(earlierHandlerCalls.load(), 0);
}

} // namespace
