#include "cli/commands.h"

#include <ostream>

int cliSynth(const std::vector<std::string>& args, CliStreams io)
{
    io.err << "aerovane-cli synth: not available yet\n";
    return 2;
}
