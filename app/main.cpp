#include "app/command_line.h"
#include "app/view.h"
#include "app/vosk_app.h"

#include <cstdio>

int main(int argc, char** argv)
{
    CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.help) {
        std::fputs(usageText(argc > 0 ? argv[0] : nullptr).c_str(), stdout);
        return 0;
    }
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "aerovane: %s\n", commandLine.error.c_str());
        std::fputs(usageText(argc > 0 ? argv[0] : nullptr).c_str(), stderr);
        return 2;
    }
    if (commandLine.replayFile) {
        const std::string& path = *commandLine.replayFile;
        if (const std::string why = recordingOpenError(path); !why.empty()) {
            std::fprintf(stderr, "aerovane: cannot open the recording \"%s\": %s\n", path.c_str(), why.c_str());
            return 2;
        }
        SampleSource source;
        source.kind = SampleSource::Kind::Recording;
        source.path = path;
        source.realtime = true;
        source.loop = true;
        CVoskView::setStartupSource(source);
    }

    // Qt may keep pointers into argv for the whole run.
    int qtArgc = static_cast<int>(commandLine.remaining.size());
    commandLine.remaining.push_back(nullptr);
    CVoskApp app(qtArgc, commandLine.remaining.data());
    if (!app.InitInstance())
        return 1;
    return app.exec();
}
