#include "base/stop_signal.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The handler's state is the process's, as the handlers are; lock-free
// atomics, so that the handler may touch it on any thread.
std::atomic<int> requestedFlag{0};
std::atomic<int> currentMode{0};
std::atomic<const std::string*> heldOutput{nullptr};
std::atomic<int> wakeRead{-1}, wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const std::string*>::is_always_lock_free);

// The wake pipe is made once and kept open: a handler still running on
// another thread as a StopSignal ends must not write into a descriptor that
// has been closed and handed out again.
bool makeWakePipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        wakeRead.store(fds[0]);
        wakeWrite.store(fds[1]);
    });
    return wakeRead.load() >= 0;
}

void writeAll(int fd, const char* data, size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= size_t(n);
    }
}

extern "C" void onStopSignal(int sig)
{
    const int savedErrno = errno;
    requestedFlag.store(1);
    switch (static_cast<StopMode>(currentMode.load())) {
    case StopMode::Wake: {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite.load(), &byte, 1);
        break;
    }
    case StopMode::WriteHeldAndEnd:
        if (const std::string* text = heldOutput.load())
            writeAll(STDOUT_FILENO, text->data(), text->size());
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        break;
    case StopMode::Flag:
    case StopMode::FlagOnce: // the kernel has put the default back (SA_RESETHAND)
        break;
    }
    errno = savedErrno;
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

StopSignal::StopSignal(StopMode mode) : mode_(mode)
{
    if (mode == StopMode::Wake) {
        if (!makeWakePipe())
            return;
        // Bytes of signals to an earlier StopSignal are not this one's.
        char byte;
        while (::read(wakeRead.load(), &byte, 1) == 1) {
        }
    }
    requestedFlag.store(0);
    heldOutput.store(nullptr);
    currentMode.store(static_cast<int>(mode));
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // What the signal breaks into goes on (a read of a recording, a wait of
    // the event loop); the program looks at the flag or the pipe. A handler
    // that ends the process lets the interrupted read return instead: a
    // sanitizer that runs handlers late would otherwise wait in it for ever.
    action.sa_flags = (mode == StopMode::WriteHeldAndEnd ? 0 : SA_RESTART) | (mode == StopMode::FlagOnce ? SA_RESETHAND : 0);
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
    installed_ = true;
}

StopSignal::~StopSignal()
{
    if (!installed_)
        return;
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    heldOutput.store(nullptr);
}

bool StopSignal::requested() const { return requestedFlag.load() != 0; }

int StopSignal::wakeFd() const { return installed_ && mode_ == StopMode::Wake ? wakeRead.load() : -1; }

void StopSignal::takeWake() const
{
    char byte;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd(), &byte, 1);
}

void StopSignal::holdOutput(const std::string* text) { heldOutput.store(text); }

StopSignal::Deferred::Deferred(const StopSignal* stop) : active_(stop && stop->installed())
{
    if (!active_)
        return;
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

StopSignal::Deferred::~Deferred()
{
    if (active_)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
