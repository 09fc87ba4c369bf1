#pragma once
#include "base/options.h"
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

// The rows of these options for a command's table, taking their values
// into `options` (which must outlive the rows).
std::vector<Option> netOptions(CliNetOptions& options);

// The column their help starts in (replay's --fast lines up with them).
inline constexpr size_t kNetOptionsColumn = 22;

// "serving AVR on 127.0.0.1:30002, SBS on ..., Beast on ..."
std::string describeNetOutputs(const NetOutputs& outputs, const NetOutputOptions& options);

// With --net given, starts the outputs into `outputs` and says on `err`
// what they serve (or why they could not start, prefixed with
// "aerovane-cli COMMAND: "). False only when they could not start.
bool startNetOutputs(const CliNetOptions& net, const char* command, std::ostream& err,
                     std::unique_ptr<NetOutputs>& outputs);
