#include "cli/commands.h"
#include "tools/description_import.h"

#include <optional>
#include <ostream>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli import-descriptions FOLDER [--out FILE]\n"
    "\n"
    "Reads every *.json file of FOLDER (ADS-B Exchange aircraft lists) and writes one\n"
    "line per aircraft to Importeddata.csv in the current folder (or FILE): address,\n"
    "model, operator, country and year, each followed by a comma. An address already\n"
    "written is not written again. Messages go to standard error.\n"
    "\n"
    "Options:\n"
    "  --out FILE   the file to write instead of ./Importeddata.csv\n"
    "  --help       show this text\n"
    "\n"
    "Exit status: 0 when the files were read, 2 when FOLDER holds no json file or\n"
    "cannot be read, or the output cannot be written.\n";

} // namespace

int cliImportDescriptions(const std::vector<std::string>& args, CliStreams io)
{
    std::optional<std::string> folder, out;
    auto fail = [&](const std::string& message) {
        io.err << "aerovane-cli import-descriptions: " << message << "\n\n" << kUsage;
        return 2;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        }
        if (a == "--out") {
            if (i + 1 >= args.size())
                return fail("option '--out' needs a value");
            out = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option '" + a + "'");
        } else if (!folder) {
            folder = a;
        } else {
            return fail("unexpected argument '" + a + "'");
        }
    }
    if (!folder || folder->empty())
        return fail("missing FOLDER");

    const CDB::Result result = CDB::Import(*folder, out ? *out : std::string(CDB::OutputFileName),
                                           [&](const CDB::Message& m) {
                                               io.err << m.text;
                                               if (m.text.empty() || m.text.back() != '\n')
                                                   io.err << '\n';
                                           });
    if (result.status == CDB::Status::Finished) {
        io.err << result.recordsWritten << " records written from " << result.filesRead << " of "
               << result.jsonFiles << " json files (" << result.duplicatesDropped
               << " with an address already written were left out)\n";
        return 0;
    }
    return 2;
}
