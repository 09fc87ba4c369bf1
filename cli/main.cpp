#include "cli/commands.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    // Status lines come from the feed, history and web threads while another
    // thread prints frames; tied, every write to the error stream would flush
    // the output stream's buffer from that thread, under nobody's lock.
    std::cerr.tie(nullptr);
    CliStreams io{std::cin, std::cout, std::cerr};
    int rc = cliMain(argc, argv, io);
    std::cout.flush();
    return rc;
}
