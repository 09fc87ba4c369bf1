// The desktop side of the network: the outputs' Options dialog and the feed
// dialog driven with QTest, and a feed from a local Beast server filling the
// list, the status bar and the desktop's own outputs.
#include "support/loopback.h"
#include "app/commands.h"
#include "app/main_frame.h"
#include "dialogs/net_dialogs.h"
#include "ui/settings.h"
#include "app/text_list.h"
#include "app/view.h"
#include "app/vosk_doc.h"
#include "support/gui_test_support.h"
#include "support/mode_s_frames.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "net/feed.h"
#include "net/outputs.h"
#include "pipeline/radio.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Points the settings at a file in the test's own temporary directory, so settings written by one
// test are not seen by the next; TearDown restores the shared store file and the hooks that keep
// boxes and dialogs from blocking.
class NetDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("NAVRO.conf")));
    }
    void TearDown() override { restoreDefaultTestHooks(); }

    // A view that may take feeds only: no stick, no message box, and Radio >
    // Take a feed with `sources` typed into the dialog.
    static ViewServices feedServices(const QString& sources)
    {
        ViewServices services;
        // Any message box fails the test, and so does any attempt to create a radio, since only
        // feeds may be started.
        services.messageBox = [](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
            ADD_FAILURE() << text.toStdString();
        };
        services.makeRadio = [](const SampleSource&, const ReceiverOptions&) {
            ADD_FAILURE() << "no stick may be started";
            return std::unique_ptr<CRadio>();
        };
        // Stands in for the modal run of the dialog: it must be a CFeedDialog, the sources are
        // typed into its edit and OK pressed, and the dialog's result becomes the run's result;
        // any other dialog returns 0.
        services.runDialog = [sources](QDialog& dialog) {
            auto* feedDialog = qobject_cast<CFeedDialog*>(&dialog);
            EXPECT_NE(feedDialog, nullptr);
            if (!feedDialog)
                return 0;
            retype(feedDialog->sourceEdit(), sources);
            clickOk(dialog);
            return dialog.result();
        };
        return services;
    }

    // The text list as the view paints it: its first row on the list's grey.
    static void paintList(CVoskView& view, const char* screenshot)
    {
        view.onCommand(Cmd::ViewTextList);
        QImage image(800, 600, QImage::Format_RGB32);
        // Magenta shows any part the view does not paint; the pixel at (15, 5) must be the list's
        // grey (50, 50, 50).
        image.fill(Qt::magenta);
        {
            QPainter painter(&image);
            view.OnDraw(painter, QRect(0, 0, 800, 600));
        }
        EXPECT_EQ(image.pixelColor(15, 5), QColor(50, 50, 50));
        saveScreenshot(image, screenshot);
    }

    static void clickOk(QDialog& dialog)
    {
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    // Replaces an edit's text by typing, as a user would. A plain text edit is cleared and its
    // lines typed one at a time with a Return key between them; otherwise the widget itself or,
    // for a spin box, its child QLineEdit is cleared and typed into.
    static void retype(QWidget* edit, const QString& text)
    {
        if (auto* lines = qobject_cast<QPlainTextEdit*>(edit)) {
            lines->selectAll();
            QTest::keyClick(lines, Qt::Key_Delete);
            const QStringList parts = text.split(QLatin1Char('\n'));
            for (int i = 0; i < parts.size(); ++i) {
                if (i)
                    QTest::keyClick(lines, Qt::Key_Return);
                QTest::keyClicks(lines, parts[i]);
            }
            return;
        }
        auto* line = qobject_cast<QLineEdit*>(edit);
        if (!line)
            line = edit->findChild<QLineEdit*>(); // a spin box's editor
        ASSERT_NE(line, nullptr);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    }

    QTemporaryDir dir;
};

// Outputs that serve Beast only, on a port the kernel picks.
NetOutputOptions beastOnly()
{
    NetOutputOptions options;
    // -1 turns the AVR and SBS outputs off; port 0 lets the kernel choose the Beast port, read
    // back later through port().
    options.avrPort = options.sbsPort = -1;
    options.beastPort = 0;
    return options;
}

// Turns 28 hex digits into a 14-byte frame, two digits a byte, and decodes it with a fresh
// IcaoFilter; the frame must be accepted.
ModesMessage decoded(const char* hex)
{
    uint8_t frame[14] = {};
    for (int i = 0; i < 14; ++i)
        frame[i] = uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    IcaoFilter filter;
    ModesMessage mm{};
    EXPECT_EQ(decodeModesFrame(&mm, frame, filter), DecodeResult::Accepted);
    return mm;
}

} // namespace

// Drives the Options dialog: checks its defaults, then that an address that is not an IP and a
// port used twice are each refused with a message, keeping the dialog open and nothing stored, and
// finally that a valid set is stored and shown again.
TEST_F(NetDesktopTest, OutputsDialogChecksAndStoresTheSettings)
{
    {
        CNetOutputsDialog dialog;
        // Off, this computer only, the usual ports.
        EXPECT_FALSE(dialog.enabledBox()->isChecked());
        EXPECT_EQ(dialog.bindAddressEdit()->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(dialog.avrPortBox()->value(), 30002);
        EXPECT_EQ(dialog.sbsPortBox()->value(), 30003);
        EXPECT_EQ(dialog.beastPortBox()->value(), 30005);

        // The click at x = 5 lands on the check box's indicator at its left.
        QTest::mouseClick(dialog.enabledBox(), Qt::LeftButton, {}, QPoint(5, dialog.enabledBox()->height() / 2));
        EXPECT_TRUE(dialog.enabledBox()->isChecked());
        retype(dialog.bindAddressEdit(), QStringLiteral("roof"));
        clickOk(dialog);
        // A refused OK leaves the result at 0 and shows the problem label.
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(dialog.problemLabel()->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.problemLabel()->text(), QStringLiteral("\"roof\" is not an IP address."));
        EXPECT_FALSE(Settings::netOutputs().enabled);

        retype(dialog.bindAddressEdit(), QStringLiteral("0.0.0.0"));
        // 30003 is already the SBS port, so Beast on 30003 must be refused.
        retype(dialog.beastPortBox(), QStringLiteral("30003"));
        clickOk(dialog);
        EXPECT_EQ(dialog.problemLabel()->text(), QStringLiteral("Two outputs cannot share port 30003."));

        retype(dialog.beastPortBox(), QStringLiteral("40005"));
        // Port 0 turns the AVR output off; the reopened dialog shows it as "off".
        retype(dialog.avrPortBox(), QStringLiteral("0"));
        clickOk(dialog);
        EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    }
    const Settings::NetOutputSettings stored = Settings::netOutputs();
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.bindAddress, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(stored.avrPort, 0u);
    EXPECT_EQ(stored.sbsPort, 30003u);
    EXPECT_EQ(stored.beastPort, 40005u);
    // The stored enabled flag is also readable as the NetOutputs value, 1.
    EXPECT_EQ(Settings::readDword(QStringLiteral("NetOutputs")), 1u);

    // Opened again, it shows what is stored; "off" for a port turned off.
    CNetOutputsDialog again;
    EXPECT_TRUE(again.enabledBox()->isChecked());
    EXPECT_EQ(again.bindAddressEdit()->text(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(again.avrPortBox()->text(), QStringLiteral("off"));
    EXPECT_EQ(again.beastPortBox()->value(), 40005);
}

TEST_F(NetDesktopTest, FeedDialogTakesHostAndPort)
{
    CFeedDialog dialog;
    EXPECT_EQ(dialog.sourceEdit()->toPlainText(), QStringLiteral("127.0.0.1:30005"));
    // A source without a port is refused; with HOST:PORT it is accepted, split into host and port,
    // and stored for the next dialog.
    retype(dialog.sourceEdit(), QStringLiteral("roof.local"));
    clickOk(dialog);
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.problemLabel()->text(), QStringLiteral("'roof.local' is not HOST:PORT"));
    retype(dialog.sourceEdit(), QStringLiteral("roof.local:30005"));
    clickOk(dialog);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(dialog.host(), QStringLiteral("roof.local"));
    EXPECT_EQ(dialog.port(), 30005);
    EXPECT_EQ(Settings::feedSource(), QStringLiteral("roof.local:30005"));
    CFeedDialog again;
    EXPECT_EQ(again.sourceEdit()->toPlainText(), QStringLiteral("roof.local:30005"));
}

// Starts a Beast server on a kernel-picked port and a frame and view that take a feed from it
// while serving SBS on a free port, sends one identification message, and checks it reaches the
// list, the status bar and a raw SBS client; stopping the server then shows a retry in the status
// bar.
TEST_F(NetDesktopTest, AFeedFillsTheListTheStatusBarAndTheDesktopsOwnOutputs)
{
    // A local receiver serving Beast, as `replay --net` does.
    NetOutputs server(beastOnly());
    std::string problem;
    ASSERT_TRUE(server.start(&problem)) << problem;
    const uint16_t port = server.port(NetFormat::Beast);

    // The desktop serves BaseStation itself while it takes the feed.
    Settings::NetOutputSettings outputs;
    outputs.enabled = true;
    // AVR and Beast are set to 0, the value the dialog stores for a port turned off, so only SBS
    // is served.
    outputs.avrPort = 0;
    outputs.beastPort = 0;
    outputs.sbsPort = uint32_t(freePort());
    ASSERT_TRUE(Settings::setNetOutputs(outputs));

    // Radio > Take a feed, with the dialog filled in as a user would.
    const ViewServices services = feedServices(QStringLiteral("127.0.0.1:%1").arg(port));
    CVoskDoc doc;
    CMainFrame frame(&doc);
    ASSERT_TRUE(frame.Create());
    auto* view = new CVoskView(nullptr, services);
    frame.setView(view);
    view->resize(800, 600);
    // RadioFeed runs the feed dialog through services.runDialog, which types the server's address
    // and presses OK.
    EXPECT_TRUE(view->onCommand(Cmd::RadioFeed));
    ASSERT_NE(view->session().feed(), nullptr);
    EXPECT_TRUE(view->radioRunning());
    // A second feed is refused while one is running.
    EXPECT_FALSE(view->startFeed(QStringLiteral("127.0.0.1"), port)); // one receiver at a time
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == 1; }, 10000));
    ASSERT_NE(view->session().outputs(), nullptr);
    // A plain socket connects to the desktop's own SBS output; the wait below confirms the outputs
    // count it as their one client.
    const int sbs = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(outputs.sbsPort));
    ASSERT_EQ(::connect(sbs, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->session().outputs()->clientCount() == 1; }, 10000));

    // The message is handed to the server; the view is then polled until the aircraft appears.
    server.onMessage(decoded("8D4CA2D6200420F1CB382083D071")); // identification ABC123

    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->currentAircraft().empty(); }, 10000));
    const auto aircraft = view->currentAircraft();
    EXPECT_TRUE(formatAircraftRow(0, aircraft[0])
                    .startsWith(QStringLiteral("Row 0, Address  4CA2D6 , Squawk -----, Callsign ABC123  , ")))
        << formatAircraftRow(0, aircraft[0]).toStdString();
    // The list paints it.
    paintList(*view, "feed_list");

    const QString connected = QStringLiteral("Feed: connected to 127.0.0.1:%1 (Beast)").arg(port);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.feedPane()->text() == connected; }, 10000))
        << frame.feedPane()->text().toStdString();
    EXPECT_TRUE(frame.feedPane()->isVisibleTo(&frame));

    // What came in goes out again as BaseStation.
    std::string line;
    char c;
    // Reads a byte at a time until a newline, so exactly one BaseStation line is taken; recv
    // returning anything but 1 also ends the loop.
    while (line.find('\n') == std::string::npos && recv(sbs, &c, 1, 0) == 1)
        line += c;
    // The line must start as a BaseStation MSG,1 identification for the address and carry the
    // callsign between commas.
    EXPECT_EQ(line.substr(0, 19), "MSG,1,1,1,4CA2D6,1,") << line;
    EXPECT_NE(line.find(",ABC123,"), std::string::npos) << line;
    close(sbs);

    // The source goes away: the status bar says so.
    server.stop(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.feedPane()->text().contains(QStringLiteral("trying again")); },
                                10000))
        << frame.feedPane()->text().toStdString();
}

// Sends more all-call replies from distinct addresses than the aircraft table holds and checks
// that the count stays at or below kMaxAircraft and that the table-full pane appears.
TEST_F(NetDesktopTest, AFullAircraftTableIsShownInTheStatusBar)
{
    NetOutputs server(beastOnly());
    std::string problem;
    ASSERT_TRUE(server.start(&problem)) << problem;

    ViewServices services;
    services.messageBox = [](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
        ADD_FAILURE() << text.toStdString();
    };
    CVoskDoc doc;
    CMainFrame frame(&doc);
    ASSERT_TRUE(frame.Create());
    auto* view = new CVoskView(nullptr, services);
    frame.setView(view);
    // So many addresses fill the feed's address filter too; that box is not what is tested here.
    view->qtReceiverHost().setBoxShowerForTests([](const QString&, const QString&, MessageIcon) {});
    ASSERT_TRUE(view->startFeed(QStringLiteral("127.0.0.1"), server.port(NetFormat::Beast)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == 1; }, 10000));
    EXPECT_FALSE(frame.tableFullPane()->isVisibleTo(&frame));

    // More all-call replies from different addresses than the table holds.
    auto filter = std::make_unique<IcaoFilter>();
    // Addresses run from 0x100000 to 0x100000 + kMaxAircraft + 100, so 101 more than the table
    // holds.
    for (uint32_t i = 0; i <= kMaxAircraft + 100; ++i) {
        const Frame f = allCallReply(0x100000 + i);
        ModesMessage mm{};
        if (i % 1000 == 0)
            filter = std::make_unique<IcaoFilter>(); // never full here
        ASSERT_EQ(decodeModesFrame(&mm, f.data(), *filter), DecodeResult::Accepted);
        server.onMessage(mm);
        // Every 1000 messages the loop waits for the table to catch up: at i = 2000 it needs at
        // least 1999 aircraft, unless 95% of kMaxAircraft is lower, which caps the wait once the
        // table is nearly full.
        if (i % 1000 == 0) // let the outputs' queue drain
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->session().aircraftCount() + 1 >= std::min<size_t>(i, kMaxAircraft * 19 / 20); }, 10000))
                << i << " " << view->session().aircraftCount();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.tableFullPane()->isVisibleTo(&frame); }, 15000))
        << view->session().aircraftCount();
    // The count never exceeds the table's size.
    EXPECT_LE(view->session().aircraftCount(), kMaxAircraft);
    EXPECT_TRUE(frame.tableFullPane()->text().startsWith(QStringLiteral("Aircraft table full")));
    frame.resize(900, 300);
    saveScreenshot(frame.grab().toImage(), "table_full");
}

// One source per line, HOST:PORT and an optional name; blank lines are skipped, spaces around a
// line are trimmed, an IPv6 host comes in brackets, and errors name the line counting from 1. The
// text is stored as typed, blank line and spaces included.
TEST_F(NetDesktopTest, FeedDialogTakesSeveralReceiversOnePerLine)
{
    CFeedDialog dialog;
    retype(dialog.sourceEdit(), QStringLiteral("127.0.0.1:30005 north\nroof.local\n"));
    clickOk(dialog);
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(dialog.problemLabel()->text(), QStringLiteral("Line 2: 'roof.local' is not HOST:PORT"));
    retype(dialog.sourceEdit(), QStringLiteral("127.0.0.1:30005 north\n\n  [::1]:30006   \nroof.local:1 south"));
    clickOk(dialog);
    ASSERT_EQ(dialog.result(), int(QDialog::Accepted)) << dialog.problemLabel()->text().toStdString();
    ASSERT_EQ(dialog.sources().size(), 3);
    EXPECT_EQ(dialog.sources()[0].name, QStringLiteral("north"));
    EXPECT_EQ(dialog.sources()[1].host, QStringLiteral("::1"));
    EXPECT_EQ(dialog.sources()[1].port, 30006);
    EXPECT_EQ(dialog.sources()[1].name, QString());
    EXPECT_EQ(dialog.sources()[2].name, QStringLiteral("south"));
    CFeedDialog again;
    EXPECT_EQ(again.sourceEdit()->toPlainText(),
              QStringLiteral("127.0.0.1:30005 north\n\n  [::1]:30006   \nroof.local:1 south"));
    // Three words on a line are refused, as only one name may follow the address.
    retype(again.sourceEdit(), QStringLiteral("a:1 b c"));
    clickOk(again);
    EXPECT_EQ(again.problemLabel()->text(), QStringLiteral("write HOST:PORT and at most one name after it."));
}

// Three Beast servers named north, east and west feed one view; the same reply sent by north and
// east must make one aircraft heard by two feeds and counted as one message.
TEST_F(NetDesktopTest, ThreeFeedsShowAsOnePictureAndOneStatusLine)
{
    // Three local receivers serving Beast; two of them hear the same reply.
    NetOutputOptions serverOptions;
    serverOptions.avrPort = serverOptions.sbsPort = -1;
    serverOptions.beastPort = 0;
    std::vector<std::unique_ptr<NetOutputs>> servers;
    QStringList lines;
    const char* const names[] = {"north", "east", "west"};
    for (const char* name : names) {
        servers.push_back(std::make_unique<NetOutputs>(serverOptions));
        std::string problem;
        ASSERT_TRUE(servers.back()->start(&problem)) << problem;
        lines << QStringLiteral("127.0.0.1:%1 %2").arg(servers.back()->port(NetFormat::Beast)).arg(QLatin1String(name));
    }
    const ViewServices services = feedServices(lines.join(QLatin1Char('\n')));
    CVoskDoc doc;
    CMainFrame frame(&doc);
    ASSERT_TRUE(frame.Create());
    auto* view = new CVoskView(nullptr, services);
    frame.setView(view);
    view->resize(800, 600);
    EXPECT_TRUE(view->onCommand(Cmd::RadioFeed));
    ASSERT_NE(view->session().feeds(), nullptr);
    for (auto& s : servers)
        ASSERT_TRUE(QTest::qWaitFor([&] { return s->clientCount() == 1; }, 10000));

    servers[0]->onMessage(decoded("8D4CA2D6200420F1CB382083D071")); // ABC123, heard by north and east
    servers[1]->onMessage(decoded("8D4CA2D6200420F1CB382083D071"));
    servers[2]->onMessage(decoded("8D4840D6202CC371C32CE0576098")); // KLM1023, west alone
    // The wait ends only when both aircraft are in and their heard-by counts add up to 3, so the
    // copy from east has been merged before the counts are checked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto a = view->currentAircraft();
            return a.size() == 2 && (a[0].heardBy.count() + a[1].heardBy.count()) == 3;
        },
        10000));
    for (const Aircraft& a : view->currentAircraft()) {
        EXPECT_EQ(a.messages, 1) << std::hex << a.address; // the copy is not a second message
        EXPECT_EQ(a.heardBy.count(), a.address == 0x4CA2D6 ? 2u : 1u);
    }

    paintList(*view, "three_feeds_list");
    // The details say who heard it, and who heard it best.
    view->selectAircraft(0x4CA2D6);
    const QString details = view->selectedDetailsHtml();
    // Besides the feeds that heard it, the details name the one that heard it strongest.
    EXPECT_TRUE(details.contains(QStringLiteral("Heard by")) && details.contains(QStringLiteral("north, east (strongest: ")))
        << details.toStdString();
    view->selectAircraft(0x4840D6);
    EXPECT_TRUE(view->selectedDetailsHtml().contains(QStringLiteral("west (strongest: west, ")));

    // One status line with every feed, its state and its rate.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString t = frame.feedPane()->text();
            return t.startsWith(QStringLiteral("Feeds: north: connected to 127.0.0.1:")) &&
                   t.contains(QStringLiteral(" | east: connected to")) &&
                   t.contains(QStringLiteral(" | west: connected to")) && t.contains(QStringLiteral("msg/s"));
        },
        10000))
        << frame.feedPane()->text().toStdString();
    frame.resize(1000, 500);
    saveScreenshot(frame.grab().toImage(), "three_feeds_frame");
    // Stopping east leaves its part of the status line retrying while west stays connected.
    servers[1]->stop(0);
    // Its part of the line says it is waiting to try again; the others stay.
    const auto eastPart = [&] {
        const QString t = frame.feedPane()->text();
        const int from = t.indexOf(QStringLiteral(" | east: "));
        // The east part runs from " | east: " to the next " | "; with none after it, indexOf gives
        // -1, the length turns negative and mid returns the rest of the line.
        return from < 0 ? QString() : t.mid(from, t.indexOf(QStringLiteral(" | "), from + 1) - from);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return eastPart().contains(QStringLiteral("trying again in")); }, 10000))
        << frame.feedPane()->text().toStdString();
    EXPECT_TRUE(frame.feedPane()->text().contains(QStringLiteral("west: connected to")));
}
