#pragma once
#include "tracking/aircraft.h"

#include <iosfwd>
#include <string>
#include <vector>

// Each subcommand takes its arguments (without the subcommand name) and its
// streams, and returns the process exit code.
struct CliStreams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

int cliReceive(const std::vector<std::string>& args, CliStreams io);
int cliDecode(const std::vector<std::string>& args, CliStreams io);
int cliReplay(const std::vector<std::string>& args, CliStreams io);
// cliReplay that also hands the final aircraft table to *table (tests).
int cliReplayKeepingTable(const std::vector<std::string>& args, CliStreams io, std::vector<Aircraft>* table);
int cliNet(const std::vector<std::string>& args, CliStreams io);
int cliSynth(const std::vector<std::string>& args, CliStreams io);
int cliImportDescriptions(const std::vector<std::string>& args, CliStreams io);
int cliMakePan(const std::vector<std::string>& args, CliStreams io);
int cliMakeAtlas(const std::vector<std::string>& args, CliStreams io);
int cliSticks(const std::vector<std::string>& args, CliStreams io);
int cliHistory(const std::vector<std::string>& args, CliStreams io);

// Runs the tool as main() would (argv[0] is the program name).
int cliMain(int argc, char** argv, CliStreams io);
