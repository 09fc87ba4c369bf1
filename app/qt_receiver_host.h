#pragma once
#include "base/host.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QWidget;
struct DisplayState;

// The receiver's window side on the desktop: status lines and the view mode
// go into the display state; message boxes are modal boxes on the window
// thread, and a receiver thread that asks for one waits until it is closed.
class QtReceiverHost : public QObject, public ReceiverHost {
    Q_OBJECT
public:
    // Shows one box on the window thread and returns when it is closed.
    using BoxShower = std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;

    // Must be created on the window thread, and destroyed only once no
    // receiver thread can call it any more.
    // Status lines and view modes go into state, which must outlive the host.
    explicit QtReceiverHost(DisplayState& state, QObject* parent = nullptr);
    ~QtReceiverHost() override;

    void setStatusLine(int index, const std::string& text) override;
    void setViewMode(int mode) override;
    void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) override;
    // A receiver that could not start ends the program with exit code 1.
    void receiverEnded(ReceiverEnd end) override;

    // Owner window of the boxes (may be null).
    void setBoxParent(QWidget* parent);

    // Replaces the modal box (tests); null restores it.
    void setBoxShowerForTests(BoxShower shower);

    // Before the window thread waits for the receiver threads to end: boxes
    // still waiting, and any asked for from now on, are passed over (their
    // text goes to standard error), so that neither side waits for the other.
    void releaseWaitingBoxes();

    // The modal box itself.
    static void showModalBox(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon);

signals:
    // After the receiver has set a view mode; sent from the receiver's thread,
    // so the window side connects it queued.
    void viewModeChanged();

private:
    struct Pending {
        std::mutex mutex;
        std::condition_variable closed;
        bool done = false;
    };

    void showOnWindowThread(const QString& text, const QString& caption, MessageIcon icon);

    DisplayState& state_;
    std::mutex mutex_;
    bool releasing_ = false;
    BoxShower shower_;
    QWidget* boxParent_ = nullptr;
};
