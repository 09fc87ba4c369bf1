// The view's history: the recorder its receiver tells, Options -> History...,
// the Statistics window, the playback and the coverage outline on the map.
#include "app/history_playback.h"
#include "app/view.h"

#include "dialogs/history_dialogs.h"
#include "dialogs/statistics_window.h"
#include "history/recorder.h"
#include "history/history_store.h"
#include "ui/settings.h"

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <thread>

void CVoskView::startHistory(std::vector<MessageListener*>& listeners)
{
    // Returns early when history is off or a recorder already exists, so a repeated call never
    // adds a second listener.
    const Settings::HistorySettings settings = Settings::history();
    if (!settings.enabled || history_)
        return;
    HistoryOptions options;
    options.location = Settings::receiverLocation();
    options.keepDays = int(settings.daysKept);
    // Told on the writer's thread; shown once on the window's.
    QPointer<CVoskView> self(this);
    // The QPointer turns the queued box into a no-op if the view was destroyed before the event
    // loop ran it.
    options.report = [self](const std::string& line) {
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(
            qApp,
            [self, text] {
                if (self)
                    self->viewMessageBox(text, QStringLiteral("History"), QMessageBox::Warning);
            },
            Qt::QueuedConnection);
    };
    // A ClickHouse store's writer tells of the server the same way.
    HistoryStatus status;
    std::unique_ptr<HistoryBackend> store = openHistoryStore(settings.file.toStdString(), &status, false, options.report);
    // Without a store, no recorder is made and the listeners are left as they were.
    if (!store) {
        viewMessageBox(QString::fromStdString(status.message) + QStringLiteral("\nReceiving goes on without a history."),
                       QStringLiteral("History"), QMessageBox::Warning);
        return;
    }
    history_ = std::make_unique<HistoryRecorder>(std::move(store), options);
    // The view keeps ownership of the recorder; the listener list holds only the raw pointer.
    listeners.push_back(history_.get());
}

void CVoskView::runHistoryDialog()
{
    CHistoryDialog dialog(this);
    runDialog(dialog);
}

CStatisticsWindow* CVoskView::statisticsWindow() const { return statistics_.data(); }
CPlaybackControls* CVoskView::playbackControls() const { return playbackControls_.data(); }

void CVoskView::showStatistics()
{
    // The window deletes itself on close; while one exists, it is reloaded and raised rather than
    // built again.
    if (!statistics_) {
        statistics_ = new CStatisticsWindow(Settings::history().file, this);
        statistics_->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        statistics_->reload();
    }
    statistics_->show();
    statistics_->raise();
}

void CVoskView::playbackCommand()
{
    CPlaybackDialog dialog(this);
    if (runDialog(dialog) == QDialog::Accepted)
        startPlayback(dialog.fromMs(), dialog.toMs());
}

bool CVoskView::startPlayback(uint64_t fromMs, uint64_t toMs)
{
    // Ending a running playback first keeps at most one playback and one control bar.
    stopPlayback();
    const std::string path = Settings::history().file.toStdString();
    std::vector<PositionRow> positions;
    std::vector<FlightRow> flights;
    HistoryStatus status;
    bool done = false;
    // Read off the window thread, which keeps handling events meanwhile.
    std::thread reader([&] {
        std::unique_ptr<HistoryBackend> store = openHistoryStore(path, &status, true);
        if (store) {
            positions = store->positions(fromMs, toMs, &status);
            FlightQuery q;
            q.sinceMs = fromMs;
            q.untilMs = toMs;
            // Flights are read only after the positions came back without error, so status keeps
            // the first failure.
            if (status.ok())
                flights = store->flights(q, &status);
        }
        // done is set by a queued call, so it is written and read only on the window thread. The
        // locals captured by reference stay alive because this function waits for that call.
        QMetaObject::invokeMethod(qApp, [&done] { done = true; }, Qt::QueuedConnection);
    });
    // WaitForMoreEvents sleeps until an event arrives instead of spinning, and the queued call
    // itself wakes it.
    while (!done)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    reader.join();
    if (!status.ok()) {
        viewMessageBox(QString::fromStdString(status.message), QStringLiteral("Play back history"), QMessageBox::Warning);
        return false;
    }
    if (positions.empty()) {
        viewMessageBox(QStringLiteral("No positions were stored from %1 to %2.")
                           .arg(QDateTime::fromMSecsSinceEpoch(qint64(fromMs)).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                QDateTime::fromMSecsSinceEpoch(qint64(toMs)).toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                       QStringLiteral("Play back history"));
        return false;
    }
    // Start where the first aircraft appears rather than at an empty sky.
    const uint64_t first = positions.front().timeMs;
    // The rows are moved into the playback, which is why first was read from positions beforehand.
    playback_ = std::make_unique<HistoryPlayback>(std::move(positions), std::move(flights), fromMs, toMs);
    playback_->setTime(first);
    // Each move of the playback time repaints the view.
    connect(playback_.get(), &HistoryPlayback::moved, this, [this] { requestRepaint(); });
    playbackControls_ = new CPlaybackControls(*playback_, this);
    playbackControls_->setAttribute(Qt::WA_DeleteOnClose);
    connect(playbackControls_, &CPlaybackControls::closed, this, [this] {
        // Ends after the close has been handled: the bar refers to the playback.
        QMetaObject::invokeMethod(this, [this] { stopPlayback(); }, Qt::QueuedConnection);
    });
    playbackControls_->show();
    enterMapView();
    requestRepaint();
    return true;
}

void CVoskView::stopPlayback()
{
    if (playbackControls_) {
        // Disconnecting first stops the close below from emitting closed and queuing another
        // stopPlayback.
        playbackControls_->disconnect(this);
        playbackControls_->close();
        // The bar is deleted now rather than left to WA_DeleteOnClose, so it is gone before the
        // playback it refers to is reset.
        delete playbackControls_.data();
    }
    playback_.reset();
    requestRepaint();
}

// Callers must have a running playback, because playback_ is used without a null check.
std::vector<Aircraft> CVoskView::playbackAircraft() const { return playback_->aircraftNow(); }

void CVoskView::toggleCoverageOutline()
{
    // Flips the stored flag: an absent or zero value turns the outline on and writes 1, and any
    // other value turns it off and writes 0.
    const bool on = Settings::readDword(QStringLiteral("CoverageOutline")).value_or(0) == 0;
    Settings::createKey();
    Settings::writeDword(QStringLiteral("CoverageOutline"), on ? 1 : 0);
    if (on) {
        reloadCoverageOutline();
    } else {
        coverageTimer_.stop();
        coverageOutline_.clear();
        requestRepaint();
    }
    commandStateChanged();
}

void CVoskView::setCoverageOutline(const std::vector<CoverageCell>& cells)
{
    coverageOutline_ = cells;
    requestRepaint();
}

void CVoskView::reloadCoverageOutline()
{
    // Starts the 60 s timer once; a running timer is left alone, so repeated reloads do not
    // restart its interval.
    if (!coverageTimer_.isActive())
        coverageTimer_.start(60000);
    // Only one load runs at a time; the flag is cleared when its result arrives back on the window
    // thread.
    if (coverageLoading_)
        return;
    coverageLoading_ = true;
    const std::string path = Settings::history().file.toStdString();
    const uint64_t now = uint64_t(QDateTime::currentMSecsSinceEpoch());
    QPointer<CVoskView> self(this);
    // Any previous worker has already posted its result. A joinable std::thread must be joined
    // before it is assigned, or std::terminate is called.
    if (coverageLoader_.joinable())
        coverageLoader_.join();
    coverageLoader_ = std::thread([self, path, now] {
        std::vector<CoverageCell> cells;
        HistoryStatus status;
        if (std::unique_ptr<HistoryBackend> store = openHistoryStore(path, &status, true))
            cells = store->coverage(now - std::min<uint64_t>(now, 86400000), now, &status);
        QMetaObject::invokeMethod(
            qApp,
            [self, cells = std::move(cells)] {
                if (!self)
                    return;
                self->coverageLoading_ = false;
                // A load that finishes after the outline was switched off is dropped, which leaves
                // the map clear.
                if (Settings::readDword(QStringLiteral("CoverageOutline")).value_or(0) != 0)
                    self->setCoverageOutline(cells);
            },
            Qt::QueuedConnection);
    });
}

namespace {
// The point `rangeM` from (lat, lon) along `bearingDeg` on a sphere.
void destination(double lat, double lon, double bearingDeg, double rangeM, double* outLat, double* outLon)
{
    constexpr double kPi = 3.14159265358979323846, kR = 6371000.0;
    const double d = rangeM / kR, b = bearingDeg * kPi / 180, p1 = lat * kPi / 180, l1 = lon * kPi / 180;
    // Great-circle destination on a 6371 km sphere. Example: from (0, 0), bearing 90 and 111195 m
    // give d of about 0.01745 rad, p2 = asin(0) = 0 and l2 = atan2(sin d, cos d) = d, so the point
    // is (0, about 1 degree).
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
    const double l2 = l1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    *outLat = p2 * 180 / kPi;
    *outLon = l2 * 180 / kPi;
}

// Lines through the points that are on the map; a point off it breaks the line.
void drawPolyline(QPainter& painter, const MapProjection& projection, const std::vector<std::pair<double, double>>& points)
{
    QPainterPath path;
    bool open = false;
    for (const auto& [lat, lon] : points) {
        const std::optional<QPoint> p = projection.toWindow(lat, lon);
        // A point the projection cannot place ends the subpath, and the next visible point starts
        // a new one with moveTo instead of joining across the gap.
        if (!p) {
            open = false;
            continue;
        }
        if (open)
            path.lineTo(*p);
        else
            path.moveTo(*p);
        open = true;
    }
    painter.drawPath(path);
}
} // namespace

void CVoskView::paintHistoryUnderlay(QPainter& painter, const MapProjection& projection) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const std::optional<ReceiverLocation> at = coverageOutline_.empty() ? std::nullopt : Settings::receiverLocation();
    if (at) {
        // One line per band, closed around the receiver.
        for (int band = 0; band < kHistoryAltitudeBands; ++band) {
            std::vector<std::pair<double, double>> points;
            for (const CoverageCell& c : coverageOutline_) {
                if (c.band != band)
                    continue;
                double lat, lon;
                // Each cell sits at its sector's middle bearing, (sector + 0.5) sector widths
                // clockwise from north, at the cell's range.
                destination(at->lat, at->lon, (c.sector + 0.5) * kHistorySectorDeg, c.rangeM, &lat, &lon);
                points.emplace_back(lat, lon);
            }
            // A band with fewer than two cells draws nothing. Otherwise the first point is
            // repeated to close the ring, which follows the cells' stored order.
            if (points.size() < 2)
                continue;
            points.push_back(points.front());
            QPen pen(coverageBandColour(band));
            pen.setWidth(2);
            painter.setPen(pen);
            drawPolyline(painter, projection, points);
        }
    }
    // Trails are drawn after the outline, in translucent amber, one polyline per trail.
    if (playback_) {
        QPen pen(QColor(255, 200, 0, 200));
        pen.setWidth(2);
        painter.setPen(pen);
        for (const HistoryPlayback::Trail& trail : playback_->trailsNow()) {
            std::vector<std::pair<double, double>> points;
            for (const PositionRow& p : trail.points)
                points.emplace_back(p.lat, p.lon);
            drawPolyline(painter, projection, points);
        }
    }
    painter.restore();
}
