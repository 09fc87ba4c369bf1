#include "app/command_line.h"

#include "receiver/recording_source.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool parseInt(const std::string& text, int low, int high, int& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseDegrees(const std::string& text, double limit, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value) && std::fabs(value) <= limit;
}

// Takes in one option's value; false (with the error set) when it is bad.
bool takeValue(CommandLine& result, const std::string& option, const std::string& value)
{
    auto fail = [&](const std::string& why) {
        result.error = option + " " + why;
        return false;
    };
    if (option == "--replay" || option == "--atlas" || option == "--snapshot") {
        if (value.empty())
            return fail(option == "--atlas" ? "needs a folder" : "needs a file");
        (option == "--replay" ? result.replayFile : option == "--atlas" ? result.atlasFolder : result.snapshot) = value;
        return true;
    }
    if (option == "--demo-centre") {
        // The map is Web Mercator and the demo's area reaches some 200 km
        // around its centre: keep it clear of the poles.
        const auto comma = value.find(',');
        double lat = 0, lon = 0;
        if (comma == std::string::npos || !parseDegrees(value.substr(0, comma), 80, lat) ||
            !parseDegrees(value.substr(comma + 1), 180, lon))
            return fail("needs a place as LAT,LON in degrees (north and east positive, latitude\n"
                        "within 80 degrees), for example 50.03,8.57");
        result.demo = true;
        result.demoCentre = std::make_pair(lat, lon);
        return true;
    }
    if (option == "--zoom") {
        int zoom = 0;
        if (!parseInt(value, 0, 127, zoom))
            return fail("needs a zoom level from 0 to 127");
        result.zoom = zoom;
        return true;
    }
    if (option == "--view") {
        if (value == "text")
            result.viewMode = 0;
        else if (value == "map")
            result.viewMode = 1;
        else if (value == "mapinfo")
            result.viewMode = 3;
        else
            return fail("needs text, map or mapinfo");
        return true;
    }
    // --size WxH
    const auto x = value.find('x');
    int w = 0, h = 0;
    if (x == std::string::npos || !parseInt(value.substr(0, x), 1, 16384, w) || !parseInt(value.substr(x + 1), 1, 16384, h))
        return fail("needs a size as WxH, for example 1280x800");
    result.snapshotWidth = w;
    result.snapshotHeight = h;
    return true;
}

bool takesValue(const std::string& option)
{
    return option == "--replay" || option == "--atlas" || option == "--zoom" || option == "--view" ||
           option == "--snapshot" || option == "--size" || option == "--demo-centre";
}

} // namespace

CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine result;
    if (argc > 0)
        result.remaining.push_back(argv[0]);
    for (int i = 1; i < argc && result.error.empty(); ++i) {
        const std::string arg = argv[i];
        const auto equals = arg.find('=');
        const std::string option = arg.substr(0, equals);
        if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (arg == "--demo") {
            result.demo = true;
        } else if (takesValue(option)) {
            if (equals != std::string::npos) {
                takeValue(result, option, arg.substr(equals + 1));
            } else if (i + 1 >= argc) {
                takeValue(result, option, std::string());
            } else {
                takeValue(result, option, argv[++i]);
            }
        } else if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            result.error = "unknown option " + arg;
        } else {
            // Qt's own options (-platform ...) and plain arguments.
            result.remaining.push_back(argv[i]);
        }
    }
    if (result.error.empty() && result.snapshot && result.replayFile && *result.snapshot == *result.replayFile)
        result.error = "--snapshot must not overwrite the recording";
    if (result.error.empty() && result.demo && result.replayFile)
        result.error = "--demo and --replay cannot be used together";
    return result;
}

std::string usageText(const char* program)
{
    std::string name = program && *program ? program : "aerovane";
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    return "Usage: " + name + " [--replay FILE | --demo [--demo-centre LAT,LON]] [--atlas DIR] [--zoom N]\n"
           "       [--view text|map|mapinfo] [--snapshot OUT.png [--size WxH]]\n"
           "\n"
           "Shows the aircraft heard on 1090 MHz through an RTL-SDR stick.\n"
           "\n"
           "  --replay FILE      feed the receiver from a recording of 8-bit unsigned I/Q\n"
           "                     samples at 2.4 MHz (cu8), played in real time and looped,\n"
           "                     instead of the stick; the radio starts at once and the\n"
           "                     aircraft list (or the --view) is shown\n"
           "  --demo             no stick needed: a simulated sky of some 30 aircraft around\n"
           "                     London, made as I/Q samples in real time and received\n"
           "                     by the real receiver; the map opens on an offline atlas\n"
           "                     of the area, made on first use in the user's data folder\n"
           "  --demo-centre LAT,LON\n"
           "                     the demo around this place instead (implies --demo),\n"
           "                     for example 50.03,8.57\n"
           "  --atlas DIR        use this Trekbuddy atlas folder for this run (the stored\n"
           "                     default atlas folder is not changed)\n"
           "  --zoom N           start the map at atlas zoom level N for this run (zoom\n"
           "                     steps in the window are stored as usual)\n"
           "  --view MODE        start in the aircraft list (text), the map (map) or the\n"
           "                     map information page (mapinfo)\n"
           "  --snapshot OUT.png draw the view once into OUT.png and exit; with --replay\n"
           "                     the recording is first played once at full speed on the\n"
           "                     signal's own clock; with --demo, 20 seconds of the\n"
           "                     simulated sky are received that way first\n"
           "  --size WxH         the snapshot's size in pixels (default 1280x800)\n"
           "  --help             show this text and exit\n";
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
    case RecordingCheck::Problem::Empty:
        // Looped in real time it would play nothing for ever.
        return "it is empty (no I/Q samples)";
    default: // a pipe or a device is tried
        return {};
    }
}
