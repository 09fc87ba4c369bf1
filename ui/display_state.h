#pragma once
#include "base/host.h"

#include <QFont>
#include <QColor>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// What the client area shows. The receiver thread switches to RadioStatus
// while the device is being set up.
enum ViewModeValue : int32_t {
    ViewModeText = 0,
    ViewModeMap = 1,
    ViewModeReplay = 2,
    ViewModeMapInfo = 3,
    ViewModeRadioStatus = kViewModeRadioStatus,
};

// What the view shows and how; the view owns it, its commands and dialogs
// change it, and painters only read it. Everything except ViewMode and the
// status lines belongs to the window thread.
struct DisplayState {
    std::atomic<int32_t> ViewMode{ViewModeText}; // written by the receiver thread too
    int32_t AltitudeFilter = 0; // 0 off, 1 <500 ft, 2 <3000 ft, 3 <6000 ft, 4 >300 ft
    int32_t ZoomOverride = 0;   // 0 automatic, else 9..15
    int32_t LabelPosition = 0;  // 0 right, 1 above, 2 below
    QString TextFontName = QStringLiteral("Trebuchet MS");
    int32_t TextFontHeight = 20; // pixels
    int32_t TextLineHeight = 24; // pixels
    int32_t ListFirstRow = 0;
    unsigned TimerHandle = 0;

    // What the font dialog returned last; offered to it again next time.
    QFont FontDialogFont;
    bool FontDialogFontSet = false;
    QColor FontDialogColour;

    // Device set-up lines; the receiver thread writes them while the window
    // thread may be painting them, so both sides go through the lock.
    void setRadioStatusLine(int index, const QString& text);
    std::array<QString, kRadioStatusLineCount> radioStatusLines() const;
    void clearRadioStatusLines();

private:
    mutable std::mutex statusMutex_;
    std::array<QString, kRadioStatusLineCount> radioStatusLines_;
};
