#include "cli/commands.h"
#include "cli/frame_text.h"
#include "cli/json_output.h"
#include "pipeline/accept.h"
#include "pipeline/background.h"
#include "base/clock.h"
#include "base/log.h"
#include "tracking/aircraft.h"

#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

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
    p.kind = ParsedLine::Frame;
    return p;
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
            io.err << "aerovane-cli decode: unknown option '" << a << "'\n\n" << kUsage;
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
        if (!std::filesystem::is_directory(*path, ec))
            file.open(*path, std::ios::binary);
        if (!file.is_open()) {
            io.err << "aerovane-cli decode: cannot open '" << *path << "'\n";
            return 1;
        }
        in = &file;
    }

    // Without --log nothing may reach VKlog.txt.
    DiagnosticLog diagnostics(log);
    FrameClock frameClock;
    MessagePath messages(&frameClock, log ? &diagnostics : nullptr);
    // The filter's swaps and the table's expiry, by the frames' clock.
    BackgroundSchedule background(messages.filter(), messages.aircraft(), frameClock);

    std::string out;
    constexpr size_t kFlushBytes = 1 << 16;
    out.reserve(kFlushBytes + 1024);

    std::string line;
    uint64_t lineNumber = 0;
    while (std::getline(*in, line)) {
        ++lineNumber;
        const ParsedLine p = parseLine(line);
        if (p.kind == ParsedLine::Skip)
            continue;
        if (p.kind == ParsedLine::Malformed) {
            io.err << "aerovane-cli decode: line " << lineNumber << ": " << p.problem << "; skipped\n";
            continue;
        }

        if (p.hasTimestamp)
            frameClock.set(p.timestamp);
        else
            frameClock.clear();
        background.step();

        ModesMessage mm{};
        const int result = messages.acceptFrame(p.bytes, &mm);
        appendMessageJson(out, p.bytes, p.byteCount, result, mm);
        out += '\n';
        if (out.size() >= kFlushBytes) {
            io.out.write(out.data(), std::streamsize(out.size()));
            out.clear();
        }
    }

    if (table) {
        out += aircraftTableToJson(messages.aircraft().snapshot());
        out += '\n';
    }
    io.out.write(out.data(), std::streamsize(out.size()));
    io.out.flush();
    if (log)
        diagnostics.flush();
    return 0;
}
