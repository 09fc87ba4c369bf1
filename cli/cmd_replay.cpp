#include "cli/commands.h"
#include "cli/json_output.h"
#include "modes/accept.h"
#include "receiver/clock.h"
#include "receiver/log.h"
#include "receiver/radio.h"
#include "receiver/signal_clock.h"
#include "tracking/aircraft.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli replay [--json] [--table] [--realtime] [--log] FILE\n"
    "\n"
    "Runs the receiver core (ring, demodulator, decoder, ICAO filter, aircraft table)\n"
    "on a recording of 8-bit unsigned I/Q samples at 2.4 MHz, as the stick delivers\n"
    "them, and prints every accepted frame as an AVR line \"*HEX;\".\n"
    "\n"
    "Options:\n"
    "  --json       print the decode objects of 'aerovane-cli decode' instead\n"
    "  --table      at the end, print the aircraft table as one JSON array\n"
    "  --realtime   feed the samples at 2.4 MHz, as a stick would (blocks may drop)\n"
    "  --log        write the diagnostic log VKlog.txt in the current directory\n"
    "  --help       show this text\n";

// Collects what the receiver thread reports and hands it to the output in
// large pieces.
struct ReplayOutput {
    std::mutex lock;
    std::ostream* out = nullptr;
    std::string buffer;
    bool json = false;

    void flushLocked()
    {
        out->write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
    }
};

void onAccepted(const ModesMessage& mm, void* context)
{
    static const char kDigits[] = "0123456789ABCDEF";
    auto* output = static_cast<ReplayOutput*>(context);
    const int bytes = mm.bitCount == 112 ? 14 : 7;
    std::lock_guard<std::mutex> guard(output->lock);
    if (output->json) {
        appendMessageJson(output->buffer, mm.frame, bytes, 0, mm);
    } else {
        output->buffer += '*';
        for (int i = 0; i < bytes; ++i) {
            output->buffer += kDigits[mm.frame[i] >> 4];
            output->buffer += kDigits[mm.frame[i] & 15];
        }
        output->buffer += ';';
    }
    output->buffer += '\n';
    if (output->buffer.size() >= (1u << 16))
        output->flushLocked();
}

// Puts the process-wide settings a replay changes back on every way out.
class ReplayScope {
public:
    ReplayScope(bool log, ReplayOutput* output) : acceptLogging_(acceptLogging())
    {
        logSetEnabled(log);
        setAcceptLogging(log);
        setAcceptObserver(onAccepted, output);
    }
    ~ReplayScope()
    {
        setAcceptObserver(nullptr, nullptr);
        setAcceptLogging(acceptLogging_);
        logSetEnabled(true);
    }

private:
    bool acceptLogging_;
};

} // namespace

int cliReplay(const std::vector<std::string>& args, CliStreams io)
{
    bool json = false, table = false, realtime = false, log = false;
    std::optional<std::string> path;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        }
        if (a == "--json") {
            json = true;
        } else if (a == "--table") {
            table = true;
        } else if (a == "--realtime") {
            realtime = true;
        } else if (a == "--log") {
            log = true;
        } else if (a.size() > 1 && a[0] == '-') {
            io.err << "aerovane-cli replay: unknown option '" << a << "'\n\n" << kUsage;
            return 2;
        } else if (path) {
            io.err << "aerovane-cli replay: only one recording may be given\n\n" << kUsage;
            return 2;
        } else {
            path = a;
        }
    }
    if (!path) {
        io.err << "aerovane-cli replay: no recording given\n\n" << kUsage;
        return 2;
    }

    // The receiver treats a recording it cannot open like a missing stick and
    // ends the process, so look at the file first.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        io.err << "aerovane-cli replay: cannot open '" << *path << "': " << std::strerror(errno) << "\n";
        return 2;
    }
    if (!S_ISREG(st.st_mode)) {
        io.err << "aerovane-cli replay: '" << *path << "' is not a regular file\n";
        return 2;
    }
    {
        std::ifstream probe(*path, std::ios::binary);
        if (!probe) {
            io.err << "aerovane-cli replay: cannot read '" << *path << "'\n";
            return 2;
        }
    }
    if (st.st_size < 2) {
        io.err << "aerovane-cli replay: '" << *path << "' is empty (no I/Q samples)\n";
        return 2;
    }

    ReplayOutput output;
    output.out = &io.out;
    output.json = json;
    aircraftTableClear();
    {
        ReplayScope scope(log, &output);
        SampleSource source;
        source.kind = SampleSource::Kind::Recording;
        source.path = *path;
        source.realtime = realtime;
        source.loop = false;
        if (realtime) {
            CRadio radio(source);
            radio.waitFinished();
        } else {
            // Aircraft age and reports pair by the time of the signal.
            playRecordingOnSignalClock(source);
        }
    }

    std::lock_guard<std::mutex> guard(output.lock);
    if (table) {
        output.buffer += aircraftTableToJson(aircraftSnapshot());
        output.buffer += '\n';
    }
    output.flushLocked();
    io.out.flush();
    return 0;
}
