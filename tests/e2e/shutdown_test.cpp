// A live sample stream (a FIFO) that never delivers, or stalls after a
// little, must not keep the desktop program from ending: File -> Exit, SIGTERM
// and SIGINT each end it within 2 s.
#include "app/commands.h"
#include "app/main_frame.h"
#include "ui/settings.h"
#include "app/view.h"
#include "app/vosk_app.h"
#include "support/gui_test_support.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A FIFO with no writer yet, or (stalled) with one that wrote a little of a
// recording and then goes quiet while holding the pipe open.
class StreamFifo {
public:
    StreamFifo(const QTemporaryDir& dir, bool stalledWriter) : path_(dir.filePath(QStringLiteral("live.cu8")))
    {
        EXPECT_EQ(::mkfifo(path_.toLocal8Bit().constData(), 0600), 0);
        if (stalledWriter) {
            // Read and write: open at once without a reader, and a writer stays.
            writer_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            EXPECT_GE(writer_, 0);
            const std::vector<char> samples(48000, char(127));
            EXPECT_EQ(::write(writer_, samples.data(), samples.size()), ssize_t(samples.size()));
        }
    }
    ~StreamFifo()
    {
        if (writer_ >= 0)
            ::close(writer_);
    }
    const QString& path() const { return path_; }

private:
    QString path_;
    int writer_ = -1;
};

TEST(Shutdown, FileExitEndsAReplayOfAStreamThatNeverDeliversOrStalls)
{
    for (const bool stalled : {false, true}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("NAVRO.conf")));
        StreamFifo fifo(dir, stalled);
        SampleSource source;
        source.kind = SampleSource::Kind::Recording;
        source.path = fifo.path().toStdString();
        source.realtime = true;
        source.loop = true;
        ViewStartOptions replay;
        replay.source = source;
        CVoskApp* app = CVoskApp::instance();
        ASSERT_NE(app, nullptr);
        ASSERT_TRUE(app->InitInstance(ViewServices::standard(), replay));
        // Let the reader reach its wait for data.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        const auto start = Clock::now();
        CVoskApp::mainFrame()->commandAction(Cmd::AppExit)->trigger();
        app->ExitInstance(); // as main() does once the event loop has returned
        const double took = secondsSince(start);
        QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);
        EXPECT_LT(took, 2.0) << (stalled ? "stalled writer" : "no writer");
    }
    restoreDefaultTestHooks();
}

TEST(Shutdown, SignalsEndTheProgramReplayingAStreamThatNeverDeliversOrStalls)
{
    for (const bool stalled : {false, true}) {
        for (const int sig : {SIGTERM, SIGINT}) {
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            StreamFifo fifo(dir, stalled);
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), dir.path());
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            program.setProcessEnvironment(env);
            program.setWorkingDirectory(dir.path()); // its VKlog.txt
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            program.start(QStringLiteral(AEROVANE_BUILD_DIR "/aerovane"), {QStringLiteral("--replay"), fifo.path()});
            ASSERT_TRUE(program.waitForStarted(10000));

            // Up when the receiver has started its loop (and its reader).
            const auto begun = Clock::now();
            bool looping = false;
            while (!looping && secondsSince(begun) < 30) {
                QFile log(dir.filePath(QStringLiteral("VKlog.txt")));
                looping = log.open(QIODevice::ReadOnly) && log.readAll().contains("Starting loop");
                if (!looping)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            ASSERT_TRUE(looping) << "the program never started its receiver";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(program.state(), QProcess::Running);

            const auto start = Clock::now();
            ::kill(pid_t(program.processId()), sig);
            const bool ended = program.waitForFinished(5000);
            const double took = secondsSince(start);
            if (!ended) {
                program.kill();
                program.waitForFinished(5000);
            }
            EXPECT_TRUE(ended && took < 2.0)
                << (stalled ? "stalled writer, " : "no writer, ") << (sig == SIGTERM ? "SIGTERM" : "SIGINT")
                << ": took " << took << " s";
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        }
    }
}

} // namespace
