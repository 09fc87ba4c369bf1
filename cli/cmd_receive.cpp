/*
 * Runs the live receiver without a window until SIGINT or SIGTERM, optionally feeding a history
 * recorder and network outputs. receiveCommand builds the option table in the order --sensitive,
 * net options, then history options. cliReceive starts the history and the outputs first and adds
 * them as listeners before the options are moved into the radio. It also installs a host that
 * writes status to standard error while the radio runs. Teardown runs in reverse: the radio, then
 * the previous host, then the outputs, then the history.
 */
#include "cli/command_options.h"
#include "cli/commands.h"

#include "base/host.h"
#include "base/stop_signal.h"
#include "cli/history_options.h"
#include "cli/net_options.h"
#include "pipeline/radio.h"

#include <memory>
#include <ostream>
#include <utility>

namespace {

struct ReceiveRequest {
    ReceiverOptions options;
    CliNetOptions net;
    CliHistoryOptions history;
};

CliCommand receiveCommand(ReceiveRequest& request)
{
    CliCommand command;
    command.name = "receive";
    command.unknownWord = "argument";
    command.table.options = {
        {"--sensitive", "",
         "recover more weak replies (more preamble candidates, up to three\n"
         "unsure bits of DF 17/18, one of DF 11, corrected by parity)",
         storeTrue(request.options.sensitive)},
    };
    const std::vector<Option> net = netOptions(request.net);
    command.usage = "Usage: aerovane-cli receive [--sensitive] [--net [NET OPTIONS]]\n"
                    "                            [--history [PATH] | --no-history] [--location LAT,LON] [--help]\n\n"
                    "Runs the receiver on the first RTL-SDR stick without a window: opens and\n"
                    "configures the stick (1090 MHz, 2.4 MHz sample rate, highest tuner gain),\n"
                    "demodulates and decodes what it hears and keeps the diagnostic log VKlog.txt\n"
                    "in the current directory. The device status lines and messages go to\n"
                    "standard error. Stops on SIGINT (Ctrl-C) or SIGTERM and exits with 0; exits\n"
                    "with 1 when no stick can be set up.\n\n" +
                    optionHelp(command.table.options, 15) + optionHelp(net, kNetOptionsColumn) +
                    historyOptionsHelp(true);
    command.table.options.insert(command.table.options.end(), net.begin(), net.end());
    const std::vector<Option> history = historyOptions(request.history);
    command.table.options.insert(command.table.options.end(), history.begin(), history.end());
    return command;
}

} // namespace

int cliReceive(const std::vector<std::string>& args, CliStreams io)
{
    ReceiveRequest request;
    // Set before parsing; no option in this table changes it.
    request.options.filterFullReport = IcaoFilter::FullReport::WithCountAtEnd;
    const CliCommand command = receiveCommand(request);
    if (const std::optional<int> done = readCommandLine(command, historyArguments(args, false), io))
        return *done;
    CliHistory history;
    // A history that cannot start ends the tool with 2 before any port or stick is opened.
    if (!history.start(request.history, true, "receive", io.err))
        return 2;
    if (history.recorder())
        request.options.listeners.push_back(history.recorder());

    std::unique_ptr<NetOutputs> outputs;
    // On failure this exits with 1; outputs stays null when no --net was given.
    if (!startNetOutputs(request.net, "receive", io.err, outputs))
        return 1;
    if (outputs)
        request.options.listeners.push_back(outputs.get());

    // SIGINT or SIGTERM ends the receiver's loop, and the radio is torn
    // down here; a second one ends the tool at once.
    const StopSignal stop(StopMode::FlagOnce);
    // The receiver polls this to know when to leave its loop.
    request.options.stopRequested = [&stop] { return stop.requested(); };
    // Status lines and messages as plain lines on standard error.
    StderrHost host;
    // The previous host is restored afterwards; because the radio lives in the inner block, it is
    // torn down while StderrHost is still installed.
    ReceiverHost* previous = setReceiverHost(&host);
    ReceiverEnd end = ReceiverEnd::Stopped;
    {
        // request.options, including its listeners, is moved here and must not be used afterwards.
        CRadio radio{SampleSource{}, std::move(request.options)};
        radio.waitFinished();
        end = radio.end();
    }
    setReceiverHost(previous);
    // The outputs close only after the radio has stopped, so no listener call can reach them after
    // they stop.
    if (outputs)
        outputs->stop(500);
    history.stop();
    // A stick that could not be set up ends the tool with 1 (after the boxes).
    return end == ReceiverEnd::StartFailed ? 1 : 0;
}
