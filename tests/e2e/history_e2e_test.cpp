// The history as a user meets it: the desktop program's demo keeps what it
// hears, SIGTERM writes what is pending, and `aerovane-cli history` then
// lists the flights and writes a track as KML.
#include "history/sqlite_backend.h"
#include "support/map_test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

TEST(HistoryEndToEnd, TheDemoKeepsItsFlightsAndTheToolListsThem)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess program;
    prepare(program, home.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // An atlas folder of its own: the demo then makes no map meanwhile.
    QDir(home.path()).mkdir(QStringLiteral("atlas"));
    program.start(QStringLiteral(AEROVANE_APP), {QStringLiteral("--demo"), QStringLiteral("--view"), QStringLiteral("text"),
                                                 QStringLiteral("--atlas"), home.filePath(QStringLiteral("atlas"))});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The demo's first seconds name every aircraft.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const std::string store = home.filePath(QStringLiteral(".local/share/aerovane/history.db")).toStdString();
    HistoryStatus status;
    auto history = openSqliteHistory(store, &status, true);
    ASSERT_TRUE(history) << status.message;
    const std::vector<FlightRow> flights = history->flights({});
    // Some 30 aircraft fly in the demo's sky.
    ASSERT_GE(flights.size(), 20u);
    const FlightRow* named = nullptr;
    for (const FlightRow& f : flights)
        if (!f.callsigns.empty() && f.hasPosition && !named)
            named = &f;
    ASSERT_TRUE(named);

    QProcess tool;
    prepare(tool, home.path());
    tool.start(QStringLiteral(AEROVANE_CLI), {QStringLiteral("history"), QStringLiteral("flights"), QStringLiteral("--since"),
                                               QStringLiteral("1h")});
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0);
    const QString listed = QString::fromUtf8(tool.readAllStandardOutput());
    EXPECT_TRUE(listed.contains(QString::fromStdString(named->callsigns.substr(0, named->callsigns.find(' ')))));
    EXPECT_TRUE(listed.contains(QStringLiteral("%1 flights").arg(flights.size()))) << listed.toStdString();

    tool.start(QStringLiteral(AEROVANE_CLI),
               {QStringLiteral("history"), QStringLiteral("track"),
                QString::fromStdString(named->callsigns.substr(0, named->callsigns.find(' '))), QStringLiteral("--kml")});
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QXmlStreamReader kml(tool.readAllStandardOutput());
    int coordinates = 0;
    while (!kml.atEnd())
        if (kml.readNext() == QXmlStreamReader::StartElement && kml.name() == QStringLiteral("coordinates"))
            ++coordinates;
    EXPECT_FALSE(kml.hasError()) << kml.errorString().toStdString();
    EXPECT_GE(coordinates, 1);
}
