/*
 * Each writer formats its text and goes through write(), which opens the file lazily under the
 * mutex, throttles reopening after a failure, applies the lifetime write cap and records failed
 * writes. Problems reach the user through tell(), which shows at most one box until close()
 * re-arms it. tell() runs with the mutex held and the host's box blocks, so other log writers wait
 * while a box is open.
 */
#include "base/log.h"

#include "base/clock.h"
#include "base/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {
constexpr size_t kPathBufferChars = 500;
constexpr uint64_t kOpenRetryMs = 60000;

// Length of a UTF-8 path in the wide characters of the program's path
// buffers: one per character, two for one beyond the 16-bit range.
size_t wideLength(const std::string& utf8)
{
    // Counts one unit per lead byte and two for the lead of a four-byte sequence (0xF0 and up), as
    // a surrogate pair takes.
    size_t length = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80)
            length += byte >= 0xF0 ? 2 : 1;
    }
    return length;
}

} // namespace

DiagnosticLog& processLog()
{
    static DiagnosticLog log;
    return log;
}

void DiagnosticLog::tell(const char* text, const char* caption, MessageIcon icon)
{
    if (failureShown_)
        return;
    failureShown_ = true;
    hostMessageBox(text, caption, icon);
}

// Opens a fresh VKlog.txt in the current directory. Called with mutex_ held.
int DiagnosticLog::open()
{
    char dir[4096];
    // ERANGE means the folder does not fit the 4096-byte buffer, and gets the same long-path
    // message as below.
    if (!getcwd(dir, sizeof dir)) {
        if (errno == ERANGE) {
            tell("Can't read your path back from the CurrentDirectory.\n\nYour path has been "
                 "extended to over 500 characters and is longer this programs 500 character "
                 "buffer.\n\nCan't continue.",
                 "Aerovane");
        } else {
            tell("Can't read your path back from the CurrentDirectory.\n\n\nCan't continue.", "Aerovane",
                 MessageIcon::Error);
        }
        return -1;
    }
    std::string path = dir;
    // The buffer holds the folder and its terminator.
    if (wideLength(path) >= kPathBufferChars) {
        tell("Can't read your path back from the CurrentDirectory.\n\nYour path has been "
             "extended to over 500 characters and is longer this programs 500 character "
             "buffer.\n\nCan't continue.",
             "Aerovane");
        return -1;
    }
    if (path.empty() || path.back() != '/')
        path += '/';
    path += "VKlog.txt";
    // The earlier log is deleted, so append mode starts an empty file.
    std::remove(path.c_str());
    writeFailed_ = false;
    handle_ = std::fopen(path.c_str(), "a");
    if (!handle_) {
        tell("Error can't open the logfile\n", "log file");
        return -1;
    }
    return 0;
}

int DiagnosticLog::write(const char* text, size_t len, const char* errorText)
{
    if (!enabled_)
        return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!handle_) {
        const uint64_t now = nowMilliseconds();
        // After a failed opening, writes return -1 without retrying until 60000 ms by the
        // installed clock have passed.
        if (openFailed_ && now < retryOpenAt_)
            return -1;
        if (open() < 0) {
            openFailed_ = true;
            retryOpenAt_ = now + kOpenRetryMs;
            return -1;
        }
        openFailed_ = false;
    }
    // The cap counts calls, empty texts included, and a capped write still returns 0.
    if (writeCounter_ >= kLogWriteCap)
        return 0;
    ++writeCounter_;
    // A short fwrite marks the file cut short and tells the user once; the call still returns 0,
    // as -1 is kept for opening failures.
    if (len > 0 && std::fwrite(text, 1, len, handle_) != len) {
        writeFailed_ = true;
        tell(errorText, "log file");
    }
    return 0;
}

int DiagnosticLog::text(const char* text)
{
    if (!text)
        text = "";
    return write(text, std::strlen(text), "Error can't write TheText to the logfile\n");
}

int DiagnosticLog::number(int32_t value)
{
    char buf[300];
    int n = std::snprintf(buf, sizeof buf, "%d\n", value);
    return write(buf, static_cast<size_t>(n), "Error can't write a int to the logfile\n");
}

int DiagnosticLog::frame(const uint8_t* b)
{
    char buf[300];
    // Reads b[0] through b[29]; the line fits well inside the 300-byte buffer.
    int n = std::snprintf(
        buf, sizeof buf,
        "%02x  %02x  %02x  %02x  %02x  %02x  %02x  %02x  %02x  %02x %02x  %02x  %02x  %02x  %02x  "
        "%02x  %02x  %02x  %02x  %02x %02x  %02x  %02x  %02x  %02x  %02x  %02x  %02x  %02x  %02x \n\n",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
        b[15], b[16], b[17], b[18], b[19], b[20], b[21], b[22], b[23], b[24], b[25], b[26], b[27],
        b[28], b[29]);
    return write(buf, static_cast<size_t>(n), "Error can't write TheText to the logfile\n");
}

void DiagnosticLog::flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_ && std::fflush(handle_) != 0)
        writeFailed_ = true;
}

bool DiagnosticLog::writeFailed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeFailed_;
}

void DiagnosticLog::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle_) {
        // Both flush and close are tried; either failing marks the log cut short.
        const bool flushed = std::fflush(handle_) == 0;
        if (std::fclose(handle_) != 0 || !flushed)
            writeFailed_ = true;
        handle_ = nullptr;
    }
    // These let the next write open a new file at once and show a box again.
    failureShown_ = false;
    openFailed_ = false;
}

int DiagnosticLog::writeCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeCounter_;
}
