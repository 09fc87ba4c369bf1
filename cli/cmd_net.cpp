/*
 * Connects to one or more remote receivers over TCP, runs their frames through one merged aircraft
 * table and prints each accepted frame until SIGINT or SIGTERM. netCommand builds an option table
 * whose handlers write straight into a NetRequest. cliNet checks that request, turns each source
 * into FeedOptions and attaches a MessagePrinter and an optional history recorder to MergedFeeds
 * as listeners. Link status from the feeds and the periodic rate lines from the main loop share
 * standard error under one mutex. History must start before the web map, which is given its path,
 * and shutdown stops the feeds, then the map, then the history, before the final counts and table
 * are printed.
 */
#include "base/stop_signal.h"
#include "cli/command_options.h"
#include "cli/http_options.h"
#include "cli/commands.h"
#include "cli/echo.h"
#include "cli/history_options.h"
#include "cli/json_output.h"
#include "cli/message_printer.h"
#include "net/feed.h"
#include "net/feed_merge.h"

#include <chrono>
#include <mutex>
#include <ostream>
#include <thread>

namespace {

// One --connect value plus the name a following --feed-name gave it; an empty name means none was
// given.
struct NetSource {
    std::string target; // HOST:PORT
    std::string name;
};

// The option handlers hold references into this struct, so it must outlive the CliCommand built
// from it.
struct NetRequest {
    bool json = false, table = false, detail = false;
    std::vector<NetSource> sources;
    // Kept as typed; cliNet rounds it to whole milliseconds for the merge.
    double mergeWindow = 1.0; // seconds
    CliHistoryOptions history;
    CliHttpOptions http;
};

CliCommand netCommand(NetRequest& r)
{
    CliCommand command;
    command.name = "net";
    command.unknownWord = "argument";
    command.table.options = {
        {"--connect", "HOST:PORT",
         "a receiver to take frames from ([ADDRESS]:PORT for\n"
         "IPv6); again for more receivers, merged into one table",
         [&r](const std::string& value) {
             // The target is only stored here; parseHostPort checks it after the whole command
             // line has been read.
             r.sources.push_back({value, {}});
             return std::string();
         }},
        {"--feed-name", "NAME", "what to call the receiver of the --connect before it",
         [&r](const std::string& value) {
             // A name always attaches to the latest --connect, so order matters: "--connect a:1
             // --feed-name A --connect b:2" names only the first source and leaves the second
             // unnamed. A second name for the same source and an empty name are both refused.
             if (r.sources.empty())
                 return std::string("--feed-name names the --connect before it; give --connect first");
             if (!r.sources.back().name.empty())
                 return "--feed-name: '" + r.sources.back().target + "' has a name already";
             if (value.empty())
                 return std::string("--feed-name needs a name");
             r.sources.back().name = value;
             return std::string();
         }},
        {"--merge-window", "SECONDS",
         "equal bytes from several receivers within this time are one\n"
         "reply (default 1; more for feeds that arrive late, up to 60)",
         storeNumber(r.mergeWindow, 0.01, 60.0,
                     [](const std::string& v) { return "--merge-window: '" + echoText(v) + "' is not 0.01 to 60 seconds"; })},
        {"--json", "", "print the decode objects of 'aerovane-cli decode' instead", storeTrue(r.json)},
        {"--table", "", "at the end, print the aircraft table as one JSON array", storeTrue(r.table)},
        {"--detail", "", "with --json or --table: also the decoded detail (docs/fields.md)", storeTrue(r.detail)},
        {"--help", "", "show this text", {}},
    };
    // The HTTP options go in before the last entry, --help, so the help text still lists --help
    // last.
    const std::vector<Option> http = httpOptions(r.http);
    command.table.options.insert(command.table.options.end() - 1, http.begin(), http.end());
    // The help text is built from the table as it stands now; history options are added afterwards
    // and described only by historyOptionsHelp.
    command.usage = "Usage: aerovane-cli net --connect HOST:PORT [--feed-name NAME] [--connect ...]\n"
                    "                        [--json] [--table] [--detail]\n"
                    "                        [--http [[ADDR:]PORT] [HTTP OPTIONS]]\n"
                    "                        [--history [PATH] | --no-history] [--location LAT,LON]\n"
                    "\n"
                    "Takes the frames of another receiver over TCP, Beast binary (as on port 30005)\n"
                    "or AVR text (as on port 30002), found from the first bytes, and runs them\n"
                    "through the receiver's parity check, address filter, decoder and aircraft\n"
                    "table with this computer's clock. Prints every accepted frame as an AVR line\n"
                    "\"*HEX;\". When the link drops it connects again, after a pause that grows from\n"
                    "1 s to 30 s. Runs until SIGINT (Ctrl-C) or SIGTERM; the link's state goes to\n"
                    "standard error.\n"
                    "\n"
                    "With several --connect, every receiver has its own link and pauses, and all\n"
                    "go into one table: a reply that several receivers heard (equal bytes within\n"
                    "1 s, or --merge-window) is taken once, and the table says which receivers\n"
                    "heard each aircraft.\n"
                    "Each link's state goes to standard error after its name, the rates every\n"
                    "10 s and each receiver's counts at the end.\n"
                    "\n"
                    "Options:\n" +
                    optionHelp(command.table.options, 23) + historyOptionsHelp(true, 23);
    // Appended after --help and after the usage text was built, so they are parsed but not listed
    // twice.
    const std::vector<Option> history = historyOptions(r.history);
    command.table.options.insert(command.table.options.end(), history.begin(), history.end());
    return command;
}

const char* const kPrefix = "aerovane-cli net: ";

} // namespace

int cliNet(const std::vector<std::string>& args, CliStreams io)
{
    NetRequest request;
    const CliCommand command = netCommand(request);
    // A returned value ends the command with that exit code; no value means parsing succeeded and
    // the work goes on.
    if (const std::optional<int> done = readCommandLine(command, historyArguments(args, false), io))
        return *done;
    if (request.sources.empty())
        return usageError(command, io, "no source given (--connect HOST:PORT)");
    if (request.sources.size() > kMaxMergedFeeds)
        return usageError(command, io, "at most " + std::to_string(kMaxMergedFeeds) + " sources");

    MergedFeedOptions options;
    // Rounds to the nearest millisecond: 1.0 s gives 1000 ms, and 0.0125 s gives 12.5 + 0.5,
    // truncated to 13 ms.
    options.duplicateWindow = std::chrono::milliseconds(int64_t(request.mergeWindow * 1000 + 0.5));
    // Names are printed in front of status lines once there are several sources or any source was
    // named.
    bool named = request.sources.size() > 1;
    for (const NetSource& source : request.sources) {
        FeedOptions feed;
        std::string problem;
        // One bad target stops the command with the parser's own message before any link is
        // opened.
        if (!parseHostPort(source.target, &feed.host, &feed.port, &problem))
            return usageError(command, io, problem);
        feed.name = source.name;
        named = named || !source.name.empty();
        options.feeds.push_back(std::move(feed));
    }

    MessagePrinter printer;
    printer.out = &io.out;
    printer.json = request.json;
    printer.detail = request.detail;
    // Unlike replay, the net printer is set to write line by line.
    printer.lineByLine = true;
    options.listeners.push_back(&printer);
    CliHistory history;
    // The location is parsed into the HTTP options; the history is given the same value.
    request.history.location = request.http.location;
    if (!history.start(request.history, true, "net", io.err))
        return 2;
    // Only known once history.start has chosen a file, so this must follow it.
    request.http.map.historyPath = history.path();
    if (history.recorder())
        options.listeners.push_back(history.recorder());

    std::mutex errLock;
    std::vector<std::string> lastStatus(options.feeds.size());
    std::vector<std::string> names;
    // Called per feed with its index; the mutex keeps these lines from interleaving with the rate
    // lines. A text equal to that feed's last one is dropped, and "stopped" is never printed.
    MergedFeeds feeds(options, [&](size_t i, FeedReceiver::State, const std::string& text) {
        std::lock_guard<std::mutex> guard(errLock);
        if (text == lastStatus[i] || text == "stopped")
            return;
        lastStatus[i] = text;
        io.err << kPrefix << (named ? names[i] + ": " : "") << text << "\n";
        io.err.flush();
    });
    // Filled after construction because the names come from MergedFeeds; the callback reads names
    // only when named is set.
    names = feeds.names();

    CliWebMap web;
    request.http.map.sourceKind = "feed";
    // The map is given the feeds themselves, so it can only start once they exist; a failure exits
    // with 1.
    if (!web.start(request.http, feeds, "net", io.err))
        return 1;
    {
        // The block bounds the stop signal to the run and to feeds.stop.
        const StopSignal stop(StopMode::Flag);
        feeds.start();
        auto nextRates = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!stop.requested()) {
            // A 20 ms sleep keeps the reaction to SIGINT or SIGTERM short without busy waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (feeds.size() < 2 || std::chrono::steady_clock::now() < nextRates)
                continue;
            // Advancing the deadline by 10 s, rather than setting it to now plus 10 s, keeps the
            // rate lines on a fixed cadence.
            nextRates += std::chrono::seconds(10);
            std::string line = "rates:";
            for (const MergedFeedState& s : feeds.feedStates())
                line += " " + s.name + " " + std::to_string(s.rate) + " msg/s" + ",";
            // Drops the trailing comma; at least two feeds are present here, so there is always
            // one.
            line.pop_back();
            std::lock_guard<std::mutex> guard(errLock);
            io.err << kPrefix << line << "\n";
            io.err.flush();
        }
        feeds.stop();
    }
    web.stop();
    history.stop();
    // With a single receiver there is nothing to compare, so no per-receiver counts are printed.
    if (feeds.size() > 1) {
        std::lock_guard<std::mutex> guard(errLock);
        for (const MergedFeedState& s : feeds.feedStates())
            io.err << kPrefix << s.name << ": " << s.frames << " frames, " << s.accepted << " new, " << s.duplicates
                   << " heard first by another receiver, " << s.connections << " connections\n";
        io.err.flush();
    }

    // The printer's own lock guards its buffer against any listener call still in flight.
    std::lock_guard<std::mutex> guard(printer.lock);
    if (request.table) {
        printer.buffer +=
            aircraftTableToJson(feeds.aircraftSnapshot(), request.detail, feeds.size() > 1 || named ? &names : nullptr);
        printer.buffer += '\n';
    }
    printer.flushLocked();
    io.out.flush();
    return 0;
}
