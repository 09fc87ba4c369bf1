#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "base/host.h"

// VKlog.txt in the current directory: a small diagnostic log capped at 1000
// writes over its life. Each opening deletes the old file. Every writer
// returns 0 when it wrote or skipped, -1 when opening failed (or a failed
// opening is not yet due to be tried again).

constexpr int kLogWriteCap = 1000;

class DiagnosticLog {
public:
    // Off: every writer returns 0 at once, opens nothing and counts nothing
    // (command-line runs that were not asked for a log).
    explicit DiagnosticLog(bool enabled = true) : enabled_(enabled) {}
    ~DiagnosticLog() { close(); }
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    int text(const char* text);
    int number(int32_t value);
    // Dumps exactly 30 bytes from `bytes`.
    int frame(const uint8_t* bytes);

    void flush();
    // Flushes and closes the file if it is open and forgets it; the next
    // write starts a new file. The write counter carries on.
    void close();

    // Number of writes made so far (never reset by close).
    int writeCount() const;
    // Whether anything written since the file was opened failed to reach it
    // (a full disk): the file is then cut short. Flush or close first.
    bool writeFailed() const;
    bool enabled() const { return enabled_; }

private:
    int open();
    int write(const char* text, size_t len, const char* errorText);

    const bool enabled_;
    mutable std::mutex mutex_;
    FILE* handle_ = nullptr;
    int writeCounter_ = 0;
    // Every candidate frame writes to the log: in a folder that cannot take
    // the file, a box per attempt would follow the user for ever. A failure
    // is shown once until the log is closed (the next receiver start), and a
    // failed open is tried again at most once a minute (by the installed clock).
    bool failureShown_ = false;
    bool openFailed_ = false;
    bool writeFailed_ = false;
    uint64_t retryOpenAt_ = 0;
    void tell(const char* text, const char* caption, MessageIcon icon = MessageIcon::None);
};

// The desktop program's log, one for the life of the process (its cap counts
// over the whole run); receivers write to it unless given another.
DiagnosticLog& processLog();
