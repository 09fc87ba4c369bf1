/*
 * Tests how QtReceiverHost carries a receiver thread's requests to the window thread. A message
 * box asked for from another thread blocks that thread until the window thread's event loop has
 * shown and closed it, while a box asked for on the window thread goes straight to the shower,
 * which tests can replace. releaseWaitingBoxes frees a waiting thread and makes later requests
 * return at once. Status lines and the view mode are written into the shared DisplayState from a
 * receiver thread and must read back whole on the window thread.
 */
#include "ui/display_state.h"
#include "app/qt_receiver_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class QtHostTest : public ::testing::Test {
protected:
    DisplayState state;
    // Returns the same DisplayState the host was built on, so reads go through the state the host
    // writes.
    DisplayState& displayState() { return state; }
};

} // namespace

TEST_F(QtHostTest, BoxFromAReceiverThreadBlocksItUntilClosed)
{
    QtReceiverHost host(state);
    std::atomic<bool> returned{false};
    QString seenText, seenTitle;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool blockedWhileShown = false;

    // Closes the real modal box once it is up, after checking that the
    // receiver thread is still waiting for it.
    QTimer closer;
    // Polls every 10 ms until a modal QMessageBox is up; the timer only fires while the window
    // thread runs its event loop.
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        closer.stop();
        seenText = box->text();
        seenTitle = box->windowTitle();
        seenIcon = box->icon();
        // Waiting 150 ms with the box open gives the receiver thread time to return if it were not
        // blocked.
        QTest::qWait(150);
        blockedWhileShown = !returned.load();
        box->done(QMessageBox::Ok);
    });
    closer.start();

    std::thread receiver([&] {
        host.messageBox("modesInitRTLSDR: No supported RTLSDR devices found.", "modesInitRTLSDR",
                        MessageIcon::Information);
        returned = true;
    });
    // qWaitFor keeps the window thread's event loop running, which is what lets the box appear;
    // the 5 s limit fails the test instead of hanging it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 5000));
    receiver.join();

    EXPECT_TRUE(blockedWhileShown);
    EXPECT_EQ(seenText, QStringLiteral("modesInitRTLSDR: No supported RTLSDR devices found."));
    EXPECT_EQ(seenTitle, QStringLiteral("modesInitRTLSDR"));
    EXPECT_EQ(seenIcon, QMessageBox::Information);
}

TEST_F(QtHostTest, BoxOnTheWindowThreadIsShownDirectly)
{
    QtReceiverHost host(state);
    std::thread::id shownOn;
    // Replaces the real box, so the test can see which thread the request ran on and what it
    // carried.
    host.setBoxShowerForTests([&](const QString& text, const QString& caption, MessageIcon icon) {
        shownOn = std::this_thread::get_id();
        EXPECT_EQ(text, QStringLiteral("Error unable to disable AGC"));
        EXPECT_EQ(caption, QStringLiteral("modesInitRTLSDR"));
        EXPECT_EQ(icon, MessageIcon::Error);
    });
    host.messageBox("Error unable to disable AGC", "modesInitRTLSDR", MessageIcon::Error);
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST_F(QtHostTest, ReleasingLetsAWaitingReceiverThreadGo)
{
    // The window thread does not run its event loop here, as when it waits
    // for the receiver threads to end: the waiting box must not hold them.
    QtReceiverHost host(state);
    int shown = 0;
    host.setBoxShowerForTests([&](const QString&, const QString&, MessageIcon) { ++shown; });
    std::atomic<bool> returned{false};
    std::thread receiver([&] {
        host.messageBox("late", "CRadio", MessageIcon::None);
        returned = true;
    });
    // Gives the receiver thread 100 ms to reach its wait; it must still be held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    host.releaseWaitingBoxes();
    receiver.join();
    EXPECT_TRUE(returned.load());

    // Boxes asked for after the release return at once; the queued one is not shown.
    std::thread later([&] { host.messageBox("later", "CRadio", MessageIcon::None); });
    later.join();
    // Runs any events still queued for the window thread; a shown count of 0 means neither the
    // released box nor the later one reached the shower.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);
}

TEST_F(QtHostTest, StatusLinesAndViewModeCrossThreads)
{
    QtReceiverHost host(state);
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        // Each round rewrites all 16 lines and flips the view mode between 0 and 10 while the loop
        // below reads them; a torn read would show a line not starting with its own index, or a
        // mode other than the two written.
        for (int round = 0; round < 2000; ++round) {
            for (int k = 0; k < 16; ++k)
                host.setStatusLine(k, "line " + std::to_string(k) + " round " + std::to_string(round));
            host.setViewMode(round % 2 ? 10 : 0);
        }
        host.setViewMode(10);
        stop = true;
    });
    // The window thread reads whole lines while they change.
    while (!stop.load()) {
        const auto lines = displayState().radioStatusLines();
        for (int k = 0; k < 16; ++k) {
            const QString& line = lines[static_cast<size_t>(k)];
            if (!line.isEmpty()) {
                ASSERT_TRUE(line.startsWith(QStringLiteral("line %1 round ").arg(k))) << line.toStdString();
            }
        }
        const int mode = displayState().ViewMode.load();
        ASSERT_TRUE(mode == 0 || mode == 10);
    }
    receiver.join();
    EXPECT_EQ(displayState().radioStatusLines()[15], QStringLiteral("line 15 round 1999"));
    EXPECT_EQ(displayState().ViewMode.load(), 10);

    host.setStatusLine(2, std::string(200, 'x'));
    // A 200-character line is kept as its first 159 characters.
    EXPECT_EQ(displayState().radioStatusLines()[2].size(), 159);
    host.setStatusLine(16, "ignored");
    host.setStatusLine(-1, "ignored");
}
