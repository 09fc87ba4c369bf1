/*
 * Plays a recording of 8-bit I/Q samples, or a stream on standard input, through the receiver core
 * and prints each accepted frame. It can also serve the frames to other programs, keep a history
 * and print the final aircraft table. replayCommand builds three option groups; recordingPlayable
 * checks the file; playRecording chooses the clock; cliReplayKeepingTable wires the listeners
 * together. The printer is always the first listener, followed by the network outputs and the
 * history recorder when they exist. cliReplayKeepingTable can also hand the finished table back to
 * a caller, which cliReplay does not ask for.
 */
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/echo.h"
#include "cli/json_output.h"
#include "cli/frame_text.h"
#include "cli/history_options.h"
#include "cli/message_printer.h"
#include "cli/net_options.h"
#include "pipeline/accept.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/stop_signal.h"
#include "pipeline/radio.h"
#include "pipeline/signal_clock.h"
#include "receiver/recording_source.h"
#include "tracking/aircraft.h"

#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct ReplayRequest {
    bool json = false, table = false, realtime = false, log = false, sensitive = false, detail = false;
    bool fast = false, loop = false;
    CliNetOptions net;
    CliHistoryOptions history;
    // Unset means no FILE was given; the argument handler refuses a second one.
    std::optional<std::string> path;
};

CliCommand replayCommand(ReplayRequest& r)
{
    CliCommand command;
    command.name = "replay";
    command.table.options = {
        {"--json", "", "print the decode objects of 'aerovane-cli decode' instead", storeTrue(r.json)},
        {"--table", "", "at the end, print the aircraft table as one JSON array", storeTrue(r.table)},
        {"--detail", "", "with --json or --table: also the decoded detail (vertical rate,\nstatus, category, intent, accuracy, Comm-B; docs/fields.md)",
         storeTrue(r.detail)},
        {"--realtime", "", "feed the samples at 2.4 MHz, as a stick would (blocks may drop)", storeTrue(r.realtime)},
        {"--log", "", "write the diagnostic log VKlog.txt in the current directory", storeTrue(r.log)},
        {"--sensitive", "",
         "recover more weak replies: more preamble candidates, and up to\n"
         "three unsure bits of DF 17/18, one of DF 11, corrected by parity\n"
         "(\"corrected\" in --json)",
         storeTrue(r.sensitive)},
        {"--loop", "", "start over at the end of the recording (until SIGINT or SIGTERM)", storeTrue(r.loop)},
        {"--help", "", "show this text", {}},
    };
    // Kept as its own group so the help text can print it under its own heading; it joins the
    // parsed table later.
    std::vector<Option> serving = {
        {"--fast", "", "with --net: play as fast as the receiver takes it", storeTrue(r.fast)},
    };
    const std::vector<Option> net = netOptions(r.net);
    serving.insert(serving.end(), net.begin(), net.end());
    command.usage = "Usage: aerovane-cli replay [--json] [--table] [--detail] [--realtime] [--log] [--sensitive]\n"
                    "                           [--net [--fast] [--loop] [NET OPTIONS]]\n"
                    "                           [--history [PATH]] [--location LAT,LON] FILE\n"
                    "\n"
                    "Runs the receiver core (ring, demodulator, decoder, ICAO filter, aircraft table)\n"
                    "on a recording of 8-bit unsigned I/Q samples at 2.4 MHz, as the stick delivers\n"
                    "them, and prints every accepted frame as an AVR line \"*HEX;\".\n"
                    "FILE may be a FIFO, or - for standard input: a live stream such as\n"
                    "'rtl_sdr -f 1090e6 -s 2.4e6 - | aerovane-cli replay -'.\n"
                    "\n"
                    "Options:\n" +
                    optionHelp(command.table.options, 15) +
                    "\n"
                    "Serving other programs (the recording is then paced in real time, and the\n"
                    "ports stay open until it has been played):\n" +
                    optionHelp(serving, kNetOptionsColumn) +
                    "\n"
                    "Keeping a history (off unless asked; times are the signal's, counted from the\n"
                    "moment the replay started):\n" +
                    historyOptionsHelp(false);
    // Serving and history options come after --help in the table; the help text covers them in its
    // own sections.
    command.table.options.insert(command.table.options.end(), serving.begin(), serving.end());
    const std::vector<Option> history = historyOptions(r.history);
    command.table.options.insert(command.table.options.end(), history.begin(), history.end());
    command.table.argument = [&r](size_t, const std::string& word) {
        if (r.path)
            return std::string("only one recording may be given");
        r.path = word;
        return std::string();
    };
    return command;
}

// False (after saying why) when the recording cannot be played; "-", the
// samples streamed on standard input, is not checked.
bool recordingPlayable(const std::string& path, CliStreams io)
{
    if (path == "-")
        return true;
    // An empty problem text means the recording passed the check.
    const std::string why = recordingProblemText(checkRecording(path));
    if (why.empty())
        return true;
    io.err << "aerovane-cli replay: " << badRecordingMessage("'" + echoText(path) + "'", why) << "\n";
    return false;
}

// Plays the recording through a receiver that tells `listeners` until it
// ends or `stop` is asked; returns the aircraft table as it was left.
std::vector<Aircraft> playRecording(const ReplayRequest& r, bool realtime, std::vector<MessageListener*> listeners,
                                    const StopSignal& stop)
{
    // Without --log nothing may reach VKlog.txt.
    DiagnosticLog diagnostics(r.log);
    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = *r.path;
    source.realtime = realtime;
    source.loop = r.loop;
    ReceiverOptions options;
    options.log = &diagnostics;
    options.logMessages = r.log;
    options.sensitive = r.sensitive;
    options.filterFullReport = IcaoFilter::FullReport::WithCountAtEnd;
    options.listeners = std::move(listeners);
    options.stopRequested = [&stop] { return stop.requested(); };
    // Three clocks: without --realtime or --loop, signal time from the file drives ageing; with
    // --loop alone, a SignalClock seeded with the wall time is used; with --realtime, neither is
    // set up. For example, --net --fast gives realtime false, so a single play takes the first
    // path.
    if (!realtime && !r.loop) {
        // Aircraft age and reports pair by the time of the signal.
        return playRecordingOnSignalClock(source, std::move(options));
    }
    std::optional<SignalClock> signal;
    if (!realtime) {
        // Seeded with the current wall time, so signal times count from the moment the replay
        // started, as the help text says.
        signal.emplace(nowMilliseconds());
        signal->attach(options);
    }
    CRadio radio(source, std::move(options));
    radio.waitFinished();
    return radio.aircraftSnapshot();
}

} // namespace

// Same command with no table handed back.
int cliReplay(const std::vector<std::string>& args, CliStreams io) { return cliReplayKeepingTable(args, io, nullptr); }

int cliReplayKeepingTable(const std::vector<std::string>& args, CliStreams io, std::vector<Aircraft>* tableOut)
{
    ReplayRequest request;
    const CliCommand command = replayCommand(request);
    if (const std::optional<int> done = readCommandLine(command, historyArguments(args, true), io))
        return *done;
    if (!request.path)
        return usageError(command, io, "no recording given");
    // An unplayable file ends with 2 after its reason has been printed, before any port is opened.
    if (!recordingPlayable(*request.path, io))
        return 2;

    MessagePrinter output;
    output.out = &io.out;
    output.json = request.json;
    output.detail = request.detail;
    std::unique_ptr<NetOutputs> outputs;
    if (!startNetOutputs(request.net, "replay", io.err, outputs))
        return 1;
    std::vector<MessageListener*> listeners{&output};
    if (outputs)
        listeners.push_back(outputs.get());
    CliHistory history;
    // A history that cannot start ends with 2; network outputs started above are not stopped on
    // this path.
    if (!history.start(request.history, false, "replay", io.err))
        return 2;
    if (history.recorder())
        listeners.push_back(history.recorder());
    // Served to other programs, the recording plays as the sky would.
    const bool realtime = request.realtime || (outputs && !request.fast);
    // SIGINT or SIGTERM ends the play early; a second one ends the tool.
    const StopSignal stop(StopMode::FlagOnce);
    // The listeners are moved into the receiver; the printer, outputs and history objects
    // themselves stay here and outlive the play.
    std::vector<Aircraft> aircraft = playRecording(request, realtime, std::move(listeners), stop);

    // What the clients have not taken yet gets a moment to go out.
    if (outputs)
        outputs->stop(2000);
    // Stopped after the outputs, once the receiver has finished and no more messages can come.
    history.stop();

    // The printer's lock guards its buffer while the table is appended and flushed.
    std::lock_guard<std::mutex> guard(output.lock);
    if (request.table) {
        output.buffer += aircraftTableToJson(aircraft, request.detail);
        output.buffer += '\n';
    }
    output.flushLocked();
    io.out.flush();
    // Moved only after the JSON has been built from it, since the move leaves aircraft unusable.
    if (tableOut)
        *tableOut = std::move(aircraft);
    return 0;
}
