/*
 * Runs one receiver on process-wide state in Modes: modesSetDefaults resets it, and RadioThread
 * allocates the ring and tables, opens a recording or the stick, starts a reader pthread and
 * demodulates the slots it fills. The two threads share writeSlot, readSlot and sourceFinished
 * under dataLock and wake each other through dataReady. exitFlag, set by the destructor or the
 * stop handler, ends the loop; the destructor then stops the reader and frees everything.
 */
#include "receiver/radio.h"

#include "modes/crc.h"
#include "modes/demod.h"
#include "modes/icao_filter.h"
#include "receiver/clock.h"
#include "receiver/host.h"
#include "receiver/log.h"
#include "receiver/rtlsdr_device.h"
#include "tracking/aircraft.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

ModesState Modes;

// An absolute CLOCK_REALTIME time for pthread_cond_timedwait: tv_nsec 950000000 plus 100 ms is
// 1050000000, which carries to one more second and 50000000; ms % 1000 adds under a second, so one
// carry is enough.
timespec wallClockDeadline(uint64_t ms)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

namespace {
// Due time of the next filter swap; 0 after a reset, so the first step swaps.
std::atomic<uint64_t> nextFilterSwap{0};
std::atomic<uint64_t> stepCount{0};
std::atomic<uint64_t> swapCount{0};
std::atomic<SlotObserver> slotObserver{nullptr};

void sigintHandler(int sig)
{
    // Back to the default action, so a second signal of the same kind takes that action.
    std::signal(sig, SIG_DFL);
    Modes.exitFlag.store(1);
}

void logLockResult(int result)
{
    switch (result) {
    case 0:
        logText("pthread_mutex_lock Succcess.\n");
        break;
    case EPERM:
        logText("pthread_mutex_lock [EPERM] The current thread does not own the mutex.\n");
        break;
    case EAGAIN:
        logText("pthread_mutex_lock [EAGAIN] The mutex could not be acquired because the maximum number of "
                "recursive locks for mutex has been exceeded.\n");
        break;
    case EINVAL:
        logText("pthread_mutex_lock possible errors\n");
        logText("pthread_mutex_lock [EINVAL] The mutex was created with the protocol attribute having the value "
                "PTHREAD_PRIO_PROTECT and the calling thread's priority is higher than the mutex's current "
                "priority ceiling.\n");
        logText("pthread_mutex_lock [EINVAL] The value specified by mutex does not refer to an initialised "
                "mutex object.\n");
        break;
    case EDEADLK:
        logText("pthread_mutex_lock [EDEADLK] The current thread already owns the mutex.\n");
        break;
    default:
        logText("pthread_mutex_lock [EPERM] unknown error.\n");
        logNumber(result);
        break;
    }
}

void showWaitError(int result)
{
    const char* text = nullptr;
    switch (result) {
    case EPERM:
        text = "pthread_cond_timedwait\nThe mutex was not owned by the current thread at the time of the call. ";
        break;
    case EINVAL:
        text = "pthread_cond_timedwait\nThe value specified by abstime  or cond or mutex is invalid. ";
        break;
    case ENOTRECOVERABLE:
        text = "pthread_cond_timedwait\nThe state protected by the mutex is not recoverable.";
        break;
    case EOWNERDEAD:
        text = "pthread_cond_timedwait\nThe mutex is a robust mutex and the process containing the previous "
               "owning thread terminated while holding the mutex lock.";
        break;
    default:
        return; // a time-out is the normal case
    }
    hostMessageBox(text, "pthread_cond_timedwait");
}


bool isRecording() { return Modes.source.kind == SampleSource::Kind::Recording; }

// Sets up a recording in place of the stick. False when it cannot be opened.
bool startRecordingSource()
{
    const SampleSource& src = Modes.source;
    if (!openRecording()) {
        hostMessageBox("Can't open the recording " + src.path, "Replay", MessageIcon::Error);
        return false;
    }
    hostStatusLine(0, "Replaying recording: " + src.path);
    hostStatusLine(1, src.realtime ? "Paced at the sample rate (blocks may drop when behind)."
                                   : "As fast as the receiver takes it (nothing dropped).");
    hostStatusLine(2, src.loop ? "Starts over at the end." : "Stops at the end.");
    return true;
}
} // namespace

void modesSetDefaults(const SampleSource& source)
{
    // Frees what an earlier receiver left (modesFree checks dataLockAlive and ring) before the
    // fields are reset.
    modesFree();
    Modes.readerThread = pthread_t{};
    Modes.readerStarted = false;
    Modes.dataLockAlive.store(false);
    Modes.sdrBlockBytes = 262144;
    Modes.slotSamples = 131072;
    Modes.slotCount = 12;
    Modes.ring = nullptr;
    Modes.writeSlot = 0;
    Modes.readSlot = 0;
    Modes.overlapSamples = 326;
    Modes.magnitudeTable = nullptr;
    Modes.exitFlag.store(0);
    Modes.converter = nullptr;
    Modes.gain = 999999;
    Modes.device = nullptr;
    Modes.sampleRate = 2400000.0;
    // Records left from an earlier receiver would otherwise be lost unfreed.
    aircraftTableClear();
    Modes.was_odd = 0;
    Modes.dropping = 0;
    Modes.source = source;
    Modes.sourceFinished = false;
}

void modesInit()
{
    bool lockMade = pthread_mutex_init(&Modes.dataLock, nullptr) == 0;
    if (!lockMade)
        logText("modesInit failed, pthread_mutex_init returned NULL");
    bool condMade = pthread_cond_init(&Modes.dataReady, nullptr) == 0;
    if (!condMade)
        logText("modesInit failed, pthread_cond_init returned NULL");
    // The lock counts as alive only if both the mutex and the condition were made; modesFree and
    // the destructor touch them only then.
    Modes.dataLockAlive.store(lockMade && condMade);

    Modes.sampleRate = 2400000.0;
    Modes.sdrBlockBytes = 262144;
    Modes.slotSamples = 131072;
    Modes.slotCount = 12;
    Modes.ring = static_cast<MagBuffer*>(std::calloc(Modes.slotCount, sizeof(MagBuffer)));

    // 2400000 times 0.000136 is 326.4, truncated to 326 samples.
    Modes.overlapSamples = static_cast<uint32_t>(Modes.sampleRate * 0.000136);

    Modes.magnitudeTable = static_cast<uint16_t*>(std::calloc(65536, sizeof(uint16_t)));
    if (!Modes.magnitudeTable || !Modes.ring) {
        hostMessageBox("Out of memory allocating data buffer.\n", "modesInit");
        endProcess(1);
    }

    for (uint32_t i = 0; i < Modes.slotCount; ++i) {
        MagBuffer& slot = Modes.ring[i];
        // Each slot holds slotSamples plus the overlap: 131072 + 326 = 131398 magnitudes.
        slot.data = static_cast<uint16_t*>(std::calloc(Modes.slotSamples + Modes.overlapSamples, sizeof(uint16_t)));
        slot.length = 0;
        slot.droppedSamples = 0;
        if (!slot.data) {
            hostMessageBox("Out of memory allocating magnitude buffer.\n", "modesInit");
            endProcess(1);
        }
    }

    buildMagnitudeTable();
    crcInitTables();
    icaoFilterInit();

    // With unsigned 8-bit input, no DC filter and a rate above zero, chooseConverter returns
    // convertUc8Table.
    Modes.converter = chooseConverter(true, false, Modes.sampleRate);
    if (!Modes.converter) {
        std::fprintf(stderr, "Can't initialize sample converter, giving up.\n");
        hostMessageBox("Can't initialize sample converter to INPUT_UC8. \n\n\nCan't continue.", "Aerovane",
                       MessageIcon::Error);
        endProcess(1);
    }
}

void modesFree()
{
    // exchange makes the destroy happen once, even though both modesSetDefaults and the destructor
    // call modesFree.
    if (Modes.dataLockAlive.exchange(false)) {
        pthread_cond_destroy(&Modes.dataReady);
        pthread_mutex_destroy(&Modes.dataLock);
    }
    if (Modes.ring) {
        for (uint32_t i = 0; i < Modes.slotCount; ++i)
            std::free(Modes.ring[i].data);
        std::free(Modes.ring);
        Modes.ring = nullptr;
    }
    std::free(Modes.magnitudeTable);
    Modes.magnitudeTable = nullptr;
}

void backgroundStep()
{
    stepCount.fetch_add(1, std::memory_order_relaxed);
    uint64_t now = nowMilliseconds();
    if (now >= nextFilterSwap.load(std::memory_order_relaxed)) {
        icaoFilterSwap();
        swapCount.fetch_add(1, std::memory_order_relaxed);
        // The next swap is 60000 ms after the step that made this one, so a long gap in time
        // yields a single swap.
        nextFilterSwap.store(now + 60000, std::memory_order_relaxed);
    }
    aircraftPeriodicUpdate();
}

void backgroundStepReset() { nextFilterSwap.store(0); }
uint64_t backgroundStepCount() { return stepCount.load(); }
uint64_t backgroundFilterSwapCount() { return swapCount.load(); }
void setSlotObserver(SlotObserver observer) { slotObserver.store(observer); }

// The receiver stops on SIGINT and SIGTERM, unless the program has a handler
// of its own for them (the desktop program closes its window, which stops
// the receiver as well).
static void installStopHandler(int sig)
{
    // A handler already set, or SIG_IGN, is left alone; only the default action is replaced.
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_DFL)
        return;
    std::signal(sig, sigintHandler);
}

int RadioThread()
{
    installStopHandler(SIGINT);
    installStopHandler(SIGTERM);

    // Any allocation or converter failure in here ends the process through endProcess.
    modesInit();

    const bool recording = isRecording();
    if (recording) {
        // A recording that cannot be opened ends this thread before any reader starts, so
        // readerStarted stays false.
        if (!startRecordingSource())
            return 0;
    } else if (modesInitRTLSDR() < 0) {
        logText("modesInitRTLSDR failed\n");
        logFlush();
        hostMessageBox("modesInitRTLSDR failed", "CRadio");
        endProcess(1);
    }

    // The loop holds dataLock at the top of every pass; it is taken before the reader starts.
    logLockResult(pthread_mutex_lock(&Modes.dataLock));

    Modes.readerThread = pthread_t{};
    readerResetState();
    if (pthread_create(&Modes.readerThread, nullptr, recording ? recordingReaderEntry : readerThreadEntry,
                       nullptr) == 0) {
        Modes.readerStarted = true;
    } else {
        logText("Can't create the reader thread\n");
    }

    logText("Starting loop\n");
    logFlush();

    // exitFlag is read with dataLock held, so a destructor that sets it under the lock and
    // broadcasts is seen at once.
    while (Modes.exitFlag.load() == 0) {
        // writeSlot equal to readSlot means no filled slot is waiting.
        if (Modes.writeSlot == Modes.readSlot) {
            // A played recording ends the receiver once every slot is drained.
            if (Modes.sourceFinished)
                break;
            timespec deadline = wallClockDeadline(100);
            // Waits at most 100 ms, so exitFlag and the background step are checked even with no
            // samples; a signal or broadcast wakes it sooner.
            int rc = pthread_cond_timedwait(&Modes.dataReady, &Modes.dataLock, &deadline);
            if (rc != 0 && rc != ETIMEDOUT) {
                // The box waits for the user; the reader must not wait with it.
                pthread_mutex_unlock(&Modes.dataLock);
                showWaitError(rc);
                pthread_mutex_lock(&Modes.dataLock);
            }
        }

        if (Modes.writeSlot == Modes.readSlot) {
            pthread_mutex_unlock(&Modes.dataLock);
        } else {
            MagBuffer* slot = &Modes.ring[Modes.readSlot];
            // The lock is dropped during demodulation so the reader is not held up meanwhile.
            pthread_mutex_unlock(&Modes.dataLock);

            demodulate2400(*slot);
            if (SlotObserver observe = slotObserver.load())
                observe(*slot);

            pthread_mutex_lock(&Modes.dataLock);
            // Wraps round the ring: with 12 slots, slot 11 is followed by slot 0.
            Modes.readSlot = (Modes.readSlot + 1) % Modes.slotCount;
            // Tells any thread waiting on dataReady that a slot has been handed back.
            pthread_cond_signal(&Modes.dataReady);
            pthread_mutex_unlock(&Modes.dataLock);
        }

        // Runs without the lock; the lock is taken again for the next pass's checks.
        backgroundStep();
        pthread_mutex_lock(&Modes.dataLock);
    }
    pthread_mutex_unlock(&Modes.dataLock);
    return 0;
}

// ---------------------------------------------------------------------------

CRadio::CRadio(const SampleSource& source)
{
    // Modes is reset before the thread starts, so the thread begins from a fresh state.
    modesSetDefaults(source);
    // The first backgroundStep of this receiver then swaps the filter at once.
    backgroundStepReset();
    running_.store(true);
    try {
        thread_ = std::thread([this] {
            try {
                RadioThread();
            } catch (...) {
                // Only a test's end-of-process handler throws; the thread ends here.
            }
            running_.store(false);
        });
    } catch (...) {
        running_.store(false);
        logText("CreateThread error\n");
        hostMessageBox("RadioThread failed to create", "CRadio");
    }
}

CRadio::~CRadio()
{
    // Setting exitFlag under the lock and broadcasting wakes a loop in its timed wait at once.
    if (Modes.dataLockAlive.load()) {
        pthread_mutex_lock(&Modes.dataLock);
        Modes.exitFlag.store(1);
        pthread_cond_broadcast(&Modes.dataReady);
        pthread_mutex_unlock(&Modes.dataLock);
    } else {
        Modes.exitFlag.store(1); // the receiver thread has not made the lock yet
    }
    // The receiver thread must end first: it takes dataLock on every pass and uses the ring that
    // modesFree releases.
    waitFinished();

    if (Modes.readerStarted) {
        // The reader may sit in the device's read with no block coming (a
        // stalled stick): keep asking it to return until it has.
        while (!readerFinished()) {
            readerRequestStop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Joined only after the reader says it is finished, so the join does not wait on a stalled
        // read.
        pthread_join(Modes.readerThread, nullptr);
        Modes.readerStarted = false;
    }

    modesFree(); // destroys dataReady and dataLock, and marks the lock gone

    // The log is closed last, after both threads that write to it have ended.
    logFlush();
    logClose();
}

bool CRadio::running() const { return running_.load(); }

void CRadio::waitFinished()
{
    // The mutex lets several threads call waitFinished, the destructor among them, without joining
    // the thread twice.
    std::lock_guard<std::mutex> lock(joinMutex_);
    if (thread_.joinable())
        thread_.join();
}
