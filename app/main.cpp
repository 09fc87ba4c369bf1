#include "app/command_line.h"
#include "app/commands.h"
#include "app/demo.h"
#include "app/main_frame.h"
#include "app/view.h"
#include "app/vosk_app.h"
#include "base/stop_signal.h"
#include "pipeline/receiver.h"
#include "pipeline/signal_clock.h"

#include "ui/shell_services.h"

#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

SampleSource recordingSource(const std::string& path, bool realtime)
{
    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = path;
    source.realtime = realtime;
    source.loop = realtime;
    return source;
}

// Draws the view's client area once at the asked size into the file.
int writeSnapshot(const CommandLine& commandLine)
{
    CMainFrame* frame = CVoskApp::mainFrame();
    CVoskView* view = frame ? frame->view() : nullptr;
    if (!view)
        return 1;
    const QString out = QString::fromLocal8Bit(commandLine.snapshot->c_str());
    // The view takes the picture's size, so the map opens centred in it.
    view->resize(commandLine.snapshotWidth, commandLine.snapshotHeight);
    if (view->displayState().ViewMode.load() == 1)
        view->centreModernMap();
    QImage image(commandLine.snapshotWidth, commandLine.snapshotHeight, QImage::Format_RGB32);
    image.fill(view->palette().color(view->backgroundRole()));
    {
        QPainter painter(&image);
        view->OnDraw(painter, image.rect());
    }
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "aerovane: cannot write the snapshot \"%s\"\n", commandLine.snapshot->c_str());
        return 2;
    }
    return 0;
}

// --help, a wrong command line, and files that cannot be used, told before
// any window is made: the exit code then, else nothing.
std::optional<int> answerBeforeStart(const CommandLine& commandLine, int argc, char** argv)
{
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
            std::fprintf(stderr, "aerovane: %s\n", badRecordingMessage("\"" + path + "\"", why).c_str());
            return 2;
        }
    }
    if (commandLine.snapshot) {
        // Fail before a long replay when the picture cannot be written at all.
        const QFileInfo out(QString::fromLocal8Bit(commandLine.snapshot->c_str()));
        const QFileInfo folder(out.absolutePath());
        if (!folder.isDir() || !folder.isWritable() || out.isDir() || (out.exists() && !out.isWritable())) {
            std::fprintf(stderr, "aerovane: cannot write the snapshot \"%s\"\n", commandLine.snapshot->c_str());
            return 2;
        }
    }
    return std::nullopt;
}

// The demo opens on the map of its area unless told otherwise. A snapshot
// waits for the map; the window does not: on first use the list shows the
// aircraft until the map's level has been made by the returned finisher.
std::unique_ptr<DemoAtlasFinisher> prepareDemoMap(const CommandLine& commandLine, const SkyOptions& sky,
                                                  CVoskApp& app, ViewStartOptions& mapOptions)
{
    std::unique_ptr<DemoAtlasFinisher> atlasFinisher;
    if (commandLine.snapshot) {
        QString error;
        const QString folder = demoAtlasFolder(sky, &error);
        if (folder.isEmpty())
            std::fprintf(stderr, "aerovane: no map for the demo (%s)\n", error.toLocal8Bit().constData());
        else
            mapOptions.atlasFolder = folder;
    } else {
        mapOptions.atlasFolder = demoAtlasPath(sky);
        std::function<void()> showMap;
        if (!demoAtlasShownLevelReady(sky) && !mapOptions.viewMode) {
            std::fprintf(stderr, "aerovane: making the demo's map in %s (first use only); the aircraft list "
                                 "is shown until it is ready\n",
                         mapOptions.atlasFolder->toLocal8Bit().constData());
            mapOptions.viewMode = 0;
            showMap = [&app] {
                QMetaObject::invokeMethod(&app, [] {
                    if (CMainFrame* frame = CVoskApp::mainFrame(); frame && frame->view())
                        frame->view()->onCommand(Cmd::ViewMap);
                }, Qt::QueuedConnection);
            };
        }
        atlasFinisher = std::make_unique<DemoAtlasFinisher>(sky, std::move(showMap));
    }
    if (mapOptions.atlasFolder && !mapOptions.zoom)
        mapOptions.zoom = kDemoZoom;
    return atlasFinisher;
}

// The recording (or the demo's first seconds) is played to its end before
// the window is made, so the view draws the aircraft table as the whole
// signal left it; the picture is then written and the program ends.
int runSnapshot(CVoskApp& app, const CommandLine& commandLine, const SkyOptions& sky,
                const ViewStartOptions& start)
{
    // Nobody is there to close a box: every message goes to standard error,
    // and the run then ends non-zero (after writing the picture).
    static int messages = 0;
    auto tell = [](const QString& caption, const QString& text) {
        ++messages;
        std::fprintf(stderr, "aerovane: %s%s%s\n", qPrintable(caption), caption.isEmpty() ? "" : ": ",
                     qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified()));
    };
    ShellPresenter::Presenter toStandardError;
    toStandardError.message = [tell](const QString& caption, const QString& text, BoxIcon, QWidget*) {
        tell(caption, text);
    };
    toStandardError.question = [tell](const QString& caption, const QString& text, QWidget*) {
        tell(caption, text + QStringLiteral(" (answered no)"));
        return false;
    };
    toStandardError.chooseFolder = [](const QString&) { return QString(); };
    ShellPresenter::install(toStandardError);
    ViewServices services = ViewServices::standard();
    services.messageBox = [tell](QWidget*, const QString& text, const QString& caption, QMessageBox::Icon) {
        tell(caption, text);
    };
    services.runDialog = [tell](QDialog& dialog) {
        tell(dialog.windowTitle(), QStringLiteral("a dialog cannot be shown while making a snapshot"));
        return int(QDialog::Rejected);
    };
    if (commandLine.replayFile || commandLine.demo) {
        auto played = playRecordingOnSignalClock(commandLine.demo ? demoSource(sky, kDemoSnapshotSeconds)
                                                                  : recordingSource(*commandLine.replayFile, false));
        services.aircraft = [played = std::move(played)] { return played; };
    }
    if (!app.InitInstance(services, start))
        return 1;
    CVoskApp::mainFrame()->hide();
    const int written = writeSnapshot(commandLine);
    return written != 0 ? written : messages > 0 ? 1 : 0;
}

// A stop signal ends the program as closing its window does: the window
// goes, and with it the view and the receiver; open dialogs end too.
void closeOnStopSignal(CVoskApp& app, const StopSignal& stop)
{
    if (stop.wakeFd() < 0)
        return;
    auto* notifier = new QSocketNotifier(stop.wakeFd(), QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, &stop] {
        stop.takeWake();
        app.closeEverything();
        app.quit();
    });
}

} // namespace

int main(int argc, char** argv)
{
    CommandLine commandLine = parseCommandLine(argc, argv);
    if (const std::optional<int> done = answerBeforeStart(commandLine, argc, argv))
        return *done;
    // SIGINT and SIGTERM are read by the window thread (closeOnStopSignal);
    // a snapshot, which shows no window, keeps their default and just ends.
    std::optional<StopSignal> stop;
    if (!commandLine.snapshot)
        stop.emplace(StopMode::Wake);

    ViewStartOptions mapOptions;
    if (commandLine.atlasFolder)
        mapOptions.atlasFolder = QString::fromLocal8Bit(commandLine.atlasFolder->c_str());
    mapOptions.zoom = commandLine.zoom;
    mapOptions.viewMode = commandLine.viewMode;
    mapOptions.modernMap = commandLine.modernMap;

    // Qt may keep pointers into argv for the whole run.
    int qtArgc = static_cast<int>(commandLine.remaining.size());
    commandLine.remaining.push_back(nullptr);
    CVoskApp app(qtArgc, commandLine.remaining.data());

    SkyOptions sky;
    if (commandLine.demoCentre) {
        sky.centreLat = commandLine.demoCentre->first;
        sky.centreLon = commandLine.demoCentre->second;
    }
    // Makes the demo's atlas while the demo runs (declared after the
    // application, so it stops before the application goes).
    std::unique_ptr<DemoAtlasFinisher> atlasFinisher;
    if (commandLine.demo && !mapOptions.atlasFolder)
        atlasFinisher = prepareDemoMap(commandLine, sky, app, mapOptions);
    if (commandLine.demo && !mapOptions.viewMode)
        mapOptions.viewMode = mapOptions.atlasFolder ? 1 : 0;
    if (commandLine.demo) {
        // The demo shows the modern map around its simulated receiver.
        if (!mapOptions.modernMap)
            mapOptions.modernMap = true;
        ReceiverLocation receiver;
        receiver.lat = sky.centreLat;
        receiver.lon = sky.centreLon;
        receiver.name = "Demo receiver";
        mapOptions.receiver = receiver;
    }

    if (commandLine.snapshot)
        return runSnapshot(app, commandLine, sky, mapOptions);

    if (commandLine.replayFile)
        mapOptions.source = recordingSource(*commandLine.replayFile, true);
    if (commandLine.demo)
        mapOptions.source = demoSource(sky);
    closeOnStopSignal(app, *stop);
    if (!app.InitInstance(ViewServices::standard(), mapOptions))
        return 1;
    const int result = app.exec();
    app.ExitInstance();
    return result;
}
