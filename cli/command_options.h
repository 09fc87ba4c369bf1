#pragma once
#include "base/options.h"
#include "cli/commands.h"

#include <optional>
#include <string>
#include <vector>

// One subcommand's command line: its name, its help text and its options.
struct CliCommand {
    std::string name;  // "decode"
    std::string usage; // the whole text of --help
    OptionTable table;
    // "unknown option '--x'"; receive and net have long said "argument".
    const char* unknownWord = "option";
};

// Reads the arguments by the command's table. --help: the usage on standard
// output, and 0. A wrong command line: as usageError, and 2. Nothing when
// the command is to run.
std::optional<int> readCommandLine(const CliCommand& command, const std::vector<std::string>& args, CliStreams io);

// A wrong command line: "aerovane-cli NAME: PROBLEM", a blank line and the
// usage on standard error; returns the exit code 2.
int usageError(const CliCommand& command, CliStreams io, const std::string& problem);

// "unexpected argument 'WORD'", the word echoed safely.
std::string unexpectedArgument(const std::string& word);
