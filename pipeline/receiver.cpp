/*
 * Builds a receiver's parts and runs it: run() prepares the magnitude table and sample ring, opens
 * the source, starts the reader on readerBody, then demodulates the slots it fills and steps the
 * background work on every pass. A stop goes through the ring, or through stopRequested_ while the
 * ring is not made yet; once run() has returned, stopReader waits out the reader.
 */
#include "pipeline/receiver.h"

#include "base/clock.h"
#include "base/host.h"
#include "base/log.h"
#include "modes/demod.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Writes the errno text for a mutex lock result to the log; run() logs the ring's lock check
// through it once, before the loop.
void logLockResult(DiagnosticLog& log, int result)
{
    switch (result) {
    case 0:
        log.text("pthread_mutex_lock Succcess.\n");
        break;
    case EPERM:
        log.text("pthread_mutex_lock [EPERM] The current thread does not own the mutex.\n");
        break;
    case EAGAIN:
        log.text("pthread_mutex_lock [EAGAIN] The mutex could not be acquired because the maximum number of "
                "recursive locks for mutex has been exceeded.\n");
        break;
    case EINVAL:
        log.text("pthread_mutex_lock possible errors\n");
        log.text("pthread_mutex_lock [EINVAL] The mutex was created with the protocol attribute having the value "
                "PTHREAD_PRIO_PROTECT and the calling thread's priority is higher than the mutex's current "
                "priority ceiling.\n");
        log.text("pthread_mutex_lock [EINVAL] The value specified by mutex does not refer to an initialised "
                "mutex object.\n");
        break;
    case EDEADLK:
        log.text("pthread_mutex_lock [EDEADLK] The current thread already owns the mutex.\n");
        break;
    default:
        log.text("pthread_mutex_lock [EPERM] unknown error.\n");
        log.number(result);
        break;
    }
}

} // namespace

// log_ reads options_, and messages_ and background_ read what comes before them, so the
// declaration order of these members must stay as it is.
Receiver::Receiver(const SampleSource& source, ReceiverOptions options)
    : source_(source),
      options_(std::move(options)),
      log_(options_.log ? *options_.log : processLog()),
      messages_(options_.clock, options_.logMessages ? &log_ : nullptr),
      background_(messages_.filter(), messages_.aircraft(), messages_.aircraft().clock())
{
    for (MessageListener* listener : options_.listeners)
        messages_.addListener(*listener);
    device_.setReconnectDelay(options_.reconnectDelay);
    messages_.filter().setFullReport(options_.filterFullReport);
    if (options_.sensitive)
        sensitive_ = std::make_unique<SensitiveDemodulator>();
}

Receiver::~Receiver()
{
    requestStop();
    stopReader();
}

SampleRing* Receiver::ring()
{
    // Locked because prepare() sets ring_ on the receiver thread while other threads may ask for
    // it.
    std::lock_guard<std::mutex> lock(ringMutex_);
    return ring_.get();
}

void Receiver::requestStop()
{
    std::lock_guard<std::mutex> lock(ringMutex_);
    // The flag covers a stop asked before prepare() has made the ring; prepare() passes it on to
    // the new ring.
    stopRequested_ = true;
    if (ring_)
        ring_->requestStop();
}

void Receiver::stopReader()
{
    if (!reader_.joinable())
        return;
    // reader_ is started only after prepare() has made the ring, so r is not null here.
    SampleRing* r = ring();
    // The reader may sit in the device's read with no block coming (a
    // stalled stick): keep asking it to return until it has.
    const bool stick = source_.kind == SampleSource::Kind::Stick;
    auto finished = [&] {
        switch (source_.kind) {
        case SampleSource::Kind::Stick:
            return device_.readerFinished();
        case SampleSource::Kind::Recording:
            return recording_.finished();
        default:
            return generated_.finished();
        }
    };
    while (!finished()) {
        if (stick)
            device_.requestStop(*r);
        else
            r->wake();
        // Polls every 5 ms; the join below follows only once the reader reports it is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader_.join();
}

// The tables and the ring. False (after the box) when memory or the
// converter is missing.
bool Receiver::prepare()
{
    // Chosen before the allocations; for unsigned 8-bit input without DC filter it fails only when
    // the rate is not above zero.
    const SampleConverter converter = chooseConverter(true, false, kSampleRate);
    try {
        magnitudes_ = std::make_unique<MagnitudeTable>();
        // The ring keeps using *magnitudes_, so the table lives as long as the receiver; the ring
        // is built outside the lock and only moved in under it.
        auto ring = std::make_unique<SampleRing>(*magnitudes_, converter);
        std::lock_guard<std::mutex> lock(ringMutex_);
        ring_ = std::move(ring);
        if (stopRequested_)
            ring_->requestStop();
    } catch (const std::bad_alloc&) {
        hostMessageBox("Out of memory allocating data buffer.\n", "modesInit");
        return false;
    }
    if (!converter) {
        std::fprintf(stderr, "Can't initialize sample converter, giving up.\n");
        hostMessageBox("Can't initialize sample converter to INPUT_UC8. \n\n\nCan't continue.", "Aerovane",
                       MessageIcon::Error);
        return false;
    }
    return true;
}

// Opens the recording (with its status lines) or sets up the stick.
bool Receiver::startSource()
{
    if (source_.kind == SampleSource::Kind::Generated) {
        if (!source_.generator) {
            hostMessageBox("No signal to receive.", "CRadio", MessageIcon::Error);
            return false;
        }
        hostStatusLine(0, "Receiving " + source_.generator->description());
        hostStatusLine(1, source_.realtime ? "Made in real time (blocks may drop when behind)."
                                           : "As fast as the receiver takes it (nothing dropped).");
        return true;
    }
    if (source_.kind == SampleSource::Kind::Recording) {
        if (!recording_.open(source_.path)) {
            hostMessageBox("Can't open the recording " + source_.path, "Replay", MessageIcon::Error);
            return false;
        }
        hostStatusLine(0, "Replaying recording: " + source_.path);
        hostStatusLine(1, source_.realtime ? "Paced at the sample rate (blocks may drop when behind)."
                                           : "As fast as the receiver takes it (nothing dropped).");
        hostStatusLine(2, source_.loop ? "Starts over at the end." : "Stops at the end.");
        return true;
    }
    if (device_.open() < 0) {
        log_.text("modesInitRTLSDR failed\n");
        log_.flush();
        hostMessageBox("modesInitRTLSDR failed", "CRadio");
        return false;
    }
    return true;
}

void Receiver::readerBody()
{
    if (source_.kind == SampleSource::Kind::Recording)
        recording_.run(*ring_, source_);
    else if (source_.kind == SampleSource::Kind::Generated)
        generated_.run(*ring_, source_);
    else
        device_.runReader(*ring_);
}

ReceiverEnd Receiver::run()
{
    ReceiverEnd end = ReceiverEnd::Stopped;
    // A failure before the reader starts returns at once; only a recording that cannot be opened
    // gets RecordingUnreadable, anything else StartFailed.
    if (!prepare()) {
        end = ReceiverEnd::StartFailed;
    } else if (!startSource()) {
        end = source_.kind == SampleSource::Kind::Recording ? ReceiverEnd::RecordingUnreadable
                                                            : ReceiverEnd::StartFailed;
    }
    if (end != ReceiverEnd::Stopped) {
        hostReceiverEnded(end);
        return end;
    }

    SampleRing& ring = *ring_;
    logLockResult(log_, ring.lockCheck());
    try {
        reader_ = std::jthread([this] { readerBody(); });
    } catch (const std::system_error&) {
        log_.text("Can't create the reader thread\n");
    }

    log_.text("Starting loop\n");
    log_.flush();

    uint64_t samplesBefore = 0;

    while (!ring.stopping()) {
        // Polled once per pass; since nextSlot waits at most 100 ms, a stop is seen within about
        // that time plus one slot's demodulation.
        if (options_.stopRequested && options_.stopRequested())
            ring.requestStop();
        bool finished = false;
        // A null slot without finished (a time-out or a stop) still goes on to the background
        // step, so expiry and filter swaps continue with no samples.
        if (MagBuffer* slot = ring.nextSlot(std::chrono::milliseconds(100), &finished)) {
            // Slot positions count from the overlap in front of the new
            // samples: a constant offset that keeps every time positive.
            samplesBefore += slot->droppedSamples;
            // E.g. after a 1000-sample slot with none dropped, a slot with 200 dropped starts at
            // 1200: dropped samples still count as time passed.
            messages_.setSlotStart(samplesBefore);
            samplesBefore += slot->length;
            if (sensitive_)
                sensitive_->demodulate(*slot, messages_.filter(), messages_, log_);
            else
                demodulate2400(*slot, messages_.filter(), messages_, log_);
            if (options_.slotObserver)
                options_.slotObserver(*slot);
            ring.releaseSlot();
        } else if (finished) {
            break;
        }
        background_.step();
    }
    // Runs once the loop has ended, so a filter report held back during the run is given here.
    messages_.filter().reportHeldOverflow();
    // end is still Stopped here: a stop and a drained recording end the same way.
    hostReceiverEnded(end);
    return end;
}

std::string recordingProblemText(const RecordingCheck& check)
{
    // Missing and Unreadable give the system's text for check.error; a value outside the enum
    // falls through to an empty text.
    switch (check.problem) {
    case RecordingCheck::Problem::None:
        return {};
    case RecordingCheck::Problem::Missing:
    case RecordingCheck::Problem::Unreadable:
        return std::strerror(check.error);
    case RecordingCheck::Problem::Folder:
    case RecordingCheck::Problem::NotRegular:
        return "it is not a regular file";
    case RecordingCheck::Problem::Empty:
        return "it is empty (no I/Q samples)";
    }
    return {};
}

std::string badRecordingMessage(const std::string& shownPath, const std::string& why)
{
    // E.g. shownPath "'a.iq'" and why "it is empty (no I/Q samples)" give "cannot open the
    // recording 'a.iq': it is empty (no I/Q samples)".
    return "cannot open the recording " + shownPath + ": " + why;
}
