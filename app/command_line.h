#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The desktop program's own options; Qt's single-dash options and other
// arguments are left to Qt and the shell's standard command-line processing.
struct CommandLine {
    bool help = false;
    std::optional<std::string> replayFile;  // --replay FILE
    std::optional<std::string> atlasFolder; // --atlas DIR: this run only, not stored
    std::optional<int> zoom;                // --zoom N: this run only, not stored
    std::optional<int> viewMode;            // --view text|map|mapinfo, as the view mode's number
    bool demo = false;                      // --demo: a simulated sky instead of the stick
    std::optional<std::pair<double, double>> demoCentre; // --demo-centre LAT,LON (implies --demo)
    std::optional<std::string> snapshot;    // --snapshot OUT.png
    std::optional<bool> modernMap;          // --map-style modern|classic: this run only
    int snapshotWidth = 1280;               // --size WxH
    int snapshotHeight = 800;
    std::string error;                      // a malformed or unknown option
    std::vector<char*> remaining;           // argv without our options (argv[0] first)
};

CommandLine parseCommandLine(int argc, char** argv);

// Usage text for --help.
std::string usageText(const char* program);

// Empty when the recording can be opened for reading, else why not.
std::string recordingOpenError(const std::string& path);
