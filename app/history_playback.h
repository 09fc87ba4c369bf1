#pragma once
#include "history/history_backend.h"
#include "tracking/aircraft.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

// Stored positions played back as the aircraft table would have shown them:
// at a moment of the range, every aircraft seen within the last minute
// before it, at its position interpolated between the kept points around
// it, heading along its track, with its callsign and altitude, and the
// trail it flew since it was first heard in the range.
class HistoryPlayback : public QObject {
    Q_OBJECT
public:
    HistoryPlayback(std::vector<PositionRow> positions, std::vector<FlightRow> flights, uint64_t fromMs,
                    uint64_t toMs, QObject* parent = nullptr);

    uint64_t fromMs() const { return from_; }
    uint64_t toMs() const { return to_; }
    uint64_t timeMs() const { return time_; }
    int speed() const { return speed_; }
    bool playing() const { return timer_.isActive(); }
    size_t positionCount() const { return positionCount_; }

    void setTime(uint64_t ms);
    // 1 to 60 times as fast as it happened.
    void setSpeed(int times);
    void play();
    void pause();

    // The aircraft at the current moment, newest first.
    std::vector<Aircraft> aircraftNow() const;
    // Each aircraft's trail up to now (oldest first; its current place last).
    struct Trail {
        uint32_t address;
        std::vector<PositionRow> points;
    };
    std::vector<Trail> trailsNow() const;

signals:
    void moved(uint64_t timeMs);

private:
    void tick();
    // Where the aircraft was at `t` (false: not seen within the minute before).
    bool placeAt(const std::vector<PositionRow>& track, uint64_t t, PositionRow* out, double* heading) const;

    std::map<uint32_t, std::vector<PositionRow>> tracks_;
    std::map<uint32_t, std::string> callsigns_;
    uint64_t from_, to_, time_;
    int speed_ = 10;
    size_t positionCount_ = 0;
    QTimer timer_;
    QElapsedTimer elapsed_;
};

// The floating bar that drives a playback: play/pause, the speed, a time
// slider and the time shown; closing it ends the playback.
class CPlaybackControls : public QWidget {
    Q_OBJECT
public:
    explicit CPlaybackControls(HistoryPlayback& playback, QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    QComboBox* speedBox() const { return speed_; }
    QPushButton* playButton() const { return play_; }
    QLabel* timeLabel() const { return time_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showTime(uint64_t timeMs);

    HistoryPlayback& playback_;
    QSlider* slider_;
    QComboBox* speed_;
    QPushButton* play_;
    QLabel* time_;
};
