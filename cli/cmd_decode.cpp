#include "cli/commands.h"

#include <ostream>

int cliDecode(const std::vector<std::string>& args, CliStreams io)
{
    io.err << "aerovane-cli decode: not available yet\n";
    return 2;
}
