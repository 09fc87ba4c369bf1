// The desktop's web map: Options -> "Web map..." stores its settings, and a
// feed started with them on serves the page and the aircraft on the
// address the status bar shows.
#include "support/http_client.h"

#include "app/commands.h"
#include "app/main_frame.h"
#include "app/view.h"
#include "app/vosk_doc.h"
#include "dialogs/net_dialogs.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "net/outputs.h"
#include "pipeline/radio.h"
#include "support/gui_test_support.h"
#include "ui/settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test gets its own temporary folder, and the settings store is pointed at a file inside it,
// so stored values start empty and never carry over between tests or into the user's real
// configuration.
class WebMapDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("NAVRO.conf")));
    }
    void TearDown() override { restoreDefaultTestHooks(); }
    QTemporaryDir dir;
};

// Clicks OK with a real mouse click, so the dialog's own checks run just as they do for a user; it
// expects the dialog to contain a button box.
void clickOk(QDialog& dialog)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

TEST_F(WebMapDesktopTest, TheDialogStoresWhereTheMapIsServed)
{
    {
        // The dialog lives in an inner scope, so it is destroyed before the stored settings are
        // read back.
        CWebMapDialog dialog;
        EXPECT_FALSE(dialog.enabledBox()->isChecked());
        EXPECT_EQ(dialog.bindAddressEdit()->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(dialog.portBox()->value(), 8080);
        dialog.enabledBox()->setChecked(true);
        dialog.bindAddressEdit()->setText(QStringLiteral("loft"));
        dialog.portBox()->setValue(8181);
        clickOk(dialog);
        // A host name such as "loft" is refused: the dialog stays open, explains why, and saves
        // nothing, so the web map is still off.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.problemLabel()->text(), QStringLiteral("\"loft\" is not an IP address."));
        EXPECT_FALSE(Settings::webMap().enabled);
        dialog.bindAddressEdit()->setText(QStringLiteral("0.0.0.0"));
        clickOk(dialog);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    const Settings::WebMapSettings stored = Settings::webMap();
    EXPECT_TRUE(stored.enabled);
    EXPECT_EQ(stored.bindAddress, QStringLiteral("0.0.0.0"));
    EXPECT_EQ(stored.port, 8181u);
    // The settings are stored under the keys WebMap, WebMapBind and WebMapPort, with enabled kept
    // as 1.
    EXPECT_EQ(Settings::readDword(QStringLiteral("WebMap")), 1u);
    EXPECT_EQ(Settings::readString(QStringLiteral("WebMapBind")), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(Settings::readDword(QStringLiteral("WebMapPort")), 8181u);
}

TEST_F(WebMapDesktopTest, AFeedStartedWithTheWebMapOnIsServedToBrowsers)
{
    NetOutputOptions serverOptions;
    // The AVR and SBS outputs are turned off with -1, and the Beast port is 0, so its actual value
    // is read back later through server.port(NetFormat::Beast).
    serverOptions.avrPort = serverOptions.sbsPort = -1;
    serverOptions.beastPort = 0;
    NetOutputs server(serverOptions);
    std::string problem;
    ASSERT_TRUE(server.start(&problem)) << problem;

    Settings::WebMapSettings web;
    web.enabled = true;
    web.port = uint32_t(freePort());
    // The settings are saved before the view exists, so startFeed picks them up.
    ASSERT_TRUE(Settings::setWebMap(web));

    ViewServices services;
    // Any message box the view shows is reported as a test failure.
    services.messageBox = [](QWidget*, const QString& text, const QString&, QMessageBox::Icon) {
        ADD_FAILURE() << text.toStdString();
    };
    // The window's descriptions index, read from the import's file in the
    // current folder, describes the aircraft to browsers too.
    const QString previous = QDir::currentPath();
    // The descriptions file is read from the current folder, so the test switches to the temporary
    // folder and only switches back once the description has been served.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        QFile file(dir.filePath(QStringLiteral("Importeddata.csv")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The expected description "B738 · Ryanair" is built from this row's second and third
        // fields.
        file.write("4CA2D6,B738,Ryanair,Ireland,2016,\n");
    }
    CVoskDoc doc;
    CMainFrame frame(&doc);
    ASSERT_TRUE(frame.Create());
    // The view has no parent, so the test owns it and deletes it at the end.
    auto* view = new CVoskView(nullptr, services);
    frame.setView(view);
    view->loadDescriptions(); // as the window's start does
    EXPECT_FALSE(view->webMap().running());
    // The web map starts only when the feed starts, not when the window is created.
    ASSERT_TRUE(view->startFeed(QStringLiteral("127.0.0.1"), server.port(NetFormat::Beast)));
    ASSERT_TRUE(view->webMap().running());
    const QString where = QStringLiteral("Web map: http://127.0.0.1:%1/").arg(web.port);
    EXPECT_EQ(frame.webMapPane()->text(), where);
    EXPECT_TRUE(frame.webMapPane()->isVisibleTo(&frame));

    // The test waits until the view has connected before sending, because a frame broadcast
    // earlier would reach no client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientCount() == 1; }, 10000));
    uint8_t frameBytes[14];
    const char* hex = "8D4CA2D6200420F1CB382083D071"; // identification ABC123
    for (int i = 0; i < 14; ++i)
        frameBytes[i] = uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    IcaoFilter filter;
    ModesMessage mm{};
    ASSERT_EQ(decodeModesFrame(&mm, frameBytes, filter), DecodeResult::Accepted);
    server.onMessage(mm);
    const uint16_t port = uint16_t(web.port);
    // The aircraft endpoint is polled for up to 10 seconds, since the message passes
    // asynchronously through the feed connection and the view.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return httpGet(port, "/api/aircraft").body.find("\"callsign\":\"ABC123\"") != std::string::npos; },
        10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return httpGet(port, "/api/aircraft").body.find("\"description\":\"B738 \u00b7 Ryanair\"") !=
                   std::string::npos;
        },
        10000))
        << httpGet(port, "/api/aircraft").body;
    QDir::setCurrent(previous);
    const HttpAnswer receiver = httpGet(port, "/api/receiver");
    EXPECT_NE(receiver.body.find("\"source\":\"feed\""), std::string::npos) << receiver.body;
    const HttpAnswer page = httpGet(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("leaflet/leaflet.js"), std::string::npos);
    delete view;
    // The view took its web map with it.
    EXPECT_EQ(httpGet(port, "/api/receiver").status, 0);
}
