#include "cli/commands.h"
#include "cli/echo.h"

#include "base/host.h"
#include "pipeline/radio.h"

#include <ostream>
#include <utility>

namespace {
void receiveUsage(std::ostream& os)
{
    os << "Usage: aerovane-cli receive [--sensitive] [--help]\n\n"
          "Runs the receiver on the first RTL-SDR stick without a window: opens and\n"
          "configures the stick (1090 MHz, 2.4 MHz sample rate, highest tuner gain),\n"
          "demodulates and decodes what it hears and keeps the diagnostic log VKlog.txt\n"
          "in the current directory. The device status lines and messages go to\n"
          "standard error. Stops on SIGINT (Ctrl-C) or SIGTERM and exits with 0; exits\n"
          "with 1 when no stick can be set up.\n\n"
          "  --sensitive  recover more weak replies (more preamble candidates, one or two\n"
          "               wrong bits of DF 11/17/18 corrected by parity)\n";
}
} // namespace

int cliReceive(const std::vector<std::string>& args, CliStreams io)
{
    ReceiverOptions options;
    options.filterFullReport = IcaoFilter::FullReport::WithCountAtEnd;
    for (const std::string& arg : args) {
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
    // A stick that could not be set up ends the tool with 1 (after the boxes).
    return end == ReceiverEnd::StartFailed ? 1 : 0;
}
