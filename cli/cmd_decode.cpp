#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/echo.h"
#include "cli/frame_text.h"
#include "cli/json_output.h"
#include "pipeline/accept.h"
#include "pipeline/background.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/stop_signal.h"
#include "tracking/aircraft.h"

#include <cerrno>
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

#include <sys/stat.h>
#include <unistd.h>

namespace {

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

struct DecodeRequest {
    bool table = false;
    bool log = false;
    bool detail = false;
    std::optional<std::string> path;
};

CliCommand decodeCommand(DecodeRequest& r)
{
    CliCommand command;
    command.name = "decode";
    command.table.options = {
        {"--table", "", "after the last frame, print the aircraft table as one JSON array", storeTrue(r.table)},
        {"--detail", "", "also print the decoded detail (vertical rate, status, category,\nintent, accuracy, Comm-B; docs/fields.md)", storeTrue(r.detail)},
        {"--log", "", "also write the verbose lines of accepted messages to VKlog.txt", storeTrue(r.log)},
        {"--help", "", "show this text", {}},
    };
    command.table.argument = [&r](size_t, const std::string& word) {
        if (r.path)
            return std::string("only one input file may be given");
        r.path = word;
        return std::string();
    };
    command.usage = "Usage: aerovane-cli decode [--table] [--detail] [--log] [FILE]\n"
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
                    "Options:\n" +
                    optionHelp(command.table.options, 12);
    return command;
}

// Opens FILE into `file` and returns it, or standard input for none or
// "-"; nullptr after saying why it cannot be opened.
std::istream* openInput(const std::optional<std::string>& path, std::ifstream& file, CliStreams io)
{
    if (!path || *path == "-")
        return &io.in;
    std::error_code ec;
    const bool folder = std::filesystem::is_directory(*path, ec);
    errno = 0;
    if (!folder)
        file.open(*path, std::ios::binary);
    if (!file.is_open()) {
        const int error = errno;
        io.err << "aerovane-cli decode: cannot open '" << echoText(*path)
               << "': " << (folder ? "it is a folder" : std::strerror(error ? error : ENOENT)) << "\n";
        return nullptr;
    }
    return &file;
}

// Decodes lines into one JSON object each, held in output() and handed to
// the output stream in large pieces, or line by line where a reader waits.
class LineDecoder {
public:
    LineDecoder(bool log, bool perLine, bool detail, CliStreams io)
        : io_(io),
          log_(log),
          detail_(detail),
          perLine_(perLine),
          diagnostics_(log),
          messages_(&frameClock_, log ? &diagnostics_ : nullptr),
          // The filter's swaps and the table's expiry, by the frames' clock.
          background_(messages_.filter(), messages_.aircraft(), frameClock_)
    {
        messages_.filter().setFullReport(IcaoFilter::FullReport::WithCountAtEnd);
        out_.reserve(kFlushBytes + 1024);
    }

    // What is decoded and not yet handed on.
    const std::string& output() const { return out_; }

    void decode(uint64_t lineNumber, const std::string& line, bool tooLong)
    {
        if (tooLong) {
            io_.err << "aerovane-cli decode: line " << lineNumber << ": longer than " << kMaxLineBytes
                    << " bytes; skipped\n";
            return;
        }
        const ParsedLine p = parseLine(line);
        if (p.kind == ParsedLine::Malformed)
            io_.err << "aerovane-cli decode: line " << lineNumber << ": " << p.problem << "; skipped\n";
        if (p.kind != ParsedLine::Frame)
            return;
        if (p.hasTimestamp)
            frameClock_.set(p.timestamp);
        else
            frameClock_.clear();
        background_.step();

        ModesMessage mm{};
        const DecodeResult result = messages_.acceptFrame(p.bytes, &mm);
        appendMessageJson(out_, p.bytes, p.byteCount, result, mm, detail_);
        out_ += '\n';
        if (perLine_ || out_.size() >= kFlushBytes)
            handOn();
    }

    void finish(bool table)
    {
        messages_.filter().reportHeldOverflow();
        if (table) {
            out_ += aircraftTableToJson(messages_.aircraft().snapshot(), detail_);
            out_ += '\n';
        }
        io_.out.write(out_.data(), std::streamsize(out_.size()));
        io_.out.flush();
        if (log_)
            diagnostics_.flush();
    }

private:
    static constexpr size_t kFlushBytes = 1 << 16;

    void handOn()
    {
        io_.out.write(out_.data(), std::streamsize(out_.size()));
        io_.out.flush();
        out_.clear();
    }

    CliStreams io_;
    const bool log_;
    const bool detail_;
    const bool perLine_;
    // Without --log nothing may reach VKlog.txt.
    DiagnosticLog diagnostics_;
    FrameClock frameClock_;
    MessagePath messages_;
    BackgroundSchedule background_;
    std::string out_;
};

} // namespace

int cliDecode(const std::vector<std::string>& args, CliStreams io)
{
    DecodeRequest request;
    const CliCommand command = decodeCommand(request);
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    std::ifstream file;
    std::istream* in = openInput(request.path, file, io);
    if (!in)
        return 1;

    // On standard output the process decides: a pipe or terminal sees each
    // frame as it is decoded, and a signal does not lose what is held.
    const bool processOutput = &io.out == &std::cout;
    struct stat outStat {};
    const bool perLine = processOutput && (::fstat(STDOUT_FILENO, &outStat) != 0 || !S_ISREG(outStat.st_mode));
    LineDecoder decoder(request.log, perLine, request.detail, io);
    // The loop waits in reads that a signal does not break off: the signal
    // writes what is held and ends the tool. It comes only while the loop
    // waits for input, when the held output is whole.
    std::optional<StopSignal> stop;
    if (processOutput) {
        stop.emplace(StopMode::WriteHeldAndEnd);
        stop->holdOutput(&decoder.output());
    }
    std::string line;
    uint64_t lineNumber = 0;
    bool tooLong = false;
    while (readLine(*in->rdbuf(), line, &tooLong)) {
        const StopSignal::Deferred decoding(stop ? &*stop : nullptr);
        decoder.decode(++lineNumber, line, tooLong);
    }
    const StopSignal::Deferred finishing(stop ? &*stop : nullptr);
    decoder.finish(request.table);
    // Everything is written: a signal from here on ends the tool uncaught.
    stop.reset();
    return 0;
}
