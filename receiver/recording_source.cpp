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
#include <sys/stat.h>

namespace {
// Reads up to `want` bytes; fewer only at the end of the file or on an error.
size_t readBlock(FILE* f, unsigned char* buf, size_t want)
{
    size_t got = 0;
    while (got < want) {
        size_t r = std::fread(buf + got, 1, want - got, f);
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

} // namespace

RecordingReader::~RecordingReader()
{
    if (file_)
        std::fclose(file_);
}

bool RecordingReader::open(const std::string& path)
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    file_ = std::fopen(path.c_str(), "rb");
    return file_ != nullptr;
}

void RecordingReader::run(SampleRing& ring, const SampleSource& source)
{
    done_.store(false);
    FILE* f = file_;
    const size_t blockBytes = kSdrBlockBytes;
    std::vector<unsigned char> buffer(blockBytes); // once per run, not per block

    using Steady = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(static_cast<double>(blockBytes / 2) / kSampleRate));
    auto due = Steady::now();

    bool finished = false;
    bool anyDataThisPass = false;
    while (f && !ring.stopping()) {
        size_t got = readBlock(f, buffer.data(), blockBytes);
        if (got == 0) {
            // An empty file would spin for ever when looping.
            if (source.loop && anyDataThisPass && std::fseek(f, 0, SEEK_SET) == 0) {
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
    if (!f)
        finished = true;

    // A reply that starts in a slot's last overlapSamples positions is looked
    // for in the next slot. After the last block of a recording there is
    // none, so follow it with that much silence (I/Q at mid-scale).
    if (finished && f && anyDataThisPass && !ring.stopping() &&
        (source.realtime || ring.waitForRoom())) {
        const uint32_t tailBytes = 2 * kOverlapSamples;
        std::fill(buffer.begin(), buffer.begin() + tailBytes, static_cast<unsigned char>(127));
        ring.acceptBlock(buffer.data(), tailBytes, false);
    }

    if (f) {
        std::fclose(f);
        file_ = nullptr;
    }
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
    // A pipe or device is not opened here: that could wait for a writer.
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
