#pragma once
#include <cstdint>

// VKlog.txt in the current directory: a small diagnostic log capped at 1000
// writes over the life of the process. Each opening deletes the old file.
// Every writer returns 0 when it wrote or skipped, -1 when opening failed.

constexpr int kLogWriteCap = 1000;

int logText(const char* text);
int logNumber(int32_t value);
// Dumps exactly 30 bytes from `bytes`.
int logFrame(const uint8_t* bytes);

void logFlush();
// Flushes and closes the file if it is open and forgets it; the next write
// starts a new file. The write counter carries on.
void logClose();

// Off: every writer returns 0 at once, opens nothing and counts nothing
// (command-line runs that were not asked for a log). On by default.
void logSetEnabled(bool enabled);

// Turns the log on or off for a scope and back on at its end (command-line
// runs that were not asked for a log).
class LogSwitch {
public:
    explicit LogSwitch(bool enabled) { logSetEnabled(enabled); }
    ~LogSwitch() { logSetEnabled(true); }
    LogSwitch(const LogSwitch&) = delete;
    LogSwitch& operator=(const LogSwitch&) = delete;
};

// Number of writes made so far (never reset by logClose).
int logWriteCount();
// Test support: closes the file and sets the write counter back to 0.
void logResetForTests();
