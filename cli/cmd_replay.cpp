#include "cli/commands.h"

#include <ostream>

int cliReplay(const std::vector<std::string>& args, CliStreams io)
{
    io.err << "aerovane-cli replay: not available yet\n";
    return 2;
}
