/*
 * Guards the device set-up status lines with a mutex so the receiver thread can write them while
 * the window thread reads a copy.
 */
#include "ui/display_state.h"

void DisplayState::setRadioStatusLine(int index, const QString& text)
{
    if (index < 0 || index >= kRadioStatusLineCount)
        return;
    // Truncated before locking, so the lock covers only the store.
    QString line = text.left(kRadioStatusLineChars);
    std::lock_guard<std::mutex> lock(statusMutex_);
    radioStatusLines_[static_cast<size_t>(index)] = std::move(line);
}

std::array<QString, kRadioStatusLineCount> DisplayState::radioStatusLines() const
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    return radioStatusLines_;
}

void DisplayState::clearRadioStatusLines()
{
    std::lock_guard<std::mutex> lock(statusMutex_);
    for (auto& line : radioStatusLines_)
        line.clear();
}
