#pragma once
#include "receiver/samples.h"

#include <atomic>
#include <cstdio>
#include <string>

class SampleRing;

// Plays a cu8 recording (8-bit unsigned I/Q at 2.4 MHz) into the sample ring
// through the same block path the stick uses.
class RecordingReader {
public:
    RecordingReader() = default;
    ~RecordingReader();
    RecordingReader(const RecordingReader&) = delete;
    RecordingReader& operator=(const RecordingReader&) = delete;

    // Opens the recording, a FIFO, or standard input ("-") without waiting
    // for a writer; false when it cannot be read.
    bool open(const std::string& path);
    // The reader thread's body: plays the opened file as `source` asks, then
    // marks the ring's source finished (unless it was stopped first).
    void run(SampleRing& ring, const SampleSource& source);
    bool finished() const { return done_.load(); }

private:
    void closeInput();
    int fd_ = -1;
    std::atomic<bool> done_{false};
};

// Why a recording cannot be played, checked before a receiver is started.
// A FIFO passes unopened (a live stream); "-" is not checked at all.
struct RecordingCheck {
    enum class Problem { None, Missing, Folder, NotRegular, Unreadable, Empty };
    Problem problem = Problem::None;
    int error = 0; // errno for Missing and Unreadable
};
RecordingCheck checkRecording(const std::string& path);
