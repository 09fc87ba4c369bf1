#include "cli/net_options.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>

const char kNetOptionsUsage[] =
    "  --net               serve the accepted messages to other programs: AVR text on\n"
    "                      port 30002, BaseStation (SBS-1) text on 30003, Beast binary\n"
    "                      on 30005, at most 64 clients; what clients send is ignored\n"
    "  --net-bind ADDR     listen on ADDR instead of 127.0.0.1 (0.0.0.0: every network)\n"
    "  --net-avr-port N    the AVR port (0 turns it off)\n"
    "  --net-sbs-port N    the BaseStation port (0 turns it off)\n"
    "  --net-beast-port N  the Beast port (0 turns it off)\n";

namespace {
bool parsePort(const std::string& text, int* port)
{
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > 65535)
        return false;
    // 0 turns the output off.
    *port = v == 0 ? -1 : int(v);
    return true;
}
} // namespace

int parseNetOption(const std::vector<std::string>& args, size_t& i, CliNetOptions& options, std::string* error)
{
    const std::string& a = args[i];
    if (a == "--net") {
        options.enabled = true;
        ++i;
        return 1;
    }
    static const char* const valued[] = {"--net-bind", "--net-avr-port", "--net-sbs-port", "--net-beast-port"};
    for (const char* name : valued) {
        const std::string n = name;
        std::string value;
        size_t used;
        if (a == n) {
            if (i + 1 >= args.size()) {
                *error = n + " needs a value";
                return -1;
            }
            value = args[i + 1];
            used = 2;
        } else if (a.compare(0, n.size() + 1, n + "=") == 0) {
            value = a.substr(n.size() + 1);
            used = 1;
        } else {
            continue;
        }
        if (n == "--net-bind") {
            if (value.empty()) {
                *error = "--net-bind needs an address";
                return -1;
            }
            options.outputs.bindAddress = value;
        } else {
            int* port = n == "--net-avr-port"   ? &options.outputs.avrPort
                        : n == "--net-sbs-port" ? &options.outputs.sbsPort
                                                : &options.outputs.beastPort;
            if (!parsePort(value, port)) {
                *error = n + ": '" + value + "' is not a port number (0 to 65535)";
                return -1;
            }
        }
        i += used;
        return 1;
    }
    return 0;
}

std::string describeNetOutputs(const NetOutputs& outputs, const NetOutputOptions& options)
{
    std::string text = "serving";
    const char* const names[] = {"AVR", "SBS", "Beast"};
    bool any = false;
    for (int f = 0; f < 3; ++f) {
        const uint16_t port = outputs.port(NetFormat(f));
        if (!port)
            continue;
        text += any ? ", " : " ";
        text += names[f];
        text += " on ";
        text += options.bindAddress.find(':') != std::string::npos ? "[" + options.bindAddress + "]"
                                                                   : options.bindAddress;
        text += ":" + std::to_string(port);
        any = true;
    }
    if (!any)
        text += " nothing (every port is off)";
    return text;
}

bool startNetOutputs(const CliNetOptions& net, const char* command, std::ostream& err,
                     std::unique_ptr<NetOutputs>& outputs)
{
    if (!net.enabled)
        return true;
    outputs = std::make_unique<NetOutputs>(net.outputs);
    std::string problem;
    if (!outputs->start(&problem)) {
        err << "aerovane-cli " << command << ": " << problem << "\n";
        return false;
    }
    err << "aerovane-cli " << command << ": " << describeNetOutputs(*outputs, net.outputs) << "\n";
    err.flush();
    return true;
}
