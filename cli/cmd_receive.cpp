#include "cli/commands.h"

#include <ostream>

int cliReceive(const std::vector<std::string>& args, CliStreams io)
{
    io.err << "aerovane-cli receive: not available yet\n";
    return 2;
}
