#pragma once
#include <optional>
#include <string>
#include <vector>

// The desktop program's own options; everything else is left to Qt and the
// shell's standard command-line processing.
struct CommandLine {
    bool help = false;
    std::optional<std::string> replayFile; // --replay FILE or --replay=FILE
    std::string error;                     // a malformed option
    std::vector<char*> remaining;          // argv without our options (argv[0] first)
};

CommandLine parseCommandLine(int argc, char** argv);

// Usage text for --help.
std::string usageText(const char* program);

// Empty when the recording can be opened for reading, else why not.
std::string recordingOpenError(const std::string& path);
