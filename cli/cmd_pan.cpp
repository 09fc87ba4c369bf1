#include "cli/commands.h"
#include "cli/echo.h"
#include "tools/pan_image.h"

#include <QFile>
#include <QString>

#include <ostream>

namespace {

const char kUsage[] =
    "Usage: aerovane-cli make-pan LEVEL_FOLDER\n"
    "\n"
    "Writes LEVEL_FOLDER/pan.jpg, the overview picture of one Trekbuddy atlas level:\n"
    "every tile of LEVEL_FOLDER/set shrunk to 80 x 80 pixels in column and row order.\n"
    "Progress goes to standard error.\n"
    "\n"
    "Exit status: 0 when pan.jpg was written, 2 when the level has no reference tile\n"
    "(a tile named ..._0_0.*), the picture would be too large or pan.jpg cannot be\n"
    "written.\n";

} // namespace

int cliMakePan(const std::vector<std::string>& args, CliStreams io)
{
    std::string folder;
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            io.out << kUsage;
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            io.err << "aerovane-cli make-pan: unknown option '" << echoText(a) << "'\n\n" << kUsage;
            return 2;
        }
        if (!folder.empty()) {
            io.err << "aerovane-cli make-pan: unexpected argument '" << echoText(a) << "'\n\n" << kUsage;
            return 2;
        }
        folder = a;
    }
    if (folder.empty()) {
        io.err << "aerovane-cli make-pan: missing LEVEL_FOLDER\n\n" << kUsage;
        return 2;
    }

    pan::Callbacks callbacks;
    callbacks.referenceUnloadable = [&] { io.err << pan::ReferenceUnloadableMessage.toStdString() << "\n"; };
    callbacks.progress = [&](int done, int total) {
        io.err << "\rpan.jpg: row " << done << " of " << total << std::flush;
        if (done == total)
            io.err << "\n";
    };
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
    case pan::Result::Cancelled:
    case pan::Result::WriteFailed:
        io.err << "aerovane-cli make-pan: cannot write " << echoText(folder) << "/pan.jpg: " << outcome.error.toStdString()
               << "\n";
        return 2;
    }
    return 2;
}
