// The Statistics window rendered offscreen: the four plots carry the data,
// and the coverage outline lies at the radius of the farthest position.
#include "dialogs/history_dialogs.h"
#include "dialogs/statistics_window.h"
#include "history/sqlite_backend.h"
#include "support/gui_test_support.h"
#include "support/test_support.h"
#include "ui/settings.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPolarChart>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A fixed instant in milliseconds, so the generated minutes and the 24-hour span do not depend on
// the clock.
constexpr uint64_t kNow = 1'797'503'400'000ull;
constexpr double kPi = 3.14159265358979323846;

// Builds 600 one-minute rows that begin 24 hours before kNow. Messages run from 600 to 1199,
// aircraft cycle through 10 to 29, and every minute adds 50 to signal bucket 3 and 20 to bucket 6.
StatisticsData dayOfData()
{
    StatisticsData data;
    data.toMs = kNow;
    data.fromMs = kNow - 86400000;
    for (int i = 0; i < 600; ++i) {
        MinuteStatsRow m;
        m.minuteMs = data.fromMs + uint64_t(i) * 60000;
        // The rate plot turns this into messages per second: minute 0 has 600 messages, and 600 /
        // 60 = 10, which the test checks.
        m.messages = 600 + uint64_t(i);
        // At i = 5 this gives 10 + 5 = 15, the aircraft value the test expects at index 5.
        m.aircraft = 10 + uint32_t(i % 20);
        m.signalLevels[3] = 50;
        m.signalLevels[6] = 20;
        data.minutes.push_back(m);
    }
    // The farthest position: 75 km east (sector 18 centres on 92.5 degrees),
    // above 30000 ft; a nearer one in the lowest band to the north.
    data.coverage = {{18, 3, 75000, 51.4, 0.6}, {0, 0, 20000, 51.6, -0.45}};
    return data;
}

// Scans the (2·radius+1)² square around a point and skips pixels that fall outside the image.
// Returns true as soon as one pixel is within 40 of the wanted colour on each of red, green and
// blue. A radius of 2 checks up to 25 pixels.
bool nearColour(const QImage& image, QPoint at, QColor want, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (!image.rect().contains(p))
                continue;
            const QColor c = image.pixelColor(p);
            if (std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                std::abs(c.blue() - want.blue()) < 40)
                return true;
        }
    return false;
}

TEST(StatisticsWindow, FourPlotsWithTheDataAndTheOutlineAtItsRadius)
{
    // Built with an empty path; the data comes straight from setData, not from a store.
    CStatisticsWindow window(QString{});
    window.setData(dayOfData());
    window.show();
    // Lets the shown window lay itself out and paint, because plotArea and grab below need final
    // geometry.
    QTest::qWait(50);

    // value(0) yields null when the chart has no series, so qobject_cast gives null and the ASSERT
    // stops the test.
    auto* rate = qobject_cast<QLineSeries*>(window.rateView()->chart()->series().value(0));
    ASSERT_TRUE(rate);
    EXPECT_EQ(rate->count(), 600);
    EXPECT_DOUBLE_EQ(rate->at(0).y(), 10.0); // 600 messages in the minute
    auto* aircraft = qobject_cast<QLineSeries*>(window.aircraftView()->chart()->series().value(0));
    ASSERT_TRUE(aircraft);
    EXPECT_EQ(aircraft->at(5).y(), 15);
    auto* bars = qobject_cast<QBarSeries*>(window.signalView()->chart()->series().value(0));
    ASSERT_TRUE(bars);
    // Weakest on the left: bucket 3 (-9 to -12 dBFS) is the 13th bar of 16.
    EXPECT_EQ(bars->barSets()[0]->at(kHistorySignalBuckets - 1 - 3), 600 * 50);
    // One series per coverage cell; dayOfData supplies two cells.
    EXPECT_EQ(window.coverageView()->chart()->series().size(), 2);
    EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("600 minutes recorded in the last 24 hours; 2 coverage cells."));

    // Only the coverage view is grabbed, so pixel positions must be in that view's coordinates.
    const QImage image = window.coverageView()->grab().toImage();
    saveScreenshot(window.grab().toImage(), "statistics");
    // The plot's radius is 100 km (the round figure above 75): the outline
    // passes 0.75 of the radius out at 92.5 degrees, clockwise from north.
    auto* chart = static_cast<QPolarChart*>(window.coverageView()->chart());
    const QRectF plot = chart->plotArea();
    // The plot centre is mapped from chart scene coordinates into view coordinates so it lines up
    // with the grabbed image.
    const QPointF centre = window.coverageView()->mapFromScene(chart->mapToScene(plot.center()));
    // Takes half the plot width as the polar radius.
    const double radius = plot.width() / 2;
    // Converts a bearing clockwise from north and a fraction of the radius into a pixel. x adds
    // sin and y subtracts cos because screen y grows downward. For example, bearing 90 at 0.5
    // lands half a radius right of the centre at the same height.
    const auto along = [&](double bearing, double fraction) {
        const double a = bearing * kPi / 180;
        return QPoint(int(std::lround(centre.x() + fraction * radius * std::sin(a))),
                      int(std::lround(centre.y() - fraction * radius * std::cos(a))));
    };
    // Band 3 is the colour of the cell above 30000 ft and band 0 the colour of the lowest band,
    // matching the third field of the two coverage cells.
    const QColor high = coverageBandColour(3), low = coverageBandColour(0);
    // (A sector not heard lies at the centre, so the sector is a wedge: its
    // sides run out to the arc.)
    for (double bearing : {91.0, 92.5, 94.0})
        EXPECT_TRUE(nearColour(image, along(bearing, 0.75), high, 2)) << bearing;
    // Past the 75 km outline (0.85 and 0.95 of the 100 km radius) the high colour must be absent.
    EXPECT_FALSE(nearColour(image, along(92.5, 0.85), high, 2));
    EXPECT_FALSE(nearColour(image, along(92.5, 0.95), high, 2));
    // Bearing 110 lies outside sector 18's wedge, so nothing there may be painted in the high
    // colour.
    EXPECT_FALSE(nearColour(image, along(110, 0.75), high, 2));
    // The low band: 20 km to the north.
    EXPECT_TRUE(nearColour(image, along(2.5, 0.2), low, 1));
    EXPECT_FALSE(nearColour(image, along(2.5, 0.3), low, 1));
}

TEST(StatisticsWindow, ReadsTheStoreOffTheWindowThread)
{
    TempDirectory dir;
    const QString path = QString::fromStdString((dir.path() / "h.db").string());
    {
        HistoryStatus status;
        // The store lives in an inner block so it is released before the window opens the same
        // file.
        auto store = openSqliteHistory(path.toStdString(), &status);
        ASSERT_TRUE(store) << status.message;
        HistoryBatch batch;
        const uint64_t now = uint64_t(QDateTime::currentMSecsSinceEpoch());
        for (int i = 1; i <= 30; ++i) {
            MinuteStatsRow m;
            // Rounds down to a whole minute. With i from 1 to 30, every row falls within the last
            // half hour and so inside the 24-hour window.
            m.minuteMs = (now - uint64_t(i) * 60000) / 60000 * 60000;
            m.messages = 120;
            // Sectors 1 to 30 are all distinct, which is why the status reports 30 coverage cells.
            m.coverage = {{i % 72, 1, 1000.0 * i, 51, 0}};
            batch.minutes.push_back(m);
        }
        ASSERT_TRUE(store->write(batch).ok());
    }
    CStatisticsWindow window(path);
    QSignalSpy loaded(&window, &CStatisticsWindow::loaded);
    // Loading happens off the window thread; wait spins the event loop until loaded is emitted or
    // 5 s pass.
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(qobject_cast<QLineSeries*>(window.rateView()->chart()->series().value(0))->count(), 30);
    EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("30 minutes recorded in the last 24 hours; 30 coverage cells."));

    // A path with no file still emits loaded, and the status label then carries the error text.
    CStatisticsWindow missing(QString::fromStdString((dir.path() / "none.db").string()));
    QSignalSpy missed(&missing, &CStatisticsWindow::loaded);
    ASSERT_TRUE(missed.wait(5000));
    EXPECT_TRUE(missing.statusLabel()->text().contains(QStringLiteral("no such file"))) << missing.statusLabel()->text().toStdString();
}

TEST(HistoryDialog, StoresTheFileAndTheDays)
{
    TempDirectory dir;
    CHistoryDialog dialog;
    // Checks the defaults: history on, 30 days kept.
    EXPECT_TRUE(dialog.enabledBox()->isChecked()); // on by default
    EXPECT_EQ(dialog.daysBox()->value(), 30);
    const QString file = QString::fromStdString((dir.path() / "mine.db").string());
    dialog.fileEdit()->setText(file);
    dialog.daysBox()->setValue(7);
    // Accepting stores the file and the days in Settings.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Settings::history().file, file);
    EXPECT_EQ(Settings::history().daysKept, 7u);

    CHistoryDialog again;
    // An empty file with history enabled is refused: the problem label shows and the dialog is not
    // accepted.
    again.fileEdit()->setText(QString());
    again.accept();
    EXPECT_TRUE(again.problemLabel()->isVisibleTo(&again));
    EXPECT_NE(again.result(), QDialog::Accepted);
    // Once history is disabled, accepting succeeds even with an empty file, and the stored file
    // keeps its earlier value.
    again.enabledBox()->setChecked(false);
    again.accept();
    EXPECT_FALSE(Settings::history().enabled);
    EXPECT_EQ(Settings::history().file, file);
    // Restores the defaults seen at the start so later tests read the same settings.
    Settings::writeDword(QStringLiteral("HistoryOn"), 1);
    Settings::writeString(QStringLiteral("HistoryFile"), QString());
    Settings::writeDword(QStringLiteral("HistoryDays"), 30);
}

} // namespace
