// Plays a cu8 recording (8-bit unsigned I/Q at 2.4 MHz) into the sample ring
// through the same block path the stick uses.
#include "base/clock.h"
#include "receiver/rtlsdr_device.h"
#include "receiver/state.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {
FILE* recordingFile = nullptr;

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

// Fast playback: waits until the ring can take a block without dropping it.
// False when the receiver is stopping.
bool waitForRoom()
{
    pthread_mutex_lock(&Modes.dataLock);
    while (Modes.exitFlag.load() == 0 && !ringHasRoomLocked()) {
        // Bounded wait: a stop request wakes it anyway, this only guards
        // against a missed signal.
        timespec deadline = wallClockDeadline(100);
        pthread_cond_timedwait(&Modes.dataReady, &Modes.dataLock, &deadline);
    }
    bool go = Modes.exitFlag.load() == 0;
    pthread_mutex_unlock(&Modes.dataLock);
    return go;
}

void markFinished()
{
    pthread_mutex_lock(&Modes.dataLock);
    Modes.sourceFinished = true;
    pthread_cond_broadcast(&Modes.dataReady);
    pthread_mutex_unlock(&Modes.dataLock);
}
} // namespace

bool openRecording()
{
    if (recordingFile) {
        std::fclose(recordingFile);
        recordingFile = nullptr;
    }
    recordingFile = std::fopen(Modes.source.path.c_str(), "rb");
    return recordingFile != nullptr;
}

void* recordingReaderEntry(void*)
{
    FILE* f = recordingFile;
    const SampleSource& source = Modes.source;
    const size_t blockBytes = Modes.sdrBlockBytes;
    std::vector<unsigned char> buffer(blockBytes); // once per run, not per block

    using Steady = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(static_cast<double>(blockBytes / 2) / Modes.sampleRate));
    auto due = Steady::now();

    bool finished = false;
    bool anyDataThisPass = false;
    while (f && Modes.exitFlag.load() == 0) {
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
            if (Modes.exitFlag.load() != 0)
                break;
        } else if (!waitForRoom()) {
            break;
        }
        if (!acceptSampleBlock(buffer.data(), static_cast<uint32_t>(got), false))
            break;
    }
    if (!f)
        finished = true;

    // A reply that starts in a slot's last overlapSamples positions is looked
    // for in the next slot. After the last block of a recording there is
    // none, so follow it with that much silence (I/Q at mid-scale).
    if (finished && f && anyDataThisPass && Modes.exitFlag.load() == 0 &&
        (source.realtime || waitForRoom())) {
        const uint32_t tailBytes = 2 * Modes.overlapSamples;
        std::fill(buffer.begin(), buffer.begin() + tailBytes, static_cast<unsigned char>(127));
        acceptSampleBlock(buffer.data(), tailBytes, false);
    }

    if (f) {
        std::fclose(f);
        recordingFile = nullptr;
    }
    if (finished && Modes.dataLockAlive.load())
        markFinished();
    readerMarkFinished();
    return nullptr;
}
