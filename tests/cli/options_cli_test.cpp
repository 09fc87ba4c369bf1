// Every subcommand reads its command line by one table: --help goes to
// standard output with 0; an unknown option, a missing value or a bad one
// goes to standard error as "aerovane-cli COMMAND: PROBLEM", a blank line and
// the command's help, with 2.
#include "cli/commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int code;
    std::string out, err;
};

ToolRun runTool(std::vector<std::string> args)
{
    args.insert(args.begin(), "aerovane-cli");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    std::istringstream in;
    std::ostringstream out, err;
    const int code = cliMain(int(argv.size()), argv.data(), CliStreams{in, out, err});
    return {code, out.str(), err.str()};
}

TEST(CliOptions, EverySubcommandAnswersHelpAndWrongCommandLinesAlike)
{
    struct Case {
        std::string command;
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {"receive", {"--bogus"}, "unknown argument '--bogus'"},
        {"receive", {"--net-avr-port", "65536"}, "--net-avr-port: '65536' is not a port number (0 to 65535)"},
        {"decode", {"--table", "--bogus"}, "unknown option '--bogus'"},
        {"decode", {"a", "b"}, "only one input file may be given"},
        // What the option was is echoed safely.
        {"replay", {"--bo\x1b[2Jgus", "x.cu8"}, "unknown option '--bo\\x1B[2Jgus'"},
        {"replay", {"a.cu8", "b.cu8"}, "only one recording may be given"},
        {"replay", {}, "no recording given"},
        {"net", {"--connect"}, "--connect needs a value"},
        {"net", {"--connect", "roof"}, "'roof' is not HOST:PORT"},
        {"net", {"roof:1"}, "unknown argument 'roof:1'"},
        {"synth", {"--out"}, "--out needs a value"},
        {"synth", {"--seed", "-1"}, "bad seed '-1'"},
        {"synth", {"--seed=x"}, "bad seed 'x'"},
        {"synth", {"--duration", "3600.5"}, "bad duration '3600.5' (seconds, above 0, at most 3600)"},
        {"synth", {"--rate", "0"}, "bad rate '0' (a finite number of replies per second above 0)"},
        {"synth", {}, "--out FILE is required"},
        {"import-descriptions", {"in", "--out"}, "--out needs a value"},
        {"import-descriptions", {"in", "more"}, "unexpected argument 'more'"},
        {"make-pan", {"level", "more"}, "unexpected argument 'more'"},
        {"make-pan", {"-x"}, "unknown option '-x'"},
        {"make-atlas", {"--max-tiles", "0"}, "--max-tiles needs a positive number"},
        {"make-atlas", {"--max-tiles", "99999999999999999999"}, "--max-tiles needs a positive number"},
        {"make-atlas", {"--zooms", "6.5-8"}, "--zooms needs FROM-TO, e.g. 6-10"},
        {"make-atlas", {"--bbox", "51,50,0,inf"}, "--bbox needs NORTH,SOUTH,WEST,EAST in degrees"},
        {"make-atlas", {"--offline=yes"}, "unknown option '--offline=yes'"},
        {"sticks", {"--bogus"}, "unknown option '--bogus'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + ::testing::PrintToString(c.args));
        const ToolRun help = runTool({c.command, "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_EQ(help.out.rfind("Usage: aerovane-cli " + c.command, 0), 0u);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(runTool({c.command, "-h"}).out, help.out);

        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.command);
        const ToolRun wrong = runTool(args);
        EXPECT_EQ(wrong.code, 2);
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err, "aerovane-cli " + c.command + ": " + c.problem + "\n\n" + help.out);
    }
}

} // namespace
