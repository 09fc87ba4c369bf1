// Plays a cu8 recording (8-bit unsigned I/Q at 2.4 MHz) into the sample ring
// through the same block path the stick uses.
#include "receiver/recording_source.h"

#include "receiver/sample_ring.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kPollMs = 100;

// Reads up to `want` bytes; fewer only at the end of the input, on an error,
// or when the ring is stopping. A pipe or FIFO may keep us waiting for its
// writer, so every read waits in poll() with the stop flag in view.
size_t readBlock(int fd, unsigned char* buf, size_t want, const SampleRing& ring)
{
    size_t got = 0;
    while (got < want && !ring.stopping()) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t r = ::read(fd, buf + got, want - got);
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    return got;
}

} // namespace

RecordingReader::~RecordingReader()
{
    closeInput();
}

void RecordingReader::closeInput()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RecordingReader::open(const std::string& path)
{
    closeInput();
    if (path == "-") {
        // Standard input as a live stream; our own descriptor, so that
        // closing it leaves the process's standard input alone.
        fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        return fd_ >= 0;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer, and nothing
    // could stop that wait. Reads wait in poll() instead, so the flag is
    // cleared again once the file is open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

void RecordingReader::run(SampleRing& ring, const SampleSource& source)
{
    done_.store(false);
    const int fd = fd_;
    const size_t blockBytes = kSdrBlockBytes;
    std::vector<unsigned char> buffer(blockBytes); // once per run, not per block

    using Steady = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(static_cast<double>(blockBytes / 2) / kSampleRate));
    auto due = Steady::now();

    bool finished = false;
    bool anyDataThisPass = false;
    while (fd >= 0 && !ring.stopping()) {
        size_t got = readBlock(fd, buffer.data(), blockBytes, ring);
        if (ring.stopping())
            break;
        if (got == 0) {
            // An empty file would spin for ever when looping.
            if (source.loop && anyDataThisPass && ::lseek(fd, 0, SEEK_SET) == 0) {
                anyDataThisPass = false;
                continue;
            }
            finished = true;
            break;
        }
        anyDataThisPass = true;

        if (source.realtime) {
            due += blockDuration;
            auto now = Steady::now();
            // After a long stall (a suspended process) start the pacing
            // afresh instead of rushing to catch up.
            if (now > due + std::chrono::seconds(1))
                due = now;
            std::this_thread::sleep_until(due);
            if (ring.stopping())
                break;
        } else if (!ring.waitForRoom()) {
            break;
        }
        if (!ring.acceptBlock(buffer.data(), static_cast<uint32_t>(got), false))
            break;
    }
    if (fd < 0)
        finished = true;

    // A reply that starts in a slot's last overlapSamples positions is looked
    // for in the next slot. After the last block of a recording there is
    // none, so follow it with that much silence (I/Q at mid-scale).
    if (finished && fd >= 0 && anyDataThisPass && !ring.stopping() &&
        (source.realtime || ring.waitForRoom())) {
        const uint32_t tailBytes = 2 * kOverlapSamples;
        std::fill(buffer.begin(), buffer.begin() + tailBytes, static_cast<unsigned char>(127));
        ring.acceptBlock(buffer.data(), tailBytes, false);
    }

    closeInput();
    if (finished)
        ring.markSourceFinished();
    done_.store(true);
}

RecordingCheck checkRecording(const std::string& path)
{
    RecordingCheck check;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        check.problem = RecordingCheck::Problem::Missing;
        check.error = errno;
        return check;
    }
    if (S_ISDIR(st.st_mode)) {
        check.problem = RecordingCheck::Problem::Folder;
        return check;
    }
    // A FIFO is a live stream: opening it here could wait for a writer, or
    // (opened and closed) end a one-shot writer with SIGPIPE.
    if (S_ISFIFO(st.st_mode))
        return check;
    // A device is not opened here either.
    if (!S_ISREG(st.st_mode)) {
        check.problem = RecordingCheck::Problem::NotRegular;
        return check;
    }
    errno = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        check.problem = RecordingCheck::Problem::Unreadable;
        check.error = errno ? errno : EACCES;
        return check;
    }
    if (st.st_size < 2)
        check.problem = RecordingCheck::Problem::Empty;
    return check;
}
