#pragma once
#include "base/host.h"
#include "pipeline/accept.h"
#include "pipeline/background.h"
#include "receiver/generated_source.h"
#include "receiver/magnitude.h"
#include "receiver/recording_source.h"
#include "receiver/rtlsdr_device.h"
#include "receiver/sample_ring.h"
#include "receiver/samples.h"
#include "modes/sensitive_demod.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Clock;
class DiagnosticLog;

struct ReceiverOptions {
    // Time for the aircraft table and the background work; nullptr: the
    // process clock.
    Clock* clock = nullptr;
    // The diagnostic log (nullptr: the process's VKlog.txt).
    DiagnosticLog* log = nullptr;
    // Whether accepted messages write their verbose lines to the log.
    bool logMessages = true;
    // Told of every accepted message after the table and the log, on the
    // receiver thread. Not owned; must outlive the receiver.
    std::vector<MessageListener*> listeners;
    // Called on the receiver thread after each slot has been demodulated
    // (before it is handed back to the reader).
    std::function<void(const MagBuffer&)> slotObserver;
    // The sensitive demodulator (more preamble candidates, parity
    // correction) instead of the default one.
    bool sensitive = false;
    // How a full address filter generation is told (the desktop: a box at
    // once; the command-line tool: a line with the count at its end).
    IcaoFilter::FullReport filterFullReport = IcaoFilter::FullReport::AtOnce;
    // The pause between attempts to get a lost stick back.
    std::chrono::milliseconds reconnectDelay{5000};
    // Asked on the receiver thread after each slot and at least every
    // 100 ms; true stops the receiver as requestStop() does. The programs
    // tie it to their stop signal: the receiver catches no signal itself.
    std::function<bool()> stopRequested;
};

// Why a recording cannot be played, as a message says it: the system's
// text for a missing or unreadable file, "it is empty (no I/Q samples)",
// ...; "" when checkRecording found nothing wrong.
std::string recordingProblemText(const RecordingCheck& check);
// "cannot open the recording PATH: WHY", the path shown as `shownPath`
// (quoted as the program quotes paths).
std::string badRecordingMessage(const std::string& shownPath, const std::string& why);

// One receiver: its sample source (the stick, a recording or a generator), the sample
// ring and magnitude table, the demodulator's message path with its address
// filter and aircraft table, and the background work. run() is the receiver
// thread's body; it starts the reader thread itself.
class Receiver {
public:
    explicit Receiver(const SampleSource& source = SampleSource{}, ReceiverOptions options = {});
    // Stops and waits for both threads' work; run() must have returned.
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // The receiver thread's body: set-up, reader start, loop until stopped
    // or the recording has been played and drained. Tells the host how it
    // ended, and returns that.
    ReceiverEnd run();
    // Asks run() and the reader to stop; any thread, any time.
    void requestStop();
    // Once run() has returned: asks the reader to return and waits for it.
    void stopReader();

    MessagePath& messages() { return messages_; }
    AircraftTable& aircraft() { return messages_.aircraft(); }
    const AircraftTable& aircraft() const { return messages_.aircraft(); }
    IcaoFilter& filter() { return messages_.filter(); }
    BackgroundSchedule& background() { return background_; }
    RtlsdrDevice& device() { return device_; }
    // The ring, once run() has made it (nullptr before).
    SampleRing* ring();
    const SampleSource& source() const { return source_; }
    DiagnosticLog& log() { return log_; }

private:
    bool prepare();
    bool startSource();
    void readerBody();

    SampleSource source_;
    ReceiverOptions options_;
    DiagnosticLog& log_;
    MessagePath messages_;
    BackgroundSchedule background_;
    RtlsdrDevice device_{log_};
    RecordingReader recording_;
    GeneratedReader generated_;
    std::unique_ptr<MagnitudeTable> magnitudes_;
    std::unique_ptr<SensitiveDemodulator> sensitive_; // set when options_.sensitive

    std::mutex ringMutex_; // guards ring_ being made against a stop request
    std::unique_ptr<SampleRing> ring_;
    bool stopRequested_ = false;
    std::jthread reader_;
};
