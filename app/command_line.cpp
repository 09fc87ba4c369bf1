#include "app/command_line.h"

#include "receiver/recording_source.h"

#include <cstring>

CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine result;
    if (argc > 0)
        result.remaining.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (arg == "--replay") {
            if (i + 1 >= argc) {
                result.error = "--replay needs a recording file";
                continue;
            }
            result.replayFile = argv[++i];
        } else if (arg.rfind("--replay=", 0) == 0) {
            result.replayFile = arg.substr(9);
            if (result.replayFile->empty())
                result.error = "--replay needs a recording file";
        } else {
            result.remaining.push_back(argv[i]);
        }
    }
    return result;
}

std::string usageText(const char* program)
{
    std::string name = program && *program ? program : "aerovane";
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    return "Usage: " + name + " [--replay FILE]\n"
           "\n"
           "Shows the aircraft heard on 1090 MHz through an RTL-SDR stick.\n"
           "\n"
           "  --replay FILE  feed the receiver from a recording of 8-bit unsigned I/Q\n"
           "                 samples at 2.4 MHz (cu8), played in real time and looped,\n"
           "                 instead of the stick; the radio starts at once and the\n"
           "                 aircraft list is shown\n"
           "  --help         show this text and exit\n";
}

std::string recordingOpenError(const std::string& path)
{
    const RecordingCheck check = checkRecording(path);
    switch (check.problem) {
    case RecordingCheck::Problem::Missing:
    case RecordingCheck::Problem::Unreadable:
        return std::strerror(check.error);
    case RecordingCheck::Problem::Folder:
        return "it is a folder";
    default: // a pipe or an empty file is tried
        return {};
    }
}
