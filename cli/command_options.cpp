/*
 * Turns a subcommand's arguments into one of three outcomes through readOptions and the command's
 * table. Help goes to standard output with exit code 0, and a wrong command line goes to standard
 * error with code 2.
 */
#include "cli/command_options.h"
#include "cli/echo.h"

#include <ostream>

std::optional<int> readCommandLine(const CliCommand& command, const std::vector<std::string>& args, CliStreams io)
{
    OptionSyntax syntax;
    syntax.unknown = [&command](const std::string& word) {
        return "unknown " + std::string(command.unknownWord) + " '" + echoText(word) + "'";
    };
    const OptionsRead read = readOptions(args, command.table, syntax);
    switch (read.outcome) {
    case OptionsRead::Outcome::Run:
        return std::nullopt;
    case OptionsRead::Outcome::Help:
        io.out << command.usage;
        return 0;
    case OptionsRead::Outcome::Wrong:
        break;
    }
    // Wrong falls through to here, while Run and Help return inside the switch.
    return usageError(command, io, read.problem);
}

int usageError(const CliCommand& command, CliStreams io, const std::string& problem)
{
    io.err << "aerovane-cli " << command.name << ": " << problem << "\n\n" << command.usage;
    return 2;
}

std::string unexpectedArgument(const std::string& word) { return "unexpected argument '" + echoText(word) + "'"; }
