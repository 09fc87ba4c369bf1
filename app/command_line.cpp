/*
 * Parses the program's own options into a CommandLine through the shared option reader.
 * desktopOptions builds one table whose handlers write straight into the result. Plain and
 * unknown-to-us arguments go into remaining for Qt, and conflict checks pairs of options once all
 * of them are read. usageText builds the same table over a throwaway CommandLine, only to print
 * its help. recordingOpenError turns a recording check into a message, letting pipes and devices
 * through.
 */
#include "app/command_line.h"

#include "base/options.h"
#include "pipeline/receiver.h"
#include "receiver/recording_source.h"

namespace {

// A path option: empty is no path.
Option::Take storePath(std::optional<std::string>& target, std::string problem)
{
    // The handler holds target by reference, so the CommandLine must outlive the table. With
    // missingValueIsEmpty set, an option given without a value arrives here empty and gets the
    // problem text.
    return [&target, problem](const std::string& value) {
        if (value.empty())
            return problem;
        target = value;
        return std::string();
    };
}

std::string takeDemoCentre(CommandLine& result, const std::string& value)
{
    // The map is Web Mercator and the demo's area reaches some 200 km
    // around its centre: keep it clear of the poles.
    const auto place = parseNumbers(value, ',', -180.0, 180.0);
    // Both numbers are bounded to ±180 by the shared reader, and the latitude is narrowed to ±80
    // here. For example, "50.03,8.57" is taken, while "85,0" or a single number is refused.
    if (!place || place->size() != 2 || (*place)[0] < -80 || (*place)[0] > 80)
        return "--demo-centre needs a place as LAT,LON in degrees (north and east positive, latitude\n"
               "within 80 degrees), for example 50.03,8.57";
    // Setting demo here makes --demo-centre on its own start the demo, and it also makes it clash
    // with --replay in conflict.
    result.demo = true;
    result.demoCentre = std::make_pair((*place)[0], (*place)[1]);
    return {};
}

std::string takeView(CommandLine& result, const std::string& value)
{
    // Any other word returns the error text and leaves viewMode unset.
    if (value == "text")
        result.viewMode = 0;
    else if (value == "map")
        result.viewMode = 1;
    else if (value == "mapinfo")
        result.viewMode = 3;
    else
        return "--view needs text, map or mapinfo";
    return {};
}

std::string takeSize(CommandLine& result, const std::string& value)
{
    // "1280x800" splits on 'x' into 1280 and 800, each of which must lie within 1 to 16384. Three
    // parts or a missing one are refused.
    const auto size = parseNumbers(value, 'x', 1, 16384);
    if (!size || size->size() != 2)
        return "--size needs a size as WxH, for example 1280x800";
    result.snapshotWidth = (*size)[0];
    result.snapshotHeight = (*size)[1];
    return {};
}

// The desktop program's options, taking their values into `result`.
std::vector<Option> desktopOptions(CommandLine& result)
{
    // Each row gives the option, its value placeholder, its help text and the handler that stores
    // the value. --help has an empty handler, and the reader reports it as the Help outcome read
    // in parseCommandLine.
    return {
        {"--replay", "FILE",
         "feed the receiver from a recording of 8-bit unsigned I/Q\n"
         "samples at 2.4 MHz (cu8), played in real time and looped,\n"
         "instead of the stick; the radio starts at once and the\n"
         "aircraft list (or the --view) is shown",
         storePath(result.replayFile, "--replay needs a file")},
        {"--demo", "",
         "no stick needed: a simulated sky of some 30 aircraft around\n"
         "London, made as I/Q samples in real time and received\n"
         "by the real receiver; the map opens on an offline atlas\n"
         "of the area, made on first use in the user's data folder",
         storeTrue(result.demo)},
        {"--demo-centre", "LAT,LON", "the demo around this place instead (implies --demo),\nfor example 50.03,8.57",
         [&result](const std::string& value) { return takeDemoCentre(result, value); }},
        {"--atlas", "DIR",
         "use this Trekbuddy atlas folder for this run (the stored\n"
         "default atlas folder is not changed)",
         storePath(result.atlasFolder, "--atlas needs a folder")},
        {"--zoom", "N",
         "start the map at atlas zoom level N for this run (zoom\n"
         "steps in the window are stored as usual)",
         [&result](const std::string& value) {
             const std::optional<int> zoom = parseNumber(value, 0, 127);
             if (!zoom)
                 return std::string("--zoom needs a zoom level from 0 to 127");
             result.zoom = zoom;
             return std::string();
         }},
        {"--view", "MODE",
         "start in the aircraft list (text), the map (map) or the\n"
         "map information page (mapinfo)",
         [&result](const std::string& value) { return takeView(result, value); }},
        {"--map-style", "STYLE",
         "draw the map in the classic style or the modern one\n"
         "(small symbols, decluttered labels, trails) for this run;\n"
         "the demo uses the modern style unless told otherwise",
         [&result](const std::string& value) {
             if (value == "modern")
                 result.modernMap = true;
             else if (value == "classic")
                 result.modernMap = false;
             else
                 return std::string("--map-style needs classic or modern");
             return std::string();
         }},
        {"--snapshot", "OUT.png",
         "draw the view once into OUT.png and exit; with --replay\n"
         "the recording is first played once at full speed on the\n"
         "signal's own clock; with --demo, 20 seconds of the\n"
         "simulated sky are received that way first",
         storePath(result.snapshot, "--snapshot needs a file")},
        {"--size", "WxH", "the snapshot's size in pixels (default 1280x800)",
         [&result](const std::string& value) { return takeSize(result, value); }},
        {"--help", "", "show this text and exit", {}},
    };
}

// Options that exclude each other; "" when none do.
std::string conflict(const CommandLine& result)
{
    // The two paths are compared as the strings were given.
    if (result.snapshot && result.replayFile && *result.snapshot == *result.replayFile)
        return "--snapshot must not overwrite the recording";
    // Because --demo-centre sets demo, it is refused together with --replay as well.
    if (result.demo && result.replayFile)
        return "--demo and --replay cannot be used together";
    return {};
}

} // namespace

CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine result;
    // argv[0] is kept first so that remaining can be handed on as an argv of its own.
    if (argc > 0)
        result.remaining.push_back(argv[0]);
    OptionTable table;
    table.options = desktopOptions(result);
    // Qt's own options (-platform ...) and plain arguments are left to Qt,
    // which may keep pointers into argv for the whole run.
    table.argument = [&result, argv](size_t index, const std::string&) {
        result.remaining.push_back(argv[index + 1]);
        return std::string();
    };
    OptionSyntax syntax;
    syntax.singleDash = false;
    syntax.missingValueIsEmpty = true;
    syntax.unknown = [](const std::string& word) { return "unknown option " + word; };
    // With argc 0 both ends are argv itself, which makes an empty list.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const OptionsRead read = readOptions(args, table, syntax);
    result.help = read.outcome == OptionsRead::Outcome::Help;
    // A reading error wins. Otherwise, even with --help, the text from conflict is stored, which
    // is empty when nothing clashes.
    result.error = read.outcome == OptionsRead::Outcome::Wrong ? read.problem : conflict(result);
    return result;
}

std::string usageText(const char* program)
{
    // A null or empty program name falls back to the default. A path keeps only its last part, so
    // "/usr/bin/x" becomes "x".
    std::string name = program && *program ? program : "aerovane";
    if (const auto slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    // The option table has to bind to some CommandLine, and this one only serves to produce the
    // help text.
    CommandLine unused;
    return "Usage: " + name + " [--replay FILE | --demo [--demo-centre LAT,LON]] [--atlas DIR] [--zoom N]\n"
           "       [--view text|map|mapinfo] [--map-style classic|modern] [--snapshot OUT.png [--size WxH]]\n"
           "\n"
           "Shows the aircraft heard on 1090 MHz through an RTL-SDR stick.\n"
           "\n" +
           optionHelp(desktopOptions(unused), 21);
}

std::string recordingOpenError(const std::string& path)
{
    const RecordingCheck check = checkRecording(path);
    // A pipe or a device is tried. An empty recording is refused: looped in
    // real time it would play nothing for ever.
    if (check.problem == RecordingCheck::Problem::NotRegular)
        return {};
    return recordingProblemText(check);
}
