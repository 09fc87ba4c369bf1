#include "cli/commands.h"
#include "cli/echo.h"

#include "base/host.h"
#include "cli/net_options.h"
#include "pipeline/radio.h"

#include <memory>
#include <ostream>
#include <utility>

namespace {
void receiveUsage(std::ostream& os)
{
    os << "Usage: aerovane-cli receive [--sensitive] [--net [NET OPTIONS]] [--help]\n\n"
          "Runs the receiver on the first RTL-SDR stick without a window: opens and\n"
          "configures the stick (1090 MHz, 2.4 MHz sample rate, highest tuner gain),\n"
          "demodulates and decodes what it hears and keeps the diagnostic log VKlog.txt\n"
          "in the current directory. The device status lines and messages go to\n"
          "standard error. Stops on SIGINT (Ctrl-C) or SIGTERM and exits with 0; exits\n"
          "with 1 when no stick can be set up.\n\n"
          "  --sensitive  recover more weak replies (more preamble candidates, up to three\n"
          "               unsure bits of DF 17/18, one of DF 11, corrected by parity)\n"
       << kNetOptionsUsage;
}
} // namespace

int cliReceive(const std::vector<std::string>& args, CliStreams io)
{
    ReceiverOptions options;
    options.filterFullReport = IcaoFilter::FullReport::WithCountAtEnd;
    CliNetOptions net;
    for (size_t i = 0; i < args.size();) {
        std::string problem;
        const int taken = parseNetOption(args, i, net, &problem);
        if (taken < 0) {
            io.err << "aerovane-cli receive: " << problem << "\n\n";
            receiveUsage(io.err);
            return 2;
        }
        if (taken > 0)
            continue;
        const std::string& arg = args[i++];
        if (arg == "--help" || arg == "-h") {
            receiveUsage(io.out);
            return 0;
        }
        if (arg == "--sensitive") {
            options.sensitive = true;
            continue;
        }
        io.err << "aerovane-cli receive: unknown argument '" << echoText(arg) << "'\n\n";
        receiveUsage(io.err);
        return 2;
    }

    std::unique_ptr<NetOutputs> outputs;
    if (!startNetOutputs(net, "receive", io.err, outputs))
        return 1;
    if (outputs)
        options.listeners.push_back(outputs.get());

    // Status lines and messages as plain lines on standard error.
    StderrHost host;
    ReceiverHost* previous = setReceiverHost(&host);
    ReceiverEnd end = ReceiverEnd::Stopped;
    {
        // The receiver thread's SIGINT/SIGTERM handlers set the exit flag;
        // its loop then ends by itself and the radio is torn down here.
        CRadio radio{SampleSource{}, std::move(options)};
        radio.waitFinished();
        end = radio.end();
    }
    setReceiverHost(previous);
    if (outputs)
        outputs->stop(500);
    // A stick that could not be set up ends the tool with 1 (after the boxes).
    return end == ReceiverEnd::StartFailed ? 1 : 0;
}
