// The side tools' dialogs, driven as a user would, with the message boxes,
// folder chooser and links recorded instead of shown.
#include "widgets/background_work.h"
#include "ui/shell_services.h"
#include "support/gui_test_support.h"
#include "fake_libusb/fake_libusb.h"
#include "dialogs/firmware_dialog.h"
#include "dialogs/import_dialog.h"
#include "dialogs/pan_dialog.h"
#include "ui/settings.h"
#include "map/trekbuddy.h"

#include <libusb.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs each test with a fresh temporary folder as the current directory. The shell hooks are
// replaced so that messages, folder choices and opened links are recorded rather than shown.
class ToolDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousDir = QDir::currentPath();
        // The import writes Importeddata.csv into the current folder, so this keeps that output
        // inside the temporary folder.
        QDir::setCurrent(dir.path());
        ShellHooks::setMessageHook([this](const QString& text) { messages.append(text); });
        // The folder chooser returns whatever chosenFolder holds; an empty string acts as a
        // cancelled chooser.
        ShellHooks::setChooseFolderHook([this] { return chosenFolder; });
        ShellHooks::setOpenUrlHook([this](const QUrl& url) { openedUrls.append(url); });
    }
    void TearDown() override
    {
        // Restores the working directory and the default hooks so later tests are unaffected.
        QDir::setCurrent(previousDir);
        restoreDefaultTestHooks();
    }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString& name)
    {
        QFile f(dir.filePath(name));
        // Returns the marker "<missing>" when the file cannot be opened, so a comparison fails
        // visibly instead of matching an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Saves a picture of a dialog when AEROVANE_SCREENSHOT_DIR names a folder.
    static void screenshot(QWidget* w, const char* name)
    {
        const QString folder = qEnvironmentVariable("AEROVANE_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // The dialog must be shown and painted before grab produces a meaningful picture.
        w->show();
        QTest::qWait(50);
        w->grab().save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
    }

    QTemporaryDir dir;
    QString previousDir;
    QStringList messages;
    QString chosenFolder;
    QList<QUrl> openedUrls;
};

} // namespace

// The worker waits up to 10 s for a timer that fires on the window thread. It only sees the tick
// if runOffWindowThread keeps handling events while the work runs, and returns once the work has
// finished.
TEST_F(ToolDialogsTest, WindowThreadKeepsHandlingEventsWhileWorkRuns)
{
    std::atomic<bool> ticked{false};
    QTimer::singleShot(20, [&] { ticked = true; });
    bool sawTick = false;
    runOffWindowThread([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ticked && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawTick = ticked;
        // A message asked for by the work is shown by the window thread.
        runOnWindowThread([&] { showAppMessage(QStringLiteral("from the window thread")); });
    });
    EXPECT_TRUE(sawTick);
    EXPECT_EQ(messages, QStringList{QStringLiteral("from the window thread")});
}

TEST_F(ToolDialogsTest, ImportDialogImportsIntoTheCurrentFolder)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("json")));
    // Two aircraft records: the first has a model and an operator, the second only a country.
    writeFile(QStringLiteral("json/a.json"),
              R"({"acList":[{"Icao":"4CA75B","Mdl":"Airbus A319 111","Op":"Ernest Air"},{"Icao":"43C291","Cou":"UK"}]})");

    CDialogDbImportfromjsonfiles dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import aircraft descriptions"));
    screenshot(&dialog, "import_dialog");

    // Import without a folder: only the request for one.
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    EXPECT_EQ(messages,
              QStringList{QStringLiteral("Please select a folder containing a set of json files before clicking Import")});
    messages.clear();

    chosenFolder = dir.filePath(QStringLiteral("json"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.folderEdit()->text(), chosenFolder);
    QTest::mouseClick(dialog.importButton(), Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{QStringLiteral("got 43C291 ."), QStringLiteral("got 43C291 ."),
                                     QStringLiteral("Finished all  json files in the specified folder.\n")}));
    // One line per aircraft after a leading newline, laid out as Icao, Mdl, Op, Cou and two empty
    // fields.
    EXPECT_EQ(readFile(QStringLiteral("Importeddata.csv")), QByteArray("\n4CA75B,Airbus A319 111,Ernest Air,,,\n43C291,,,UK,,"));
    EXPECT_TRUE(dialog.importButton()->isEnabled());

    // A cancelled chooser keeps the folder; OK closes.
    chosenFolder.clear();
    // chosenFolder is empty here, so browsing acts as a cancel and the edit keeps the earlier
    // folder.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.folderEdit()->text(), dir.filePath(QStringLiteral("json")));
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ToolDialogsTest, FirmwareDialogSendsWhileTheWindowKeepsPainting)
{
    fakeusb::reset();
    fakeusb::Script script;
    // Two attached devices; the dialog starts on the second one's ids.
    script.devices = {{0x1d6b, 0x0002}, {0x04f9, 0x0152}};
    // The transfer blocks until fakeusb::release, so the test can inspect the dialog while sending
    // is in progress.
    script.holdTransfer = true;
    fakeusb::setScript(script);
    // A non-ASCII file name with spaces, 70000 bytes long.
    writeFile(QStringLiteral("Ünïcode fw.djf"), QByteArray(70000, 'x'));

    CBrotherFirmware dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Brother firmware"));
    EXPECT_EQ(dialog.vendorBox()->currentText(), QStringLiteral("04f9"));
    EXPECT_EQ(dialog.productBox()->currentText(), QStringLiteral("0152"));
    EXPECT_EQ(dialog.endpointBox()->count(), 16);
    screenshot(&dialog, "firmware_dialog");

    dialog.setFileChooser([this] { return dir.filePath(QStringLiteral("Ünïcode fw.djf")); });
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.fileEdit()->text(), dir.filePath(QStringLiteral("Ünïcode fw.djf")));
    dialog.endpointBox()->setEditText(QStringLiteral("2"));

    // While the transfer is held, the window thread still runs timers and
    // the dialog cannot be used twice.
    bool paintedDuringTransfer = false;
    bool sendDisabled = false;
    QTimer poll;
    poll.setInterval(5);
    // Every 5 ms, checks without waiting whether a transfer is pending. At that point it records
    // the button state, tries to close the dialog, and then releases the transfer.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (fakeusb::waitForTransfer(0)) {
            paintedDuringTransfer = true;
            sendDisabled = !dialog.sendButton()->isEnabled();
            dialog.reject(); // ignored while sending
            fakeusb::release();
        }
    });
    poll.start();
    // The click returns only after the send has completed, which is why the timer is stopped right
    // after it.
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    poll.stop();
    EXPECT_TRUE(paintedDuringTransfer);
    EXPECT_TRUE(sendDisabled);
    EXPECT_TRUE(dialog.sendButton()->isEnabled());
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Good send"), QStringLiteral("Open the device OK")}));
    const auto calls = fakeusb::calls();
    ASSERT_EQ(calls.transfers.size(), 1u);
    // The single transfer carries 49999 bytes of the 70000-byte file to endpoint 2, with a 30 s
    // timeout.
    EXPECT_EQ(calls.transfers[0].bytes.size(), 49999u);
    EXPECT_EQ(calls.transfers[0].endpoint, 2u);
    EXPECT_EQ(calls.transfers[0].timeoutMs, 30000u);

    // A transfer that runs out of time.
    messages.clear();
    fakeusb::reset();
    script.holdTransfer = false;
    // The transfer now fails at once; the message shows the libusb error name, followed by the
    // open report.
    script.transferResult = LIBUSB_ERROR_TIMEOUT;
    fakeusb::setScript(script);
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{QStringLiteral("LIBUSB_ERROR_TIMEOUT"), QStringLiteral("Open the device OK")}));

    // Dropping down the vendor box lists the attached devices' ids in both
    // boxes; only the dropped box was emptied first.
    dialog.OnDropDownIds(true);
    QStringList vendors, products;
    for (int i = 0; i < dialog.vendorBox()->count(); ++i)
        vendors << dialog.vendorBox()->itemText(i);
    for (int i = 0; i < dialog.productBox()->count(); ++i)
        products << dialog.productBox()->itemText(i);
    EXPECT_EQ(vendors, (QStringList{QStringLiteral("1d6b"), QStringLiteral("4f9")}));
    // Ids are listed as unpadded hex. The product box keeps its earlier "0152" after the listed
    // ids, because only the vendor box was emptied.
    EXPECT_EQ(products, (QStringList{QStringLiteral("2"), QStringLiteral("152"), QStringLiteral("0152")}));
    fakeusb::reset();
}

namespace {
// Writes columns × rows solid-colour JPEG tiles into level/set, named t_x_y by pixel offset: with
// size 32, column 2 row 1 becomes t_64_32.jpg.
void makeLevel(const QString& level, int columns, int rows, int size)
{
    QDir().mkpath(level + QStringLiteral("/set"));
    QImage tile(size, size, QImage::Format_RGB32);
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            // The modulo keeps each component in 0 to 255; for example, column 30 gives 300 % 256
            // = 44.
            tile.fill(QColor(c * 10 % 256, r * 10 % 256, 100));
            tile.save(level + QStringLiteral("/set/t_%1_%2.jpg").arg(c * size).arg(r * size), "JPG");
        }
}
} // namespace

TEST_F(ToolDialogsTest, PanDialogMakesThePictureAndCancelKeepsTheOldOne)
{
    const QString level = dir.filePath(QStringLiteral("Atlas 07"));
    makeLevel(level, 20, 12, 32);

    CDialogMakePanFile dialog(level);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Make Pan Image"));
    EXPECT_EQ(dialog.countLabel()->text(),
              QStringLiteral("Tile count width 20, height 12\nPan image pixal size width 1600, height 960"));
    EXPECT_EQ(dialog.infoLabel()->text(), QStringLiteral("Tile 0_0 pixels width  32, height 32\nTile 0_0 colour depth 32"));
    EXPECT_EQ(dialog.folderEdit()->text(), level);
    screenshot(&dialog, "pan_dialog");

    // "&Browse" changes the edit, not the folder the picture is made for.
    chosenFolder = dir.path();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.folderEdit()->text(), dir.path());
    QTest::mouseClick(dialog.createButton(), Qt::LeftButton);
    // The picture lands in the level folder, not in the folder chosen by browsing.
    EXPECT_EQ(QImage(level + QStringLiteral("/pan.jpg")).size(), QSize(1600, 960));
    EXPECT_EQ(dialog.progressBar()->value(), dialog.progressBar()->maximum());
    EXPECT_TRUE(messages.isEmpty());
    // Opening the folder uses the edit's text, which now holds the temporary folder.
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("openFolderButton")), Qt::LeftButton);
    EXPECT_EQ(openedUrls.value(0), QUrl::fromLocalFile(dir.path()));

    // Cancel while making: the dialog stays, the earlier picture stays.
    const QString big = dir.filePath(QStringLiteral("Big 08"));
    // 1600 tiles make the job long enough for the poll timer to catch it mid-run.
    makeLevel(big, 40, 40, 16);
    // An existing pan.jpg whose content must survive the cancelled run.
    QFile old(big + QStringLiteral("/pan.jpg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier");
    old.close();
    CDialogMakePanFile bigDialog(big);
    bigDialog.show();
    bool cancelled = false;
    QTimer poll;
    // An interval of 0 fires on every pass of the event loop, so cancel is clicked as soon as
    // making starts.
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The cancelled flag limits this to a single click; the checks confirm Create is disabled
        // and Cancel enabled while making.
        if (bigDialog.making() && !cancelled) {
            cancelled = true;
            EXPECT_TRUE(bigDialog.cancelButton()->isEnabled());
            EXPECT_FALSE(bigDialog.createButton()->isEnabled());
            QTest::mouseClick(bigDialog.cancelButton(), Qt::LeftButton);
        }
    });
    poll.start();
    QTest::mouseClick(bigDialog.createButton(), Qt::LeftButton);
    poll.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(bigDialog.isVisible());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("earlier"));
    // No leftover files named pan.jpg.* may remain after the cancel.
    EXPECT_EQ(QDir(big).entryList({QStringLiteral("pan.jpg.*")}).size(), 0);

    // Without a level folder: the box, nothing made.
    CDialogMakePanFile none(QString{});
    QTest::mouseClick(none.createButton(), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Unable to find a tile sub folder for the current zoom level.")));
}

TEST_F(ToolDialogsTest, MakePanCommandNeedsALevelFolder)
{
    // A settings file with no atlas folder or zoom, so the command cannot find a level folder.
    Settings::setStoreFileForTests(dir.filePath(QStringLiteral("NAVRO.conf")));
    TrekbuddyServices services;
    services.message = [this](const QString& text) { messages.append(text); };
    CTrekbuddy map(services);
    int dialogs = 0;
    // Counts dialogs that would be run; the command must never reach it.
    auto run = [&](QDialog&) { return ++dialogs; };
    auto say = [this](const QString& text) { messages.append(text); };
    OnTrekbuddyMakepanfiles(map, nullptr, run, say);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(messages, QStringList{QStringLiteral("OnTrekbuddyMakepanfiles:\nUnable to get the map folder name.\n\nAre "
                                                   "the map folder and zoom level set?\nTry setting the default atlas "
                                                   "folder and the zoom.")});
}

TEST_F(ToolDialogsTest, MakePanCommandOpensTheDialogForTheLevel)
{
    Settings::setStoreFileForTests(dir.filePath(QStringLiteral("NAVRO.conf")));
    // Atlas folder plus zoom 7 name the level "Atlas 07", which makeLevel creates below.
    Settings::createKey();
    Settings::writeString(QStringLiteral("AtlasFolder"), dir.path());
    Settings::writeDword(QStringLiteral("AtlasZoom"), 7);
    makeLevel(dir.filePath(QStringLiteral("Atlas 07")), 2, 2, 16);
    TrekbuddyServices services;
    CTrekbuddy map(services);
    QString shownFolder;
    OnTrekbuddyMakepanfiles(
        map, nullptr,
        [&](QDialog& d) {
            shownFolder = static_cast<CDialogMakePanFile&>(d).folderEdit()->text();
            // Reads the dialog's folder and returns without running the dialog.
            return 0;
        },
        [this](const QString& text) { messages.append(text); });
    EXPECT_EQ(shownFolder, dir.filePath(QStringLiteral("Atlas 07")));
    EXPECT_TRUE(messages.isEmpty());
}
