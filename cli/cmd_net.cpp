#include "cli/commands.h"
#include "cli/json_output.h"
#include "cli/message_printer.h"
#include "net/feed.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <ostream>
#include <thread>

#include <signal.h>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli net --connect HOST:PORT [--json] [--table]\n"
    "\n"
    "Takes the frames of another receiver over TCP, Beast binary (as on port 30005)\n"
    "or AVR text (as on port 30002), found from the first bytes, and runs them\n"
    "through the receiver's parity check, address filter, decoder and aircraft\n"
    "table with this computer's clock. Prints every accepted frame as an AVR line\n"
    "\"*HEX;\". When the link drops it connects again, after a pause that grows from\n"
    "1 s to 30 s. Runs until SIGINT (Ctrl-C) or SIGTERM; the link's state goes to\n"
    "standard error.\n"
    "\n"
    "Options:\n"
    "  --connect HOST:PORT  the receiver to take frames from ([ADDRESS]:PORT for IPv6)\n"
    "  --json               print the decode objects of 'aerovane-cli decode' instead\n"
    "  --table              at the end, print the aircraft table as one JSON array\n"
    "  --help               show this text\n";

std::atomic<int> stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onStopSignal(int) { stopRequested.store(1); }

} // namespace

int cliNet(const std::vector<std::string>& args, CliStreams io)
{
    bool json = false, table = false;
    std::string target;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        }
        if (a == "--json") {
            json = true;
        } else if (a == "--table") {
            table = true;
        } else if (a == "--connect" && i + 1 < args.size()) {
            target = args[++i];
        } else if (a.rfind("--connect=", 0) == 0) {
            target = a.substr(10);
        } else if (a == "--connect") {
            io.err << "aerovane-cli net: --connect needs HOST:PORT\n\n" << kUsage;
            return 2;
        } else {
            io.err << "aerovane-cli net: unknown argument '" << a << "'\n\n" << kUsage;
            return 2;
        }
    }
    if (target.empty()) {
        io.err << "aerovane-cli net: no source given (--connect HOST:PORT)\n\n" << kUsage;
        return 2;
    }
    FeedOptions options;
    std::string problem;
    if (!parseHostPort(target, &options.host, &options.port, &problem)) {
        io.err << "aerovane-cli net: " << problem << "\n";
        return 2;
    }

    MessagePrinter printer;
    printer.out = &io.out;
    printer.json = json;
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

    struct sigaction stop {}, oldInt {}, oldTerm {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stopRequested.store(0);
    sigaction(SIGINT, &stop, &oldInt);
    sigaction(SIGTERM, &stop, &oldTerm);

    feed.start();
    while (!stopRequested.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    feed.stop();

    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);

    std::lock_guard<std::mutex> guard(printer.lock);
    if (table) {
        printer.buffer += aircraftTableToJson(feed.aircraftSnapshot());
        printer.buffer += '\n';
    }
    printer.flushLocked();
    io.out.flush();
    return 0;
}
