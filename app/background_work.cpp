/*
 * Runs long work on a thread of its own while a local event loop keeps the window thread handling
 * events. Work that runs there uses a blocking queued call to get things done on the window
 * thread. Dialogs can also have their direct child controls switched off for the length of the
 * work.
 */
#include "app/background_work.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

#include <algorithm>

#include <memory>

void runOffWindowThread(const std::function<void()>& work)
{
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    // The connection is queued, so quit is posted to the loop. If the thread finishes before exec
    // starts, the posted quit still waits in the queue and ends the loop once it runs.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    // finished is emitted while the thread is still ending; waiting makes sure it has ended before
    // the unique_ptr deletes it.
    thread->wait();
}

void runOnWindowThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or when already on its thread, fn is called directly, because a
    // blocking queued call to one's own thread would never return.
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

void runWithControlsDisabled(QWidget* dialog, const std::function<void()>& work,
                             std::initializer_list<QWidget*> keepEnabled)
{
    QList<QWidget*> disabled;
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only enabled direct children are switched off and remembered, so controls that were
        // already disabled stay disabled afterwards.
        if (w->isEnabled() && std::find(keepEnabled.begin(), keepEnabled.end(), w) == keepEnabled.end()) {
            w->setEnabled(false);
            disabled.append(w);
        }
    }
    runOffWindowThread(work);
    for (QWidget* w : disabled)
        w->setEnabled(true);
}
