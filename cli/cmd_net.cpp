#include "base/stop_signal.h"
#include "cli/command_options.h"
#include "cli/http_options.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/message_printer.h"
#include "net/feed.h"

#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

struct NetRequest {
    bool json = false, table = false, detail = false;
    std::string target; // HOST:PORT
    CliHttpOptions http;
};

CliCommand netCommand(NetRequest& r)
{
    CliCommand command;
    command.name = "net";
    command.unknownWord = "argument";
    command.table.options = {
        {"--connect", "HOST:PORT", "the receiver to take frames from ([ADDRESS]:PORT for IPv6)", storeText(r.target)},
        {"--json", "", "print the decode objects of 'aerovane-cli decode' instead", storeTrue(r.json)},
        {"--table", "", "at the end, print the aircraft table as one JSON array", storeTrue(r.table)},
        {"--detail", "", "with --json or --table: also the decoded detail (docs/fields.md)", storeTrue(r.detail)},
        {"--help", "", "show this text", {}},
    };
    const std::vector<Option> http = httpOptions(r.http);
    command.table.options.insert(command.table.options.end() - 1, http.begin(), http.end());
    command.usage = "Usage: aerovane-cli net --connect HOST:PORT [--json] [--table] [--detail]\n"
                    "                        [--http [[ADDR:]PORT] [HTTP OPTIONS]]\n"
                    "\n"
                    "Takes the frames of another receiver over TCP, Beast binary (as on port 30005)\n"
                    "or AVR text (as on port 30002), found from the first bytes, and runs them\n"
                    "through the receiver's parity check, address filter, decoder and aircraft\n"
                    "table with this computer's clock. Prints every accepted frame as an AVR line\n"
                    "\"*HEX;\". When the link drops it connects again, after a pause that grows from\n"
                    "1 s to 30 s. Runs until SIGINT (Ctrl-C) or SIGTERM; the link's state goes to\n"
                    "standard error.\n"
                    "\n"
                    "Options:\n" +
                    optionHelp(command.table.options, 23);
    return command;
}

} // namespace

int cliNet(const std::vector<std::string>& args, CliStreams io)
{
    NetRequest request;
    const CliCommand command = netCommand(request);
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    if (request.target.empty())
        return usageError(command, io, "no source given (--connect HOST:PORT)");
    FeedOptions options;
    std::string problem;
    if (!parseHostPort(request.target, &options.host, &options.port, &problem))
        return usageError(command, io, problem);

    MessagePrinter printer;
    printer.out = &io.out;
    printer.json = request.json;
    printer.detail = request.detail;
    printer.lineByLine = true;
    options.listeners.push_back(&printer);

    std::mutex errLock;
    std::string lastStatus;
    FeedReceiver feed(options, [&](FeedReceiver::State, const std::string& text) {
        std::lock_guard<std::mutex> guard(errLock);
        if (text == lastStatus || text == "stopped")
            return;
        lastStatus = text;
        io.err << "aerovane-cli net: " << text << "\n";
        io.err.flush();
    });

    CliWebMap web;
    request.http.map.sourceKind = "feed";
    if (!web.start(request.http, feed, "net", io.err))
        return 1;
    {
        const StopSignal stop(StopMode::Flag);
        feed.start();
        while (!stop.requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        feed.stop();
    }
    web.stop();

    std::lock_guard<std::mutex> guard(printer.lock);
    if (request.table) {
        printer.buffer += aircraftTableToJson(feed.aircraftSnapshot(), request.detail);
        printer.buffer += '\n';
    }
    printer.flushLocked();
    io.out.flush();
    return 0;
}
