// The side tools' dialogs, driven as a user would, with the message boxes,
// folder chooser and links recorded instead of shown.
#include "app/background_work.h"
#include "app/shell_services.h"
#include "gui_test_support.h"
#include "tools/import_dialog.h"

#include <QApplication>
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

// Each test runs in its own temporary folder, made the current folder, with the shell hooks
// pointed at this fixture's fields so that messages, folder choices and opened links can be
// checked after the dialog acts.
class ToolDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousDir = QDir::currentPath();
        // The import writes Importeddata.csv into the current folder, which is why readFile finds
        // it through dir; TearDown puts the previous folder back.
        QDir::setCurrent(dir.path());
        ShellHooks::setMessageHook([this](const QString& text) { messages.append(text); });
        // An empty chosenFolder stands for a cancelled chooser, which the end of the import test
        // relies on.
        ShellHooks::setChooseFolderHook([this] { return chosenFolder; });
        ShellHooks::setOpenUrlHook([this](const QUrl& url) { openedUrls.append(url); });
    }
    void TearDown() override
    {
        QDir::setCurrent(previousDir);
        // The hooks capture this fixture, so they are put back to the defaults before the fixture
        // goes away and before any later test can reach them.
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
        // A file that cannot be opened reads as "<missing>", so a failed expectation shows a
        // readable value instead of an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Saves a picture of a dialog when AEROVANE_SCREENSHOT_DIR names a folder.
    static void screenshot(QWidget* w, const char* name)
    {
        const QString folder = qEnvironmentVariable("AEROVANE_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // The dialog is shown and given 50 ms of event handling before it is grabbed.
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

TEST_F(ToolDialogsTest, WindowThreadKeepsHandlingEventsWhileWorkRuns)
{
    std::atomic<bool> ticked{false};
    // The timer can only fire if the window thread keeps handling events while the work runs; the
    // ten-second limit keeps a failure from hanging the test.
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
    // This check runs after runOffWindowThread returns, so it relies on that call returning only
    // once the work has finished.
    EXPECT_TRUE(sawTick);
    // The message comes through the message hook, which records it in messages.
    EXPECT_EQ(messages, QStringList{QStringLiteral("from the window thread")});
}

TEST_F(ToolDialogsTest, ImportDialogImportsIntoTheCurrentFolder)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("json")));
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
    // The expectations pin the dialog's messages exactly as it gives them, spacing included.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("got 43C291 ."), QStringLiteral("got 43C291 ."),
                                     QStringLiteral("Finished all  json files in the specified folder.\n")}));
    // The CSV starts with an empty line, has no final newline and gives six fields per record:
    // Icao, Mdl, Op, Cou and two empty ones.
    EXPECT_EQ(readFile(QStringLiteral("Importeddata.csv")), QByteArray("\n4CA75B,Airbus A319 111,Ernest Air,,,\n43C291,,,UK,,"));
    EXPECT_TRUE(dialog.importButton()->isEnabled());

    // A cancelled chooser keeps the folder; OK closes.
    chosenFolder.clear();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
    // An empty answer from the chooser leaves the folder field as it was.
    EXPECT_EQ(dialog.folderEdit()->text(), dir.filePath(QStringLiteral("json")));
    // The dialog is shown so that the click on OK reaches a visible button and accepts it.
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
