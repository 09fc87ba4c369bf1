#include "cli/commands.h"
#include "cli/echo.h"
#include "cli/json_output.h"
#include "cli/frame_text.h"
#include "cli/message_printer.h"
#include "cli/net_options.h"
#include "pipeline/accept.h"
#include "base/clock.h"
#include "base/log.h"
#include "pipeline/radio.h"
#include "pipeline/signal_clock.h"
#include "receiver/recording_source.h"
#include "tracking/aircraft.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli replay [--json] [--table] [--realtime] [--log] [--sensitive]\n"
    "                           [--net [--fast] [--loop] [NET OPTIONS]] FILE\n"
    "\n"
    "Runs the receiver core (ring, demodulator, decoder, ICAO filter, aircraft table)\n"
    "on a recording of 8-bit unsigned I/Q samples at 2.4 MHz, as the stick delivers\n"
    "them, and prints every accepted frame as an AVR line \"*HEX;\".\n"
    "FILE may be a FIFO, or - for standard input: a live stream such as\n"
    "'rtl_sdr -f 1090e6 -s 2.4e6 - | aerovane-cli replay -'.\n"
    "\n"
    "Options:\n"
    "  --json       print the decode objects of 'aerovane-cli decode' instead\n"
    "  --table      at the end, print the aircraft table as one JSON array\n"
    "  --realtime   feed the samples at 2.4 MHz, as a stick would (blocks may drop)\n"
    "  --log        write the diagnostic log VKlog.txt in the current directory\n"
    "  --sensitive  recover more weak replies: more preamble candidates, and up to\n"
    "               three unsure bits of DF 17/18, one of DF 11, corrected by parity\n"
    "               (\"corrected\" in --json)\n"
    "  --loop       start over at the end of the recording (until SIGINT or SIGTERM)\n"
    "  --help       show this text\n"
    "\n"
    "Serving other programs (the recording is then paced in real time, and the\n"
    "ports stay open until it has been played):\n"
    "  --fast              with --net: play as fast as the receiver takes it\n";

} // namespace

int cliReplay(const std::vector<std::string>& args, CliStreams io) { return cliReplayKeepingTable(args, io, nullptr); }

int cliReplayKeepingTable(const std::vector<std::string>& args, CliStreams io, std::vector<Aircraft>* tableOut)
{
    bool json = false, table = false, realtime = false, log = false, sensitive = false;
    bool fast = false, loop = false;
    CliNetOptions net;
    std::optional<std::string> path;
    for (size_t i = 0; i < args.size();) {
        std::string problem;
        const int taken = parseNetOption(args, i, net, &problem);
        if (taken < 0) {
            io.err << "aerovane-cli replay: " << problem << "\n\n" << kUsage << kNetOptionsUsage;
            return 2;
        }
        if (taken > 0)
            continue;
        const std::string& a = args[i++];
        if (a == "--help" || a == "-h") {
            io.out << kUsage << kNetOptionsUsage;
            return 0;
        }
        if (a == "--fast") {
            fast = true;
        } else if (a == "--loop") {
            loop = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--table") {
            table = true;
        } else if (a == "--realtime") {
            realtime = true;
        } else if (a == "--log") {
            log = true;
        } else if (a == "--sensitive") {
            sensitive = true;
        } else if (a.size() > 1 && a[0] == '-') {
            io.err << "aerovane-cli replay: unknown option '" << echoText(a) << "'\n\n" << kUsage << kNetOptionsUsage;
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

    // "-": samples streamed on standard input.
    const RecordingCheck check = *path == "-" ? RecordingCheck{} : checkRecording(*path);
    switch (check.problem) {
    case RecordingCheck::Problem::None:
        break;
    case RecordingCheck::Problem::Missing:
        io.err << "aerovane-cli replay: cannot open '" << echoText(*path) << "': " << std::strerror(check.error) << "\n";
        return 2;
    case RecordingCheck::Problem::Folder:
    case RecordingCheck::Problem::NotRegular:
        io.err << "aerovane-cli replay: '" << echoText(*path) << "' is not a regular file\n";
        return 2;
    case RecordingCheck::Problem::Unreadable:
        io.err << "aerovane-cli replay: cannot read '" << echoText(*path) << "': " << std::strerror(check.error) << "\n";
        return 2;
    case RecordingCheck::Problem::Empty:
        io.err << "aerovane-cli replay: '" << echoText(*path) << "' is empty (no I/Q samples)\n";
        return 2;
    }

    MessagePrinter output;
    output.out = &io.out;
    output.json = json;
    std::vector<Aircraft> aircraft;
    std::unique_ptr<NetOutputs> outputs;
    if (!startNetOutputs(net, "replay", io.err, outputs))
        return 1;
    // Served to other programs, the recording plays as the sky would.
    if (outputs && !fast)
        realtime = true;
    {
        // Without --log nothing may reach VKlog.txt.
        DiagnosticLog diagnostics(log);
        SampleSource source;
        source.kind = SampleSource::Kind::Recording;
        source.path = *path;
        source.realtime = realtime;
        source.loop = loop;
        ReceiverOptions options;
        options.log = &diagnostics;
        options.logMessages = log;
        options.sensitive = sensitive;
        options.filterFullReport = IcaoFilter::FullReport::WithCountAtEnd;
        options.listeners.push_back(&output);
        if (outputs)
            options.listeners.push_back(outputs.get());
        if (realtime) {
            CRadio radio(source, std::move(options));
            radio.waitFinished();
            aircraft = radio.aircraftSnapshot();
        } else if (loop) {
            SignalClock signal(nowMilliseconds());
            signal.attach(options);
            CRadio radio(source, std::move(options));
            radio.waitFinished();
            aircraft = radio.aircraftSnapshot();
        } else {
            // Aircraft age and reports pair by the time of the signal.
            aircraft = playRecordingOnSignalClock(source, std::move(options));
        }
    }

    // What the clients have not taken yet gets a moment to go out.
    if (outputs)
        outputs->stop(2000);

    std::lock_guard<std::mutex> guard(output.lock);
    if (table) {
        output.buffer += aircraftTableToJson(aircraft);
        output.buffer += '\n';
    }
    output.flushLocked();
    io.out.flush();
    if (tableOut)
        *tableOut = std::move(aircraft);
    return 0;
}
