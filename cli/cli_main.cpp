/*
 * Sends the tool's first argument to the matching entry of a fixed subcommand table, with the
 * remaining arguments and the caller's streams. Help words print the usage to the output stream
 * and exit 0; a missing or unknown command prints it to the error stream and exits 2.
 */
#include "cli/commands.h"
#include "cli/echo.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {
struct Subcommand {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>&, CliStreams);
};

// The usage lists the commands in this order, and lookup takes the first exact name match.
const Subcommand kSubcommands[] = {
    {"receive", "run the receiver on the first RTL-SDR stick without a window", cliReceive},
    {"decode", "decode Mode S frames (AVR lines or hex) from FILE or standard input", cliDecode},
    {"replay", "run the receiver core on a cu8 recording and print the frames it finds", cliReplay},
    {"net", "take frames from another receiver over TCP (Beast or AVR) and print them", cliNet},
    {"synth", "write a cu8 test recording at 2.4 MHz from Mode S frames", cliSynth},
    {"import-descriptions", "write aircraft descriptions from a folder of json files to a CSV file",
     cliImportDescriptions},
    {"make-pan", "write the pan.jpg overview picture of a Trekbuddy atlas level", cliMakePan},
    {"make-atlas", "make a Trekbuddy atlas for the map, offline or from a tile server", cliMakeAtlas},
    {"history", "list the flights, tracks and statistics the history keeps", cliHistory},
    {"sticks", "list the RTL-SDR sticks attached (exit 1 when there is none)", cliSticks},
};

void usage(std::ostream& os)
{
    os << "Usage: aerovane-cli COMMAND [OPTIONS] [ARGS]\n\n"
          "Aerovane's command-line tool: listens to 1090 MHz Mode S replies without a window.\n\n"
          "Commands:\n";
    // A name shorter than 8 characters is padded to a 10-column field, so "receive" (7) gets 3
    // spaces; a longer name such as "import-descriptions" (19) gets exactly 2.
    for (const auto& s : kSubcommands)
        os << "  " << s.name << std::string(std::max<size_t>(10, std::strlen(s.name) + 2) - std::strlen(s.name), ' ')
           << s.summary << "\n";
    os << "\nRun 'aerovane-cli COMMAND --help' for the options of a command.\n";
}
} // namespace

int cliMain(int argc, char** argv, CliStreams io)
{
    if (argc < 2) {
        usage(io.err);
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        usage(io.out);
        return 0;
    }
    for (const auto& s : kSubcommands) {
        if (cmd == s.name) {
            // The program name and the command word are dropped, so the subcommand sees only its
            // own options and arguments.
            std::vector<std::string> args(argv + 2, argv + argc);
            return s.run(args, io);
        }
    }
    // The unknown word is shown through echoText rather than written raw.
    io.err << "aerovane-cli: unknown command '" << echoText(cmd) << "'\n\n";
    usage(io.err);
    return 2;
}
