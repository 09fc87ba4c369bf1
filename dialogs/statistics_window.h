#pragma once
#include "history/history_backend.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <thread>
#include <vector>

class QChart;
class QChartView;
class QLabel;
class QPolarChart;

// What the Statistics window shows: the minutes of a range and the
// coverage over it.
struct StatisticsData {
    uint64_t fromMs = 0, toMs = 0;
    std::vector<MinuteStatsRow> minutes;
    std::vector<CoverageCell> coverage;
    QString problem; // why nothing could be read; empty when all is well
};

// The last 24 hours up to `nowMs` from the store at `path` (opened read-only
// on the calling thread: call it off the window thread).
StatisticsData loadStatistics(const QString& path, uint64_t nowMs);

// View -> Statistics: messages per second and aircraft in view over the last
// 24 hours, the signal level histogram, and the coverage as a polar plot
// (the farthest range per bearing sector, a line per altitude band). It
// reads the store on a thread of its own, when it opens and every minute.
class CStatisticsWindow : public QWidget {
    Q_OBJECT
public:
    // `path`: the history store; empty: no reading (tests set the data).
    explicit CStatisticsWindow(const QString& path, QWidget* parent = nullptr);
    ~CStatisticsWindow() override;

    void setData(const StatisticsData& data);
    // Reads the store again (off the window thread).
    void reload();

    QChartView* rateView() const { return rate_; }
    QChartView* aircraftView() const { return aircraft_; }
    QChartView* signalView() const { return signal_; }
    QChartView* coverageView() const { return coverage_; }
    QLabel* statusLabel() const { return status_; }

signals:
    void loaded();

private:
    QString path_;
    QChartView* rate_;
    QChartView* aircraft_;
    QChartView* signal_;
    QChartView* coverage_;
    QLabel* status_;
    bool loading_ = false;
    std::thread loader_; // joined before the next load and by the destructor
};

// The colour of an altitude band's line in the coverage plot and on the map.
QColor coverageBandColour(int band);
QString coverageBandName(int band);
