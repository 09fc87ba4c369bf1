/*
 * Runs the import-descriptions command. The command line is read into an ImportRequest and checked
 * for a folder, then the folder and the output file go to CDB::Import. CDB::Import reports its
 * messages through a callback, which writes them to standard error. A summary follows only when
 * the import finishes.
 */
#include "cli/command_options.h"
#include "cli/commands.h"
#include "tools/description_import.h"

#include <optional>
#include <ostream>

namespace {

// Both fields stay empty until given, which lets cliImportDescriptions tell a missing folder or
// output file from a given one.
struct ImportRequest {
    std::optional<std::string> folder, out;
};

CliCommand importCommand(ImportRequest& r)
{
    CliCommand command;
    command.name = "import-descriptions";
    command.table.options = {
        {"--out", "FILE", "the file to write instead of ./Importeddata.csv", storeText(r.out)},
        {"--help", "", "show this text", {}},
    };
    // Takes the first bare word as the folder and refuses any further word.
    command.table.argument = [&r](size_t, const std::string& word) {
        if (r.folder)
            return unexpectedArgument(word);
        r.folder = word;
        return std::string();
    };
    command.usage = "Usage: aerovane-cli import-descriptions FOLDER [--out FILE]\n"
                    "\n"
                    "Reads every *.json file of FOLDER (ADS-B Exchange aircraft lists) and writes one\n"
                    "line per aircraft to Importeddata.csv in the current folder (or FILE): address,\n"
                    "model, operator, country and year, each followed by a comma. An address already\n"
                    "written is not written again. Messages go to standard error.\n"
                    "\n"
                    "Options:\n" +
                    optionHelp(command.table.options, 15) +
                    "\n"
                    "Exit status: 0 when the files were read, 2 when FOLDER holds no json file or\n"
                    "cannot be read, or the output cannot be written.\n";
    return command;
}

} // namespace

int cliImportDescriptions(const std::vector<std::string>& args, CliStreams io)
{
    ImportRequest request;
    const CliCommand command = importCommand(request);
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    if (!request.folder || request.folder->empty())
        return usageError(command, io, "missing FOLDER");

    // Without --out, the output name comes from CDB::OutputFileName. Each message goes to standard
    // error with a newline added when its text lacks one, so an empty message prints a blank line.
    const CDB::Result result = CDB::Import(*request.folder, request.out ? *request.out : std::string(CDB::OutputFileName),
                                           [&](const CDB::Message& m) {
                                               io.err << m.text;
                                               if (m.text.empty() || m.text.back() != '\n')
                                                   io.err << '\n';
                                           });
    // Any status other than Finished exits with 2 and prints no summary.
    if (result.status == CDB::Status::Finished) {
        io.err << result.recordsWritten << " records written from " << result.filesRead << " of "
               << result.jsonFiles << " json files (" << result.duplicatesDropped
               << " with an address already written were left out)\n";
        return 0;
    }
    return 2;
}
