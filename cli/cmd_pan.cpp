/*
 * Builds the overview picture of one tile folder through pan::makePanImage and turns the outcome
 * into a message and an exit status. panCommand accepts exactly one positional word, the folder.
 * cliMakePan reports progress rows on standard error while the image is built, then prints one
 * line for the pan::Result it gets back.
 */
#include "cli/command_options.h"
#include "cli/commands.h"
#include "cli/echo.h"
#include "tools/pan_image.h"

#include <QFile>
#include <QString>

#include <ostream>

namespace {

CliCommand panCommand(std::string& folder)
{
    CliCommand command;
    command.name = "make-pan";
    command.usage = "Usage: aerovane-cli make-pan LEVEL_FOLDER\n"
                    "\n"
                    "Writes LEVEL_FOLDER/pan.jpg, the overview picture of one Trekbuddy atlas level:\n"
                    "every tile of LEVEL_FOLDER/set shrunk to 80 x 80 pixels in column and row order.\n"
                    "Progress goes to standard error.\n"
                    "\n"
                    "Exit status: 0 when pan.jpg was written, 2 when the level has no reference tile\n"
                    "(a tile named ..._0_0.*), the picture would be too large or pan.jpg cannot be\n"
                    "written.\n";
    // The first positional word becomes the folder; any further one is refused with
    // unexpectedArgument.
    command.table.argument = [&folder](size_t, const std::string& word) {
        if (!folder.empty())
            return unexpectedArgument(word);
        folder = word;
        return std::string();
    };
    return command;
}

} // namespace

int cliMakePan(const std::vector<std::string>& args, CliStreams io)
{
    std::string folder;
    const CliCommand command = panCommand(folder);
    if (const std::optional<int> done = readCommandLine(command, args, io))
        return *done;
    // Checked after parsing because the table has no way to mark a positional argument as
    // required.
    if (folder.empty())
        return usageError(command, io, "missing LEVEL_FOLDER");

    pan::Callbacks callbacks;
    callbacks.referenceUnloadable = [&] { io.err << pan::ReferenceUnloadableMessage.toStdString() << "\n"; };
    // The carriage return redraws the same progress line; a newline follows only when the last row
    // is done.
    callbacks.progress = [&](int done, int total) {
        io.err << "\rpan.jpg: row " << done << " of " << total << std::flush;
        if (done == total)
            io.err << "\n";
    };
    // QFile::decodeName converts the local 8-bit file name to a QString, so paths outside ASCII
    // reach the tool unchanged.
    const pan::Outcome outcome = pan::makePanImage(QFile::decodeName(folder.c_str()), callbacks);
    switch (outcome.result) {
    case pan::Result::Saved:
        io.err << echoText(folder) << "/pan.jpg: " << outcome.width << " x " << outcome.height << " pixels, " << outcome.columns
               << " x " << outcome.rows << " tiles\n";
        return 0;
    case pan::Result::NoTiles:
        io.err << "aerovane-cli make-pan: no reference tile (a file named *_0_0.*) in " << echoText(folder) << "/set\n";
        return 2;
    case pan::Result::TooLarge:
        io.err << pan::tooLargeMessage(outcome.width, outcome.height).toStdString() << "\n";
        return 2;
    // A cancelled run gets the same message and exit status as a failed write.
    case pan::Result::Cancelled:
    case pan::Result::WriteFailed:
        io.err << "aerovane-cli make-pan: cannot write " << echoText(folder) << "/pan.jpg: " << outcome.error.toStdString()
               << "\n";
        return 2;
    }
    // Reached only if outcome.result holds a value that none of the cases above lists.
    return 2;
}
