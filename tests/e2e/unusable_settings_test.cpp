// A settings file that cannot be used (a folder, a FIFO, a link to a
// device) where the program keeps its settings: a snapshot says so on
// standard error and ends non-zero, and the window's box does not keep a
// stop signal from ending the program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/stat.h>

namespace {

// One way to spoil the settings path: a label for SCOPED_TRACE and a function that makes that
// entry at the given path, returning whether it could.
struct Unusable {
    const char* what;
    std::function<bool(const QString& path)> make;
};

// Three kinds; the stop-signal test uses only the first, the folder.
const Unusable kUnusable[] = {
    {"a folder", [](const QString& p) { return QDir().mkpath(p); }},
    {"a FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
    {"a link to /dev/zero", [](const QString& p) { return QFile::link(QStringLiteral("/dev/zero"), p); }},
};

// Moves HOME and the XDG config and data folders into the temporary folder, so the program's
// config folder is the one settingsFileIn builds on, and the offscreen platform lets it run with
// no display.
void prepare(QProcess& program, const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home.path());
}

// Makes the parent folders so each maker only has to create the last entry, and returns that
// entry's path.
QString settingsFileIn(const QTemporaryDir& home)
{
    QDir().mkpath(home.filePath(QStringLiteral("config/Software")));
    return home.filePath(QStringLiteral("config/Software/NAVRO.conf"));
}

} // namespace

TEST(UnusableSettings, ASnapshotTellsStandardErrorAndEndsNonZero)
{
    for (const Unusable& u : kUnusable) {
        SCOPED_TRACE(u.what);
        QTemporaryDir home;
        ASSERT_TRUE(u.make(settingsFileIn(home)));
        QProcess program;
        prepare(program, home);
        program.start(QStringLiteral(AEROVANE_BUILD_DIR "/aerovane"),
                      {QStringLiteral("--view"), QStringLiteral("map"), QStringLiteral("--snapshot"),
                       home.filePath(QStringLiteral("shot.png"))});
        // If the program hangs, it is killed before the assertion, so the next case and the
        // folder's removal are not left waiting on it.
        const bool ended = program.waitForFinished(20000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "the snapshot waited";
        // The snapshot still ends with 1 even though it writes its image, as the check below
        // expects.
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_TRUE(program.readAllStandardError().contains("An error occurred opening or creating the registry key"));
        EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("shot.png"))));
    }
}

TEST(UnusableSettings, AStopSignalEndsTheProgramWhileItsBoxIsOpen)
{
    QTemporaryDir home;
    ASSERT_TRUE(kUnusable[0].make(settingsFileIn(home)));
    QProcess program;
    prepare(program, home);
    program.start(QStringLiteral(AEROVANE_BUILD_DIR "/aerovane"), {QStringLiteral("--view"), QStringLiteral("map")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The map's box about the settings is up by now.
    EXPECT_FALSE(program.waitForFinished(1500));
    ::kill(pid_t(program.processId()), SIGTERM);
    // Same fallback: a program that ignores SIGTERM is killed so the test can finish.
    const bool ended = program.waitForFinished(5000);
    if (!ended) {
        program.kill();
        program.waitForFinished(5000);
    }
    EXPECT_TRUE(ended) << "SIGTERM did not end the program while its box was open";
    // QProcess reports a process ended by the signal itself as a crash, so NormalExit means the
    // program caught SIGTERM and left on its own.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}
