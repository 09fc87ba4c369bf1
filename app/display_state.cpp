/*
 * Holds one process-wide DisplayState, made on its first use. The radio status lines are written
 * and read under a mutex, and readers get a copy. The test reset puts the other fields back to
 * their defaults.
 */
#include "app/display_state.h"

DisplayState& displayState()
{
    static DisplayState state;
    return state;
}

void DisplayState::setRadioStatusLine(int index, const QString& text)
{
    // An index out of range is ignored without any sign.
    if (index < 0 || index >= RadioStatusLineCount)
        return;
    // A line holds at most 159 characters and its terminator.
    QString line = text.left(RadioStatusLineLength - 1);
    std::lock_guard<std::mutex> lock(statusMutex_);
    radioStatusLines_[static_cast<size_t>(index)] = std::move(line);
}

std::array<QString, RadioStatusLineCount> DisplayState::radioStatusLines() const
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    // The copy is made under the lock, so callers then read it without holding the lock.
    return radioStatusLines_;
}

void DisplayState::clearRadioStatusLines()
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    for (auto& line : radioStatusLines_)
        line.clear();
}

void DisplayState::resetForTests()
{
    // The fields other than the status lines are written here without the mutex.
    ViewMode.store(ViewModeText);
    AltitudeFilter = 0;
    ZoomOverride = 0;
    LabelPosition = 0;
    TextFontName = QStringLiteral("Trebuchet MS");
    TextFontHeight = 20;
    TextLineHeight = 24;
    ListFirstRow = 0;
    TimerHandle = 0;
    FontDialogFont = QFont();
    FontDialogFontSet = false;
    FontDialogColour = QColor();
    clearRadioStatusLines();
}
