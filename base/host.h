#pragma once
#include <mutex>
#include <string>

// The receiver core's only way to the window side: the device status lines,
// the view mode and message boxes. The desktop program installs a host that
// shows boxes modally on the window thread (blocking the calling receiver
// thread until closed); without one, everything goes to standard error.

enum class MessageIcon { None, Information, Error };

// View mode values the core sets (the view owns the rest).
constexpr int kViewModeRadioStatus = 10;
constexpr int kRadioStatusLineCount = 16;
constexpr int kRadioStatusLineChars = 159; // longer texts are cut

// How a receiver thread ended: stopped (asked to, or its recording was
// played to the end), unable to start (no stick, out of memory), or unable to
// open its recording. The programs decide what follows.
enum class ReceiverEnd { Stopped, StartFailed, RecordingUnreadable };

class ReceiverHost {
public:
    virtual ~ReceiverHost() = default;
    // text is UTF-8, already cut to kRadioStatusLineChars characters.
    virtual void setStatusLine(int index, const std::string& text) = 0;
    virtual void setViewMode(int mode) = 0;
    // Blocks until the user has closed the box.
    virtual void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
    // Called on the receiver thread as it ends, after its last box.
    virtual void receiverEnded(ReceiverEnd end) {}
};

// Writes status lines and message boxes to standard error; ignores view modes.
class StderrHost : public ReceiverHost {
public:
    void setStatusLine(int index, const std::string& text) override;
    void setViewMode(int mode) override;
    void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;

private:
    // The last status line printed, so a box repeating it (the no-device
    // text is both) is not printed twice.
    std::mutex mutex_;
    std::string lastLine_;
};

// nullptr restores the standard-error host. Returns the previous host. Not owned.
ReceiverHost* setReceiverHost(ReceiverHost* host);
ReceiverHost& receiverHost();

// Convenience wrappers used throughout the core.
void hostStatusLine(int index, const std::string& text); // cuts to 159 characters
void hostViewMode(int mode);
void hostMessageBox(const std::string& text, const std::string& caption,
                    MessageIcon icon = MessageIcon::None);
void hostReceiverEnded(ReceiverEnd end);

// printf-style formatting into a std::string.
std::string formatText(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
