#include "cli/commands.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    CliStreams io{std::cin, std::cout, std::cerr};
    int rc = cliMain(argc, argv, io);
    std::cout.flush();
    return rc;
}
