#pragma once
#include "cli/commands.h"

#include <sstream>
#include <string>
#include <vector>

// Runs "aerovane-cli COMMAND ARGS..." in-process; returns the exit code and
// leaves standard error in `err`.
inline int runCli(const std::string& command, std::vector<std::string> args, std::string& err, std::string* output = nullptr)
{
    std::istringstream in;
    std::ostringstream out, errs;
    args.insert(args.begin(), {"aerovane-cli", command});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    const int rc = cliMain(int(argv.size()), argv.data(), CliStreams{in, out, errs});
    err = errs.str();
    if (output)
        *output = out.str();
    return rc;
}
