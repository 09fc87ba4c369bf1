#pragma once
#include "net/outputs.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// The --net options shared by receive and replay.
struct CliNetOptions {
    bool enabled = false;
    NetOutputOptions outputs;
};

// Reads the --net option at args[i] (taking its value from args[i + 1] or
// after "="), moving i past what it used. Returns 1 when it took one, 0 when
// args[i] is no --net option, -1 with *error set when its value is wrong.
int parseNetOption(const std::vector<std::string>& args, size_t& i, CliNetOptions& options, std::string* error);

// The lines of usage text for these options.
extern const char kNetOptionsUsage[];

// "serving AVR on 127.0.0.1:30002, SBS on ..., Beast on ..."
std::string describeNetOutputs(const NetOutputs& outputs, const NetOutputOptions& options);

// With --net given, starts the outputs into `outputs` and says on `err`
// what they serve (or why they could not start, prefixed with
// "aerovane-cli COMMAND: "). False only when they could not start.
bool startNetOutputs(const CliNetOptions& net, const char* command, std::ostream& err,
                     std::unique_ptr<NetOutputs>& outputs);
