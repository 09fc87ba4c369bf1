/*
 * Draws a statistics window with four charts of the last 24 hours: messages per second, aircraft
 * in view, a signal-level histogram, and a polar plot of coverage by altitude band. loadStatistics
 * reads the history store into a StatisticsData. reload runs it on a worker thread and passes the
 * result back to the GUI thread, where setData rebuilds every chart from scratch. With a store
 * path, a one-minute timer and the Refresh button both call reload; the loading_ flag keeps two
 * loads from overlapping.
 */
#include "dialogs/statistics_window.h"

#include "history/history_store.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPolarChart>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <thread>

StatisticsData loadStatistics(const QString& path, uint64_t nowMs)
{
    StatisticsData data;
    data.toMs = nowMs;
    // The window is the 24 hours (86400000 ms) up to nowMs, clamped at 0: now = 100000000 gives
    // from = 13600000. Any now at or below 86400000 gives from = 0.
    data.fromMs = nowMs > 86400000 ? nowMs - 86400000 : 0;
    HistoryStatus status;
    std::unique_ptr<HistoryBackend> store = openHistoryStore(path.toStdString(), &status, true);
    // On a failed open only the problem is set; minutes and coverage stay empty.
    if (!store) {
        data.problem = QString::fromStdString(status.message);
        return data;
    }
    data.minutes = store->stats(data.fromMs, data.toMs, &status);
    // Coverage is read only if the minute read succeeded, so the problem message is from whichever
    // read failed first. Minutes that were read are kept even when coverage fails.
    if (status.ok())
        data.coverage = store->coverage(data.fromMs, data.toMs, &status);
    if (!status.ok())
        data.problem = QString::fromStdString(status.message);
    return data;
}

QColor coverageBandColour(int band)
{
    static const QColor colours[kHistoryAltitudeBands] = {QColor(0, 160, 0), QColor(0, 120, 220), QColor(230, 140, 0),
                                                          QColor(200, 0, 0)};
    // The band is clamped: below 0 takes the first colour, past the end takes the last, so any int
    // is a valid index.
    return colours[std::clamp(band, 0, kHistoryAltitudeBands - 1)];
}

QString coverageBandName(int band)
{
    static const char* names[kHistoryAltitudeBands] = {"under 10000 ft", "10000-20000 ft", "20000-30000 ft",
                                                       "over 30000 ft"};
    return QString::fromLatin1(names[std::clamp(band, 0, kHistoryAltitudeBands - 1)]);
}

namespace {

QChartView* chartView(QChart* chart, const char* name, QWidget* parent)
{
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* view = new QChartView(chart, parent);
    // The name lets the chart be found by object name.
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(320, 240);
    return view;
}

// The plot's axes: `x` below, counts from 0 to a round figure above `top` on the left.
void attachAxes(QChart* chart, QAbstractSeries* series, QAbstractAxis* x, double top)
{
    auto* y = new QValueAxis;
    // Ten percent headroom above the highest value before rounding. With top starting at 1 in
    // every caller, an empty chart still gets an axis of at least 0 to 1.1.
    y->setRange(0, top * 1.1);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    // Called for the two time charts and the histogram, whose single series needs no legend. The
    // coverage chart sets up its own axes and legend.
    chart->legend()->hide();
}

// Empties a chart for new data.
void clearChart(QChart* chart, const QString& title)
{
    // setData calls this on every reload, so the old series and axes must go first or they would
    // pile up on the chart.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
    chart->setTitle(title);
}

// A line over the day: one point a minute, gaps where nothing was counted.
void setTimeSeries(QChartView* view, const QString& title, const StatisticsData& data,
                   const std::function<double(const MinuteStatsRow&)>& value, const QString& unit)
{
    QChart* chart = view->chart();
    clearChart(chart, title);
    auto* series = new QLineSeries;
    series->setName(unit);
    double top = 1;
    uint64_t previous = 0;
    for (const MinuteStatsRow& m : data.minutes) {
        // A gap of more than two minutes drops to nothing rather than drawing across it.
        if (previous && m.minuteMs > previous + 120000) {
            series->append(double(previous + 60000), 0);
            series->append(double(m.minuteMs - 60000), 0);
        }
        const double v = value(m);
        series->append(double(m.minuteMs), v);
        top = std::max(top, v);
        previous = m.minuteMs;
    }
    chart->addSeries(series);
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("HH:mm"));
    // The axis spans the whole window even where no rows exist, so the charts line up with each
    // other and with the clock.
    x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(data.fromMs)), QDateTime::fromMSecsSinceEpoch(qint64(data.toMs)));
    x->setTickCount(7);
    attachAxes(chart, series, x, top);
}

} // namespace

CStatisticsWindow::CStatisticsWindow(const QString& path, QWidget* parent) : QWidget(parent, Qt::Window), path_(path)
{
    setWindowTitle(QStringLiteral("Statistics"));
    setObjectName(QStringLiteral("statistics"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    rate_ = chartView(new QChart, "rate", this);
    aircraft_ = chartView(new QChart, "aircraft", this);
    signal_ = chartView(new QChart, "signal", this);
    coverage_ = chartView(new QPolarChart, "coverage", this);
    grid->addWidget(rate_, 0, 0);
    grid->addWidget(aircraft_, 0, 1);
    grid->addWidget(signal_, 1, 0);
    grid->addWidget(coverage_, 1, 1);
    layout->addLayout(grid, 1);
    auto* row = new QHBoxLayout;
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    connect(refresh, &QPushButton::clicked, this, &CStatisticsWindow::reload);
    row->addWidget(status_, 1);
    row->addWidget(refresh);
    layout->addLayout(row);
    resize(1000, 760);
    // Empty data draws blank charts and the "Nothing recorded" status before the first load
    // completes. With an empty path no timer is started and the window stays blank.
    setData({});
    if (!path_.isEmpty()) {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &CStatisticsWindow::reload);
        timer->start(60000);
        reload();
    }
}

CStatisticsWindow::~CStatisticsWindow()
{
    // The worker captures only copies and a QPointer, but it must still be joined before the
    // std::thread is destroyed.
    if (loader_.joinable())
        loader_.join();
}

void CStatisticsWindow::reload()
{
    // A load already under way, or no store path, makes this a no-op. loading_ is cleared only in
    // the queued callback, on the GUI thread.
    if (loading_ || path_.isEmpty())
        return;
    loading_ = true;
    status_->setText(QStringLiteral("Reading %1...").arg(path_));
    QPointer<CStatisticsWindow> self(this);
    // The path and time are copied, so the worker never reads the window's members.
    const QString path = path_;
    const uint64_t now = uint64_t(QDateTime::currentMSecsSinceEpoch());
    // The store is read on a thread of its own; the window keeps painting.
    if (loader_.joinable())
        loader_.join();
    loader_ = std::thread([self, path, now] {
        StatisticsData data = loadStatistics(path, now);
        // Queued to qApp, so the lambda runs on the GUI thread. The QPointer check drops the
        // result if the window was deleted meanwhile.
        QMetaObject::invokeMethod(
            qApp,
            [self, data = std::move(data)] {
                if (!self)
                    return;
                self->loading_ = false;
                self->setData(data);
                emit self->loaded();
            },
            Qt::QueuedConnection);
    });
}

void CStatisticsWindow::setData(const StatisticsData& data)
{
    setTimeSeries(rate_, QStringLiteral("Messages per second"), data,
                  [](const MinuteStatsRow& m) { return double(m.messages) / 60.0; }, QStringLiteral("msg/s"));
    setTimeSeries(aircraft_, QStringLiteral("Aircraft in view"), data,
                  [](const MinuteStatsRow& m) { return double(m.aircraft); }, QStringLiteral("aircraft"));

    // Signal levels over the whole range.
    {
        QChart* chart = signal_->chart();
        clearChart(chart, QStringLiteral("Signal level (dBFS)"));
        std::array<uint64_t, kHistorySignalBuckets> totals{};
        for (const MinuteStatsRow& m : data.minutes)
            for (int i = 0; i < kHistorySignalBuckets; ++i)
                totals[size_t(i)] += m.signalLevels[size_t(i)];
        auto* set = new QBarSet(QStringLiteral("messages"));
        QStringList categories;
        double top = 1;
        // Weakest on the left, as a receiver's histogram is read.
        for (int i = kHistorySignalBuckets - 1; i >= 0; --i) {
            *set << double(totals[size_t(i)]);
            top = std::max(top, double(totals[size_t(i)]));
            // Bucket i is labelled with -B*(i+1), where B is kHistorySignalBucketDb, and the last
            // bucket with "<" and -B*i. With three buckets of 10 dB, the labels read "<-20",
            // "-20", "-10" from left to right.
            categories << (i == kHistorySignalBuckets - 1 ? QStringLiteral("<%1").arg(-kHistorySignalBucketDb * i)
                                                          : QString::number(-kHistorySignalBucketDb * (i + 1)));
        }
        set->setColor(QColor(60, 110, 200));
        auto* series = new QBarSeries;
        series->append(set);
        series->setBarWidth(0.9);
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(categories);
        x->setLabelsAngle(-90);
        attachAxes(chart, series, x, top);
    }

    // Coverage: a closed line per band through the farthest range of each sector heard.
    {
        auto* chart = static_cast<QPolarChart*>(coverage_->chart());
        clearChart(chart, QStringLiteral("Coverage (km)"));
        std::map<int, std::map<int, double>> bands; // band -> sector -> km
        double farthest = 0;
        for (const CoverageCell& c : data.coverage) {
            // A band/sector pair seen twice keeps the last range read.
            bands[c.band][c.sector] = c.rangeM / 1000;
            farthest = std::max(farthest, c.rangeM / 1000);
        }
        auto* angular = new QValueAxis;
        angular->setRange(0, 360);
        angular->setTickCount(9);
        angular->setLabelFormat(QStringLiteral("%.0f"));
        auto* radial = new QValueAxis;
        // A round figure above the farthest range.
        double top = 50;
        // Steps of 50 up to 200, then steps of 100. For a farthest range of 330 km, top runs 50,
        // 100, 150, 200, 300, 400 and ends at 400; no coverage leaves it at 50.
        while (top < farthest)
            top += top < 200 ? 50 : 100;
        radial->setRange(0, top);
        radial->setTickCount(5);
        radial->setLabelFormat(QStringLiteral("%.0f"));
        chart->addAxis(angular, QPolarChart::PolarOrientationAngular);
        chart->addAxis(radial, QPolarChart::PolarOrientationRadial);
        for (const auto& [band, sectors] : bands) {
            auto* series = new QLineSeries;
            series->setName(coverageBandName(band));
            QPen pen(coverageBandColour(band));
            pen.setWidth(2);
            series->setPen(pen);
            // A degree at a time round the whole circle: each heard sector an
            // arc at its farthest range, a sector not heard at the centre.
            for (int deg = 0; deg <= 360; ++deg) {
                const int sector = (deg == 360 ? 0 : deg) / kHistorySectorDeg;
                const auto it = sectors.find(sector);
                series->append(deg, it == sectors.end() ? 0.0 : it->second);
            }
            chart->addSeries(series);
            series->attachAxis(angular);
            series->attachAxis(radial);
        }
        // The legend shows only when some band has coverage.
        chart->legend()->setVisible(!bands.empty());
    }

    // A problem takes precedence over the counts, even if some minutes were read.
    if (!data.problem.isEmpty())
        status_->setText(data.problem);
    else if (data.minutes.empty())
        status_->setText(QStringLiteral("Nothing recorded in the last 24 hours."));
    else
        status_->setText(QStringLiteral("%1 minutes recorded in the last 24 hours; %2 coverage cells.")
                             .arg(data.minutes.size())
                             .arg(data.coverage.size()));
}
