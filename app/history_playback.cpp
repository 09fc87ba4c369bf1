/*
 * Replays stored history. The constructor sorts each address's positions into a track by time and
 * keeps the first callsign of each flight. A QTimer moves the time on by the elapsed wall time
 * times the speed and emits moved. aircraftNow and trailsNow rebuild the aircraft and their trails
 * at that time through placeAt's interpolation. CPlaybackControls drives playback with a button, a
 * speed list and a slider counting seconds, and follows moved to show the time.
 */
#include "app/history_playback.h"

#include "tracking/receiver_location.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cstring>

namespace {
// An aircraft not heard for a minute has left the table.
constexpr uint64_t kShownForMs = 60000;
constexpr int kTickMs = 200;
} // namespace

HistoryPlayback::HistoryPlayback(std::vector<PositionRow> positions, std::vector<FlightRow> flights, uint64_t fromMs,
                                 uint64_t toMs, QObject* parent)
    : QObject(parent), from_(fromMs), to_(std::max(fromMs, toMs)), time_(fromMs)
{
    positionCount_ = positions.size();
    for (PositionRow& p : positions)
        tracks_[p.address].push_back(p);
    for (auto& [address, track] : tracks_)
        std::sort(track.begin(), track.end(), [](const PositionRow& a, const PositionRow& b) { return a.timeMs < b.timeMs; });
    for (const FlightRow& f : flights) {
        // The callsigns are separated by spaces and only the first is kept. A later flight of the
        // same address overwrites an earlier one's.
        const std::string first = f.callsigns.substr(0, f.callsigns.find(' '));
        if (!first.empty())
            callsigns_[f.address] = first;
    }
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &HistoryPlayback::tick);
}

void HistoryPlayback::setTime(uint64_t ms)
{
    // The time is clamped into the range, and moved is emitted even when it has not changed.
    time_ = std::clamp(ms, from_, to_);
    emit moved(time_);
}

// The limits 1 to 60 match the choices of the speed list.
void HistoryPlayback::setSpeed(int times) { speed_ = std::clamp(times, 1, 60); }

void HistoryPlayback::play()
{
    // Playing at the end starts again from the beginning.
    if (time_ >= to_)
        time_ = from_;
    // The clock is restarted so that the first tick counts from play, not from the last pause.
    elapsed_.start();
    timer_.start();
}

void HistoryPlayback::pause() { timer_.stop(); }

void HistoryPlayback::tick()
{
    const qint64 ms = elapsed_.restart();
    // For example, a 200 ms tick at 10x moves the time on by 2000 ms.
    const uint64_t next = time_ + uint64_t(ms) * uint64_t(speed_);
    // Reaching or passing the end stops the timer and lands exactly on to_.
    if (next >= to_) {
        timer_.stop();
        setTime(to_);
        return;
    }
    setTime(next);
}

bool HistoryPlayback::placeAt(const std::vector<PositionRow>& track, uint64_t t, PositionRow* out, double* heading) const
{
    // The first kept point after t.
    const auto after = std::upper_bound(track.begin(), track.end(), t,
                                        [](uint64_t v, const PositionRow& p) { return v < p.timeMs; });
    // Before its first point, the aircraft is not shown.
    if (after == track.begin())
        return false;
    const PositionRow& a = *(after - 1);
    if (after == track.end()) {
        // After its last point it stays there for a minute, headed along its last two points.
        if (t - a.timeMs > kShownForMs)
            return false;
        *out = a;
        *heading = track.size() >= 2 ? initialBearingDeg(track[track.size() - 2].lat, track[track.size() - 2].lon, a.lat, a.lon) : 0;
        return true;
    }
    const PositionRow& b = *after;
    // Kept points lie at most a minute apart while the aircraft is heard:
    // between two, it flew the line that joins them. A longer gap is a
    // silence, during which it stays where it was last heard for a minute.
    if (b.timeMs - a.timeMs > kShownForMs + 30000) {
        if (t - a.timeMs > kShownForMs)
            return false;
        *out = a;
        *heading = after - 1 == track.begin() ? 0 : initialBearingDeg((after - 2)->lat, (after - 2)->lon, a.lat, a.lon);
        return true;
    }
    // f is the fraction of the way from a to b: a at 0, b at 30000 and t 15000 give 0.5. Equal
    // times give 0.
    const double f = b.timeMs > a.timeMs ? double(t - a.timeMs) / double(b.timeMs - a.timeMs) : 0;
    *out = a;
    out->timeMs = t;
    out->lat = a.lat + (b.lat - a.lat) * f;
    out->lon = a.lon + (b.lon - a.lon) * f;
    // Otherwise the altitude copied from a stays as it was.
    if (a.hasAltitude && b.hasAltitude)
        out->altitudeFt = int32_t(a.altitudeFt + (b.altitudeFt - a.altitudeFt) * f);
    *heading = initialBearingDeg(a.lat, a.lon, b.lat, b.lon);
    return true;
}

std::vector<Aircraft> HistoryPlayback::aircraftNow() const
{
    std::vector<Aircraft> out;
    for (const auto& [address, track] : tracks_) {
        PositionRow p;
        double heading = 0;
        if (!placeAt(track, time_, &p, &heading))
            continue;
        Aircraft a{};
        a.address = address;
        // Every field is stamped with the playback time, so it looks freshly heard.
        a.seen = time_;
        const auto mark = [this](auto& tracked) {
            tracked.valid.origin = FieldOrigin::Adsb;
            tracked.valid.updatedAt = time_;
            tracked.valid.staleAt = time_ + kValidityStaleMs;
            tracked.valid.expiresAt = time_ + kValidityExpireMs;
        };
        mark(a.position);
        a.position.value = {p.lat, p.lon, 0};
        if (p.hasAltitude) {
            mark(a.altitude);
            a.altitude.value = p.altitudeFt;
        }
        mark(a.heading);
        // The heading is rounded to the nearest degree, so 359.6 becomes 360 and then 0.
        a.heading.value = int32_t(heading + 0.5) % 360;
        if (const auto it = callsigns_.find(address); it != callsigns_.end()) {
            mark(a.callsign);
            // At most size-1 bytes are copied into a zeroed array, so a long callsign is cut short
            // and stays terminated.
            std::strncpy(a.callsign.value.data(), it->second.c_str(), a.callsign.value.size() - 1);
        }
        out.push_back(a);
    }
    // Newest first, as the table keeps them.
    std::sort(out.begin(), out.end(), [](const Aircraft& a, const Aircraft& b) { return a.address > b.address; });
    return out;
}

std::vector<HistoryPlayback::Trail> HistoryPlayback::trailsNow() const
{
    std::vector<Trail> out;
    for (const auto& [address, track] : tracks_) {
        PositionRow now;
        double heading;
        if (!placeAt(track, time_, &now, &heading))
            continue;
        Trail trail{address, {}};
        // A trail is the recorded points up to now, followed by the interpolated present position.
        for (const PositionRow& p : track) {
            if (p.timeMs > time_)
                break;
            trail.points.push_back(p);
        }
        trail.points.push_back(now);
        out.push_back(std::move(trail));
    }
    return out;
}

CPlaybackControls::CPlaybackControls(HistoryPlayback& playback, QWidget* parent)
    : QWidget(parent, Qt::Tool), playback_(playback)
{
    setWindowTitle(QStringLiteral("Play back history"));
    setObjectName(QStringLiteral("playback"));
    auto* row = new QHBoxLayout(this);
    play_ = new QPushButton(QStringLiteral("Play"), this);
    play_->setObjectName(QStringLiteral("play"));
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("speed"));
    for (int s : {1, 2, 5, 10, 20, 30, 60})
        speed_->addItem(QStringLiteral("%1x").arg(s), s);
    speed_->setCurrentIndex(speed_->findData(playback.speed()));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("time"));
    // The slider counts seconds of the range.
    slider_->setRange(0, int((playback.toMs() - playback.fromMs()) / 1000));
    slider_->setMinimumWidth(360);
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("timeText"));
    row->addWidget(play_);
    row->addWidget(speed_);
    row->addWidget(slider_, 1);
    row->addWidget(time_);
    connect(play_, &QPushButton::clicked, this, [this] {
        if (playback_.playing())
            playback_.pause();
        else
            playback_.play();
        // The text follows the state after the toggle.
        play_->setText(playback_.playing() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    });
    connect(speed_, &QComboBox::currentIndexChanged, this,
            [this](int index) { playback_.setSpeed(speed_->itemData(index).toInt()); });
    connect(slider_, &QSlider::sliderMoved, this,
            [this](int seconds) { playback_.setTime(playback_.fromMs() + uint64_t(seconds) * 1000); });
    connect(&playback_, &HistoryPlayback::moved, this, &CPlaybackControls::showTime);
    showTime(playback.timeMs());
}

void CPlaybackControls::showTime(uint64_t timeMs)
{
    // The slider is not moved under the user's hand while it is being dragged.
    if (!slider_->isSliderDown())
        slider_->setValue(int((timeMs - playback_.fromMs()) / 1000));
    time_->setText(QDateTime::fromMSecsSinceEpoch(qint64(timeMs)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // When playback has stopped itself at the end, the button goes back to Play.
    if (!playback_.playing())
        play_->setText(QStringLiteral("Play"));
}

void CPlaybackControls::closeEvent(QCloseEvent* event)
{
    // Closing pauses playback, so the timer does not run on while the controls are hidden.
    playback_.pause();
    emit closed();
    QWidget::closeEvent(event);
}
