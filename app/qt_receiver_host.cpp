#include "app/qt_receiver_host.h"

#include "ui/display_state.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

QtReceiverHost::QtReceiverHost(DisplayState& state, QObject* parent) : QObject(parent), state_(state) {}

QtReceiverHost::~QtReceiverHost() { releaseWaitingBoxes(); }

void QtReceiverHost::setStatusLine(int index, const std::string& text)
{
    state_.setRadioStatusLine(index, QString::fromStdString(text));
}

void QtReceiverHost::setViewMode(int mode)
{
    state_.ViewMode.store(mode);
    emit viewModeChanged();
}

void QtReceiverHost::receiverEnded(ReceiverEnd end)
{
    if (end != ReceiverEnd::StartFailed)
        return;
    // At once, from the receiver thread: the window thread may be waiting for
    // it, and no static destructor may run under the other threads.
    std::fflush(nullptr);
    _exit(1);
}

void QtReceiverHost::setBoxParent(QWidget* parent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    boxParent_ = parent;
}

void QtReceiverHost::setBoxShowerForTests(BoxShower shower)
{
    std::lock_guard<std::mutex> lock(mutex_);
    shower_ = std::move(shower);
}

void QtReceiverHost::showModalBox(QWidget* parent, const QString& text, const QString& caption, MessageIcon icon)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    if (icon == MessageIcon::Information)
        boxIcon = QMessageBox::Information;
    else if (icon == MessageIcon::Error)
        boxIcon = QMessageBox::Critical;
    QMessageBox box(boxIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void QtReceiverHost::showOnWindowThread(const QString& text, const QString& caption, MessageIcon icon)
{
    BoxShower shower;
    QWidget* parent;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shower = shower_;
        parent = boxParent_;
    }
    if (shower)
        shower(text, caption, icon);
    else
        showModalBox(parent, text, caption, icon);
}

void QtReceiverHost::messageBox(const std::string& text, const std::string& caption, MessageIcon icon)
{
    const QString qtext = QString::fromStdString(text);
    const QString qcaption = QString::fromStdString(caption);

    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        showOnWindowThread(qtext, qcaption, icon);
        return;
    }

    // A plain blocking queued call would hang for good if the window thread
    // were at that moment waiting for this receiver thread to end (closing
    // the program while a box is due). So the call is queued and this thread
    // waits for the box to close, or for the window thread to release it.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (releasing_) {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            return;
        }
    }

    auto pending = std::make_shared<Pending>();
    QPointer<QtReceiverHost> self(this);
    QMetaObject::invokeMethod(
        app,
        [self, pending, qtext, qcaption, icon]() {
            bool skip = !self;
            if (self) {
                std::lock_guard<std::mutex> lock(self->mutex_);
                skip = self->releasing_;
            }
            if (!skip)
                self->showOnWindowThread(qtext, qcaption, icon);
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->done = true;
            pending->closed.notify_all();
        },
        Qt::QueuedConnection);

    // Wait for the box to close; look at the release flag now and then.
    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->done) {
        pending->closed.wait_for(lock, std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> hostLock(mutex_);
        if (releasing_ && !pending->done) {
            std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            return;
        }
    }
}

void QtReceiverHost::releaseWaitingBoxes()
{
    std::lock_guard<std::mutex> lock(mutex_);
    releasing_ = true;
}
