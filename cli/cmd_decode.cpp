#include "cli/commands.h"
#include "cli/echo.h"
#include "cli/frame_text.h"
#include "cli/json_output.h"
#include "pipeline/accept.h"
#include "pipeline/background.h"
#include "base/clock.h"
#include "base/log.h"
#include "tracking/aircraft.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli decode [--table] [--log] [FILE]\n"
    "\n"
    "Decodes Mode S frames, one per line, from FILE or standard input, through the\n"
    "receiver's decoder, ICAO address filter and aircraft table, and prints one JSON\n"
    "object per frame.\n"
    "\n"
    "Input lines: an AVR frame \"*8D4840D6202CC371C32CE0576098;\" or bare hex digits\n"
    "(14 or 28), optionally preceded by a time stamp in ms since 1970 and a blank:\n"
    "\"1700000000123 *8D4840D6202CC371C32CE0576098;\". Blank lines and lines starting\n"
    "with # are skipped; malformed lines are reported on standard error and skipped.\n"
    "\n"
    "Options:\n"
    "  --table   after the last frame, print the aircraft table as one JSON array\n"
    "  --log     also write the verbose lines of accepted messages to VKlog.txt\n"
    "  --help    show this text\n";


bool isBlank(char c) { return c == ' ' || c == '\t'; }

struct ParsedLine {
    enum Kind { Skip, Frame, Malformed } kind = Skip;
    bool hasTimestamp = false;
    uint64_t timestamp = 0;
    uint8_t bytes[14] = {};
    int byteCount = 0;
    std::string problem;
};

ParsedLine parseLine(std::string_view s)
{
    ParsedLine p;
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    if (s.empty() || s.front() == '#')
        return p;

    p.kind = ParsedLine::Malformed;
    size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9')
        ++digits;
    if (digits > 0 && digits < s.size() && isBlank(s[digits])) {
        if (digits > 19) {
            p.problem = "time stamp out of range";
            return p;
        }
        uint64_t ts = 0;
        for (size_t i = 0; i < digits; ++i)
            ts = ts * 10 + uint64_t(s[i] - '0');
        // Time is signed further on: a larger stamp would read as negative.
        if (ts > uint64_t(INT64_MAX)) {
            p.problem = "time stamp out of range";
            return p;
        }
        p.hasTimestamp = true;
        p.timestamp = ts;
        s.remove_prefix(digits);
        while (!s.empty() && isBlank(s.front()))
            s.remove_prefix(1);
    }

    if (!s.empty() && s.front() == '*') {
        if (s.size() < 2 || s.back() != ';') {
            p.problem = "AVR frame does not end with ';'";
            return p;
        }
        s = s.substr(1, s.size() - 2);
    }
    p.byteCount = parseFrameHex(s, p.bytes, &p.problem);
    if (p.byteCount == 0)
        return p;
    // The downlink format sets the length; decoding part of a longer line,
    // or padding a shorter one, would report a frame that was never sent.
    const int formatBytes = (p.bytes[0] & 0x80) ? 14 : 7;
    if (p.byteCount != formatBytes) {
        p.problem = "downlink format " + std::to_string(p.bytes[0] >> 3) + " takes " +
                    std::to_string(2 * formatBytes) + " hex digits, found " + std::to_string(2 * p.byteCount);
        return p;
    }
    p.kind = ParsedLine::Frame;
    return p;
}

constexpr size_t kMaxLineBytes = 64 * 1024;

// Reads one line ending in LF, CR or CR LF (or the end of the input) into
// `line`, keeping at most kMaxLineBytes of it: a file without line ends
// (/dev/zero) must not grow memory without bound. False at the end of the
// input with nothing read. A longer line returns as soon as it passes the
// bound with *tooLong set, and the next call first skips the rest of it.
bool readLine(std::streambuf& in, std::string& line, bool* tooLong)
{
    using Traits = std::char_traits<char>;
    // Consumes the end of a line that began with `c`; false for any other byte.
    auto lineEnd = [&in](int c) {
        if (c == '\r' && in.sgetc() == '\n')
            in.sbumpc();
        return c == '\n' || c == '\r';
    };
    if (*tooLong) {
        for (;;) {
            const int c = in.sbumpc();
            if (Traits::eq_int_type(c, Traits::eof()))
                return false;
            if (lineEnd(c))
                break;
        }
    }
    line.clear();
    *tooLong = false;
    bool any = false;
    for (;;) {
        const int c = in.sbumpc();
        if (Traits::eq_int_type(c, Traits::eof()))
            return any;
        if (lineEnd(c))
            return true;
        any = true;
        if (line.size() == kMaxLineBytes) {
            *tooLong = true;
            return true;
        }
        line += char(c);
    }
}

// Output still held when SIGINT or SIGTERM arrives is written by the handler.
// The handler runs only while the loop waits for input (the signals are
// blocked while a line is decoded), when the held output is consistent.
const std::string* pendingOutput = nullptr;

extern "C" void decodeStopHandler(int sig)
{
    if (const std::string* out = pendingOutput) {
        const char* p = out->data();
        size_t left = out->size();
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n <= 0)
                break;
            p += n;
            left -= size_t(n);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The frames' own time where a line carries a time stamp, else the process clock.
class FrameClock : public Clock {
public:
    uint64_t nowMilliseconds() override { return stamped_ ? time_ : processClock().nowMilliseconds(); }
    void set(uint64_t ms)
    {
        stamped_ = true;
        time_ = ms;
    }
    void clear() { stamped_ = false; }

private:
    bool stamped_ = false;
    uint64_t time_ = 0;
};

} // namespace

int cliDecode(const std::vector<std::string>& args, CliStreams io)
{
    bool table = false;
    bool log = false;
    std::optional<std::string> path;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        }
        if (a == "--table") {
            table = true;
        } else if (a == "--log") {
            log = true;
        } else if (a.size() > 1 && a[0] == '-') {
            io.err << "aerovane-cli decode: unknown option '" << echoText(a) << "'\n\n" << kUsage;
            return 2;
        } else if (path) {
            io.err << "aerovane-cli decode: only one input file may be given\n\n" << kUsage;
            return 2;
        } else {
            path = a;
        }
    }

    std::ifstream file;
    std::istream* in = &io.in;
    if (path && *path != "-") {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(*path, ec);
        errno = 0;
        if (!folder)
            file.open(*path, std::ios::binary);
        if (!file.is_open()) {
            const int error = errno;
            io.err << "aerovane-cli decode: cannot open '" << echoText(*path)
                   << "': " << (folder ? "it is a folder" : std::strerror(error ? error : ENOENT)) << "\n";
            return 1;
        }
        in = &file;
    }

    // Without --log nothing may reach VKlog.txt.
    DiagnosticLog diagnostics(log);
    FrameClock frameClock;
    MessagePath messages(&frameClock, log ? &diagnostics : nullptr);
    messages.filter().setFullReport(IcaoFilter::FullReport::WithCountAtEnd);
    // The filter's swaps and the table's expiry, by the frames' clock.
    BackgroundSchedule background(messages.filter(), messages.aircraft(), frameClock);

    std::string out;
    constexpr size_t kFlushBytes = 1 << 16;
    out.reserve(kFlushBytes + 1024);

    // On standard output the process decides: a pipe or terminal sees each
    // frame as it is decoded, and a signal does not lose what is held.
    const bool processOutput = &io.out == &std::cout;
    struct stat outStat {};
    const bool perLine =
        processOutput && (::fstat(STDOUT_FILENO, &outStat) != 0 || !S_ISREG(outStat.st_mode));
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    struct sigaction previousInt {}, previousTerm {};
    if (processOutput) {
        pendingOutput = &out;
        struct sigaction action {};
        action.sa_handler = decodeStopHandler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previousInt);
        sigaction(SIGTERM, &action, &previousTerm);
    }
    auto holdSignals = [&](bool hold) {
        if (processOutput)
            pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stopSignals, nullptr);
    };

    std::string line;
    uint64_t lineNumber = 0;
    bool tooLong = false;
    while (readLine(*in->rdbuf(), line, &tooLong)) {
        holdSignals(true);
        ++lineNumber;
        if (tooLong) {
            io.err << "aerovane-cli decode: line " << lineNumber << ": longer than " << kMaxLineBytes
                   << " bytes; skipped\n";
            holdSignals(false);
            continue;
        }
        const ParsedLine p = parseLine(line);
        if (p.kind == ParsedLine::Skip) {
            holdSignals(false);
            continue;
        }
        if (p.kind == ParsedLine::Malformed) {
            io.err << "aerovane-cli decode: line " << lineNumber << ": " << p.problem << "; skipped\n";
            holdSignals(false);
            continue;
        }

        if (p.hasTimestamp)
            frameClock.set(p.timestamp);
        else
            frameClock.clear();
        background.step();

        ModesMessage mm{};
        const DecodeResult result = messages.acceptFrame(p.bytes, &mm);
        appendMessageJson(out, p.bytes, p.byteCount, result, mm);
        out += '\n';
        if (perLine || out.size() >= kFlushBytes) {
            io.out.write(out.data(), std::streamsize(out.size()));
            io.out.flush();
            out.clear();
        }
        holdSignals(false);
    }
    holdSignals(true);
    messages.filter().reportHeldOverflow();

    if (table) {
        out += aircraftTableToJson(messages.aircraft().snapshot());
        out += '\n';
    }
    io.out.write(out.data(), std::streamsize(out.size()));
    io.out.flush();
    if (log)
        diagnostics.flush();
    if (processOutput) {
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
        pendingOutput = nullptr;
        holdSignals(false);
    }
    return 0;
}
