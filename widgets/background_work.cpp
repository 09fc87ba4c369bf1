/*
 * Runs work on a thread of its own while the window thread keeps its event loop going, and lets
 * that work hand calls back to the window thread. runOffWindowThread spins a local event loop that
 * every 5 ms runs the calls waiting in one shared mailbox and quits once the worker has finished.
 * A call from a working thread is queued; from any other thread it runs at once.
 */
#include "widgets/background_work.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Calls from the working threads to the window thread. They go through this
// queue under a standard mutex (not through Qt's event queue), so the hand-over
// is plain to see for ThreadSanitizer too.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<std::function<void()>> calls;
};

Mailbox& mailbox()
{
    static Mailbox box;
    return box;
}

// Set only on threads started by runOffWindowThread; it decides between queueing and calling at
// once.
thread_local bool onWorkingThread = false;

// Runs what the working threads have asked for, on the window thread.
void deliverCalls()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mailbox().mutex);
            if (mailbox().calls.empty())
                return;
            call = std::move(mailbox().calls.front());
            mailbox().calls.pop_front();
        }
        // The call runs with the mutex released, since it may queue more calls or lock the mailbox
        // itself.
        call();
    }
}

} // namespace

void runOffWindowThread(const std::function<void()>& work)
{
    bool done = false;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        deliverCalls();
        std::lock_guard<std::mutex> lock(mailbox().mutex);
        if (done)
            loop.quit();
    });
    std::thread worker([&] {
        onWorkingThread = true;
        work();
        std::lock_guard<std::mutex> lock(mailbox().mutex);
        done = true;
    });
    poll.start();
    loop.exec();
    poll.stop();
    worker.join();
    // Calls posted after the last poll's delivery but before the worker ended are run here.
    deliverCalls();
}

void postToWindowThread(std::function<void()> fn)
{
    if (!onWorkingThread) {
        fn();
        return;
    }
    std::lock_guard<std::mutex> lock(mailbox().mutex);
    mailbox().calls.push_back(std::move(fn));
}

void runOnWindowThread(const std::function<void()>& fn)
{
    if (!onWorkingThread) {
        fn();
        return;
    }
    bool finished = false;
    std::unique_lock<std::mutex> lock(mailbox().mutex);
    // The captures by reference stay valid because this thread waits until finished is set.
    mailbox().calls.push_back([&] {
        fn();
        std::lock_guard<std::mutex> answer(mailbox().mutex);
        finished = true;
        mailbox().answered.notify_all();
    });
    // Returns only once the window thread's poll has run fn.
    mailbox().answered.wait(lock, [&] { return finished; });
}

void runWithControlsDisabled(QWidget* dialog, const std::function<void()>& work,
                             std::initializer_list<QWidget*> keepEnabled)
{
    QList<QWidget*> disabled;
    // Only enabled direct children outside keepEnabled are disabled and later enabled again, so
    // children already disabled stay so.
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isEnabled() && std::find(keepEnabled.begin(), keepEnabled.end(), w) == keepEnabled.end()) {
            w->setEnabled(false);
            disabled.append(w);
        }
    }
    runOffWindowThread(work);
    for (QWidget* w : disabled)
        w->setEnabled(true);
}
