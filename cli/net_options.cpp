/*
 * Builds the option rows for the network outputs, starts those outputs and reports on the error
 * stream what they serve. Each row stores its parsed value by reference into a CliNetOptions.
 * startNetOutputs reads those values after parsing.
 */
#include "cli/net_options.h"

#include <ostream>

namespace {
// A port number; 0 turns the output off.
Option::Take storePort(int& port, std::string name)
{
    // The lambda captures port by reference, so the target must outlive the row. For example,
    // "30002" stores 30002, "0" stores -1, and "70000" returns the error text.
    return [&port, name](const std::string& value) {
        const std::optional<int> number = parseNumber(value, 0, 65535);
        if (!number)
            return name + ": '" + value + "' is not a port number (0 to 65535)";
        port = *number == 0 ? -1 : *number;
        return std::string();
    };
}
} // namespace

std::vector<Option> netOptions(CliNetOptions& options)
{
    NetOutputOptions& outputs = options.outputs;
    return {
        {"--net", "",
         "serve the accepted messages to other programs: AVR text on\n"
         "port 30002, BaseStation (SBS-1) text on 30003, Beast binary\n"
         "on 30005, at most 64 clients; what clients send is ignored",
         storeTrue(options.enabled)},
        {"--net-bind", "ADDR", "listen on ADDR instead of 127.0.0.1 (0.0.0.0: every network)",
         [&outputs](const std::string& value) {
             if (value.empty())
                 return std::string("--net-bind needs an address");
             outputs.bindAddress = value;
             return std::string();
         }},
        {"--net-avr-port", "N", "the AVR port (0 turns it off)", storePort(outputs.avrPort, "--net-avr-port")},
        {"--net-sbs-port", "N", "the BaseStation port (0 turns it off)", storePort(outputs.sbsPort, "--net-sbs-port")},
        {"--net-beast-port", "N", "the Beast port (0 turns it off)",
         storePort(outputs.beastPort, "--net-beast-port")},
    };
}

std::string describeNetOutputs(const NetOutputs& outputs, const NetOutputOptions& options)
{
    std::string text = "serving";
    const char* const names[] = {"AVR", "SBS", "Beast"};
    bool any = false;
    // f walks the formats in NetFormat order, which matches the names array, and a port of 0
    // leaves that output out. With only SBS on 30003, the text is "serving SBS on ADDR:30003",
    // where ADDR comes from bracketedAddress.
    for (int f = 0; f < 3; ++f) {
        const uint16_t port = outputs.port(NetFormat(f));
        if (!port)
            continue;
        text += any ? ", " : " ";
        text += names[f];
        text += " on ";
        text += bracketedAddress(options.bindAddress);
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
    // Without --net nothing starts, outputs is left as it was, and this still counts as success.
    if (!net.enabled)
        return true;
    outputs = std::make_unique<NetOutputs>(net.outputs);
    std::string problem;
    // On failure outputs still holds the object that did not start.
    if (!outputs->start(&problem)) {
        err << "aerovane-cli " << command << ": " << problem << "\n";
        return false;
    }
    err << "aerovane-cli " << command << ": " << describeNetOutputs(*outputs, net.outputs) << "\n";
    err.flush();
    return true;
}
