/*
 * Tests the typed settings store, dialogTextToInt, and the atlas folder, atlas zoom, label
 * position and start option dialogs. The fixture points Settings at a file in a temporary folder
 * and sends messages, opened URLs and the folder chooser through hooks into its own fields, so
 * each test reads exactly what the user would have seen. Two helpers drive the failure paths: a
 * folder in the store file's place makes the store unopenable, and a file in its folder's place
 * makes it open empty but refuse writes. The dialogs' message texts name a registry key even
 * though the store is a file, and the tests compare them word for word.
 */
#include "ui/display_state.h"
#include "ui/settings.h"
#include "dialogs/settings_dialogs.h"
#include "ui/shell_services.h"
#include "support/gui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString kFirstRunHint =
    QStringLiteral("This message might appear if this is the first time you have run the program.");

// The message shown when a setting's key cannot be created: "AtlasZoom", for example, ends the key
// path with Software\NAVRO\AtlasZoom, followed by a blank line and the first-run hint.
QString creationMessage(const char* value)
{
    return QStringLiteral("An error occurred creating the registry key\nHKEY_CURRENT_USER\nSoftware\\NAVRO\\") +
           QString::fromLatin1(value) + QStringLiteral("\n\n") + kFirstRunHint;
}

// Each test gets its own settings file and records the messages, links and
// folder chooser calls instead of showing anything.
class SettingsDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        storeFile = dir.filePath(QStringLiteral("NAVRO.conf"));
        Settings::setStoreFileForTests(storeFile);
        ShellHooks::setMessageHook([this](const QString& text) { messages.append(text); });
        ShellHooks::setOpenUrlHook([this](const QUrl& url) { openedUrls.append(url); });
        // The chooser hook returns chosenFolder, and an empty string stands for a cancelled
        // chooser.
        ShellHooks::setChooseFolderHook([this] { return chosenFolder; });
    }
    void TearDown() override { restoreDefaultTestHooks(); }

    // The view's state that the label position dialog sets.
    DisplayState state;
    DisplayState& displayState() { return state; }

    // A store that cannot even be opened: its file is a folder.
    void makeStoreUnopenable()
    {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("store")));
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("store")));
    }
    // A store that opens (empty) but cannot be written: its folder is a file.
    void makeStoreUnwritable()
    {
        QFile blocker(dir.filePath(QStringLiteral("blocker")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("blocker/NAVRO.conf")));
    }

    // Finds a button by object name and clicks it; a failed ASSERT here only leaves this helper,
    // and the test goes on to its next line.
    static void click(QDialog& dialog, const char* name)
    {
        auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Types key by key instead of calling setText, so the edit handles the text the same way it
    // handles typing.
    static void typeInto(QLineEdit* edit, const QString& text)
    {
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    QTemporaryDir dir;
    QString storeFile;
    QStringList messages;
    QList<QUrl> openedUrls;
    QString chosenFolder;
};

// --- The settings store ------------------------------------------------------

TEST_F(SettingsDialogsTest, StoreKeepsDwordsAndStringsApartByType)
{
    // A new store has no key and no values.
    EXPECT_FALSE(Settings::keyExists());
    EXPECT_FALSE(Settings::readDword(QStringLiteral("AtlasZoom")));

    // 0xfffffffe, near the top of the unsigned range, comes back unchanged.
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("AtlasZoom"), 0xfffffffeu));
    // "13" is kept as a string, not as the DWORD it looks like.
    ASSERT_TRUE(Settings::writeString(QStringLiteral("AtlasFolder"), QStringLiteral("13")));
    EXPECT_TRUE(Settings::keyExists());
    EXPECT_EQ(Settings::readDword(QStringLiteral("AtlasZoom")), 0xfffffffeu);
    EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")), QStringLiteral("13"));
    // A value of the other type reads as absent.
    EXPECT_FALSE(Settings::readString(QStringLiteral("AtlasZoom")));
    EXPECT_FALSE(Settings::readDword(QStringLiteral("AtlasFolder")));
    // A string that looks like the stored form of a DWORD stays a string.
    ASSERT_TRUE(Settings::writeString(QStringLiteral("Text"), QStringLiteral("@ByteArray(dword:00000001)")));
    EXPECT_FALSE(Settings::readDword(QStringLiteral("Text")));
    EXPECT_EQ(Settings::readString(QStringLiteral("Text")), QStringLiteral("@ByteArray(dword:00000001)"));
}

TEST_F(SettingsDialogsTest, StoreKeepsAwkwardStringsWhole)
{
    // A null string, a path full of characters the INI format treats specially, leading and
    // trailing blanks, non-Latin letters and 600 characters each have to come back exactly as
    // written.
    const QString values[] = {
        QString(),
        QStringLiteral("/media/maps/Reading, Berkshire; \"atlas\" = #1 \\ 50% [set]"),
        QStringLiteral(" leading and trailing blanks "),
        QStringLiteral("Zürich Île ÆØÅ ĳ 東京"),
        QString(600, u'x'),
    };
    for (const QString& value : values) {
        ASSERT_TRUE(Settings::writeString(QStringLiteral("AtlasFolder"), value));
        EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")), value);
    }
}

TEST_F(SettingsDialogsTest, FailedWriteIsReportedAndLeavesNothingBehind)
{
    makeStoreUnwritable();
    // The unwritable store opens empty, so creating the key succeeds, but the write fails with an
    // error code and leaves neither the value nor the key behind.
    EXPECT_TRUE(Settings::createKey());
    EXPECT_FALSE(Settings::writeDword(QStringLiteral("StartRadio"), 1));
    EXPECT_NE(Settings::lastWriteError(), 0u);
    EXPECT_FALSE(Settings::readDword(QStringLiteral("StartRadio")));
    EXPECT_FALSE(Settings::keyExists());

    makeStoreUnopenable();
    // When the store cannot be opened at all, even creating the key fails.
    EXPECT_FALSE(Settings::createKey());
    EXPECT_FALSE(Settings::writeString(QStringLiteral("AtlasFolder"), QStringLiteral("x")));
}

TEST_F(SettingsDialogsTest, DamagedStoreIsReadAsFarAsItGoesAndTheFirstWriteKeepsTheChoice)
{
    // A section header without its bracket: Qt reports a format error, keeps
    // the values it could read and rewrites the file whole on the next write.
    QFile damaged(storeFile);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("[General\nStartRadio=@ByteArray(dword:00000000)\nStartview=@ByteArray(dword:00000001)\n");
    damaged.close();

    // The damaged file still counts as an existing key, and the values after the broken header
    // read normally.
    EXPECT_TRUE(Settings::keyExists());
    EXPECT_EQ(Settings::readDword(QStringLiteral("Startview")), 1u);
    {
        CStartOptions dialog;
        EXPECT_TRUE(messages.isEmpty());
        // The stored StartRadio of 0 leaves the box unchecked; clicking it and pressing OK saves
        // 1.
        EXPECT_FALSE(dialog.startRadioBox()->isChecked());
        QTest::mouseClick(dialog.startRadioBox(), Qt::LeftButton);
        click(dialog, "okButton");
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(Settings::lastWriteError(), 0u);
    EXPECT_EQ(Settings::readDword(QStringLiteral("StartRadio")), 1u);
    EXPECT_EQ(Settings::readDword(QStringLiteral("Startview")), 1u);
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    // The rewritten file holds the new value in the store's DWORD form.
    EXPECT_TRUE(damaged.readAll().contains("StartRadio=@ByteArray(dword:00000001)"));
}

TEST_F(SettingsDialogsTest, BinaryValuesInADamagedStoreAreDroppedNotTrusted)
{
    // Found by fuzzing: Qt reads an "@Variant(" value as a binary stream and
    // trusts its lengths, so these lines ask for tens of gigabytes (where the
    // system refuses, the program ends before its window shows). Plain or
    // escaped, as a value or a list element, they go; the program's own
    // values stay.
    const QByteArray found = QByteArray::fromBase64(
        "W0dlbmVyYWxdCkF0bGFzRm9sZGVyPS9ob21lL3VzZXIvYXRsYXMKQXRsYXNab29tPUBCeXRlQXJyYXkoW0dlbmVyYWxdCkF0bGFzRm9sZGVyPSJA"
        "Qnl0ZUFycmF5KHgpIgpBdGxhc1pvb209QEJ5dGVBcnJheSgqZHdvcmQ6ZmR3b3I6MDAwMDAwMGIpCkV4PUBWYXJpYW50KFwwXDBcMFx0cmFTZW5z"
        "aXRpdml0eT1AQnl0ZUFycmF5KGR3b3JkOjAwMDAwMDAxKQpMYWJlbFBvc2l0aW9uPUBCeXRlQWZmZmZycmZhZnk=");
    const QByteArray blob = "\\0\\0\\0\\n\\xe4\\xc2\\xa6\\xcb\\0";
    // The values found by fuzzing first, then the same @Variant( value written plainly, escaped in
    // two ways, as a list element and after a line continuation.
    const QByteArray cases[] = {
        found,
        "[General]\nEx=@Variant(" + blob + ")\n",
        "[General]\nEx=\\x40Variant(" + blob + ")\n",
        "[General]\nEx=\"\\100Variant(" + blob + ")\"\n",
        "[General]\nEx=a, @Variant(" + blob + ")\n",
        "[General]\nEx=x\\\n@Variant(" + blob + ")\n",
    };
    for (const QByteArray& text : cases) {
        QFile damaged(storeFile);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Startview is written after the dropped line to show that what follows it is still read.
        damaged.write(text + "\nStartview=@ByteArray(dword:00000001)\n");
        damaged.close();
        EXPECT_EQ(Settings::readDword(QStringLiteral("Startview")), 1u) << text.toStdString();
        EXPECT_FALSE(Settings::readString(QStringLiteral("Ex")));
        // A write after reading the damaged file has to succeed and read back.
        ASSERT_TRUE(Settings::writeDword(QStringLiteral("StartRadio"), 1));
        EXPECT_EQ(Settings::readDword(QStringLiteral("StartRadio")), 1u);
    }
}

TEST_F(SettingsDialogsTest, OverLongAtlasFolderIsRefusedNotCut)
{
    ASSERT_TRUE(Settings::writeString(QStringLiteral("AtlasFolder"), QStringLiteral("/maps")));
    // One slash and 100 × 1024 letters make 102401 characters, the count the message states.
    const QString huge = QStringLiteral("/") + QString(100 * 1024, u'a');
    // Both OK and Apply refuse the path, and each is tried on a fresh dialog.
    for (const char* button : {"okButton", "applyButton"}) {
        messages.clear();
        CAtlasFolder dialog;
        dialog.folderEdit()->setText(huge);
        EXPECT_EQ(dialog.folderEdit()->text().size(), huge.size()) << "the edit keeps the whole text";
        click(dialog, button);
        ASSERT_EQ(messages.size(), 1) << button;
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The atlas folder path is too long (102401 characters)")))
            << messages[0].toStdString();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << "the dialog stays open for a shorter path";
        EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")), QStringLiteral("/maps"));
    }

    // A stored over-long path is shown whole, not cut on the way.
    ASSERT_TRUE(Settings::writeString(QStringLiteral("AtlasFolder"), huge));
    CAtlasFolder reopened;
    EXPECT_EQ(reopened.folderEdit()->text(), huge);
}

TEST(DialogTextToInt, ReadsLikeTheOldDialogs)
{
    struct Case {
        const char* text;
        int value;
    };
    // Leading blanks and a sign are accepted, the digits are read up to the first other character
    // ("  12x" gives 12, "1 2" gives 1), text without digits gives 0, and numbers out of range
    // stop at INT_MAX or INT_MIN.
    const Case cases[] = {{"40", 40},          {"-3", -3},      {"abc", 0},
                          {"", 0},             {"  12x", 12},   {"+7", 7},
                          {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"1 2", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(dialogTextToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    }
}

// --- Atlas zoom --------------------------------------------------------------

TEST_F(SettingsDialogsTest, AtlasZoomOkSavesTheTypedNumber)
{
    struct Case {
        const char* typed;
        uint32_t saved;
    };
    // A negative or unreadable number is saved as 0.
    const Case cases[] = {{"-3", 0}, {"40", 40}, {"abc", 0}, {"13", 13}, {"0", 0}};
    for (const Case& c : cases) {
        CAtlasZoom dialog;
        typeInto(dialog.zoomEdit(), QString::fromLatin1(c.typed));
        click(dialog, "okButton");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(Settings::readDword(QStringLiteral("AtlasZoom")), c.saved) << c.typed;
    }
}

TEST_F(SettingsDialogsTest, AtlasZoomFirstRunSaysTheValueIsMissingThenShowsTheStoredOne)
{
    {
        CAtlasZoom dialog;
        // The missing value is reported once on opening, and the edit is left blank.
        EXPECT_EQ(messages, QStringList{QStringLiteral("Unable read the Atlas zoom level from the registry.")});
        EXPECT_EQ(dialog.zoomEdit()->text(), QString());
        click(dialog, "cancelButton");
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // Cancel leaves the store empty, without even a key.
    EXPECT_FALSE(Settings::keyExists()) << "Cancel wrote something";

    messages.clear();
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("AtlasZoom"), 13));
    CAtlasZoom dialog;
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(dialog.zoomEdit()->text(), QStringLiteral("13"));

    // Only the low 16 bits are shown.
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("AtlasZoom"), 0x10005));
    CAtlasZoom wide;
    EXPECT_EQ(wide.zoomEdit()->text(), QStringLiteral("5"));
}

TEST_F(SettingsDialogsTest, AtlasZoomSpinSteps)
{
    struct Case {
        const char* start;
        bool up;
        const char* result;
    };
    // Down stops at 0 and leaves a negative number as it is, unreadable text counts as 0 so Up
    // gives 1, and Up stops at 2147483647.
    const Case cases[] = {{"0", false, "0"}, {"17", true, "18"},  {"5", false, "4"},
                          {"abc", true, "1"}, {"-5", false, "-5"}, {"2147483647", true, "2147483647"}};
    CAtlasZoom dialog;
    for (const Case& c : cases) {
        dialog.zoomEdit()->setText(QString::fromLatin1(c.start));
        QTest::mouseClick(c.up ? dialog.spinUp() : dialog.spinDown(), Qt::LeftButton);
        EXPECT_EQ(dialog.zoomEdit()->text(), QString::fromLatin1(c.result)) << c.start << (c.up ? " up" : " down");
    }
    // The arrow keys in the edit work the spin control too.
    dialog.zoomEdit()->setText(QStringLiteral("9"));
    QTest::keyClick(dialog.zoomEdit(), Qt::Key_Up);
    EXPECT_EQ(dialog.zoomEdit()->text(), QStringLiteral("10"));
    QTest::keyClick(dialog.zoomEdit(), Qt::Key_Down);
    QTest::keyClick(dialog.zoomEdit(), Qt::Key_Down);
    EXPECT_EQ(dialog.zoomEdit()->text(), QStringLiteral("8"));
}

TEST_F(SettingsDialogsTest, AtlasZoomWebHelpAndUnopenableStore)
{
    {
        CAtlasZoom dialog;
        click(dialog, "webHelpButton");
        ASSERT_EQ(openedUrls.size(), 1);
        EXPECT_EQ(openedUrls[0], helpPageUrl(QStringLiteral("atlas-folder.html")));
    }
    messages.clear();
    makeStoreUnopenable();
    CAtlasZoom dialog;
    // The unopenable store is reported on opening; OK still closes the dialog, and its failed save
    // adds no second message.
    EXPECT_EQ(messages, QStringList{creationMessage("AtlasZoom")});
    typeInto(dialog.zoomEdit(), QStringLiteral("12"));
    click(dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << "OK closes even when nothing can be saved";
    EXPECT_EQ(messages.size(), 1) << "saving failures are not reported";
}

// --- Atlas folder ------------------------------------------------------------

TEST_F(SettingsDialogsTest, AtlasFolderFirstRunMessageAndSaving)
{
    {
        CAtlasFolder dialog;
        // The first-run text for the folder is compared exactly, including the comma before
        // Software.
        EXPECT_EQ(messages,
                  QStringList{QStringLiteral(
                      "Unable read the Trekbuddy folder name from the registry.\n\n The registry key\n"
                      "HKEY_CURRENT_USER\n,Software\\NAVRO\\AtlasFolder\ncould not be opened.\n\n"
                      "This message will stop appearing once you have set the Default Atlas Folder.\n")});
        typeInto(dialog.folderEdit(), QStringLiteral("/maps/never saved"));
        click(dialog, "cancelButton");
    }
    // Cancel keeps the typed folder out of the store.
    EXPECT_FALSE(Settings::readString(QStringLiteral("AtlasFolder"))) << "Cancel wrote the folder";

    {
        CAtlasFolder dialog;
        typeInto(dialog.folderEdit(), QStringLiteral("/maps/Reading atlas"));
        click(dialog, "okButton");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")), QStringLiteral("/maps/Reading atlas"));

    messages.clear();
    CAtlasFolder reopened;
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(reopened.folderEdit()->text(), QStringLiteral("/maps/Reading atlas"));
}

TEST_F(SettingsDialogsTest, LongAtlasFolderReadsBackWhole)
{
    // Folder names of 150 characters and more used to be cut when read back.
    const QString longFolder = QStringLiteral("/") + QString(199, u'a');
    ASSERT_EQ(longFolder.size(), 200);
    {
        CAtlasFolder dialog;
        dialog.folderEdit()->setText(longFolder);
        click(dialog, "okButton");
    }
    messages.clear();
    CAtlasFolder reopened;
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(reopened.folderEdit()->text(), longFolder);
    EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")), longFolder);
}

TEST_F(SettingsDialogsTest, AtlasFolderBrowseOpenAndHelp)
{
    ASSERT_TRUE(Settings::writeString(QStringLiteral("AtlasFolder"), QStringLiteral("/maps/old")));
    CAtlasFolder dialog;

    // An empty chosen folder means the chooser was cancelled, so the edit keeps the stored folder.
    chosenFolder.clear(); // cancelled chooser
    click(dialog, "browseButton");
    EXPECT_EQ(dialog.folderEdit()->text(), QStringLiteral("/maps/old"));

    chosenFolder = QStringLiteral("/maps/new");
    click(dialog, "browseButton");
    EXPECT_EQ(dialog.folderEdit()->text(), QStringLiteral("/maps/new"));
    // Browse only changes the edit; nothing is saved until OK or Apply.
    EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")), QStringLiteral("/maps/old")) << "Browse saved";

    click(dialog, "openFolderButton");
    click(dialog, "webHelpButton");
    ASSERT_EQ(openedUrls.size(), 2);
    // Open current folder opens what the edit shows, not the stored folder.
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(QStringLiteral("/maps/new")));
    EXPECT_EQ(openedUrls[1], helpPageUrl(QStringLiteral("atlas-folder.html")));
    // A dialog that has neither been shown nor closed is not visible and still has result 0, so
    // either state passes.
    EXPECT_TRUE(dialog.isVisible() || dialog.result() == 0) << "these buttons do not close the dialog";
}

TEST_F(SettingsDialogsTest, AtlasFolderApplySavesAndSwitchesToTheMap)
{
    int mapShown = 0;
    // The callback stands for the view's Map command, which Apply runs after saving.
    CAtlasFolder dialog([&mapShown] { ++mapShown; });
    typeInto(dialog.folderEdit(), QStringLiteral("/maps/applied"));
    click(dialog, "applyButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")), QStringLiteral("/maps/applied"));
    EXPECT_EQ(mapShown, 1) << "the view's Map command runs once";
}

TEST_F(SettingsDialogsTest, AtlasFolderUnopenableStore)
{
    makeStoreUnopenable();
    CAtlasFolder dialog;
    EXPECT_EQ(messages, QStringList{creationMessage("AtlasFolder")});
    typeInto(dialog.folderEdit(), QStringLiteral("/maps/x"));
    click(dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages.size(), 1) << "saving failures are not reported";
}

TEST_F(SettingsDialogsTest, ChooseFolderCancelledGivesAnEmptyString)
{
    // An empty hook makes ChooseFolder show the real chooser; the zero-delay timer fires once its
    // modal event loop is running, records its title and rejects it. Without a modal widget the
    // title stays empty and the title check fails.
    ShellHooks::setChooseFolderHook({});
    QString title;
    QTimer::singleShot(0, [&title] {
        QWidget* chooser = QApplication::activeModalWidget();
        if (!chooser)
            return;
        title = chooser->windowTitle();
        qobject_cast<QDialog*>(chooser)->reject();
    });
    EXPECT_EQ(ChooseFolder(), QString());
    EXPECT_EQ(title, QStringLiteral("Select a directory..."));
}

// --- Label position ----------------------------------------------------------

TEST_F(SettingsDialogsTest, LabelPositionOpeningAppliesTheStoredValueEvenOnCancel)
{
    struct Case {
        std::optional<uint32_t> stored;
        int button; // 0 right, 1 above, 2 below
        int32_t position;
    };
    // No value or 0 selects Right, 1 Above and 2 Below; the out-of-range 7 selects Right and
    // applies 0. Opening applies the stored position even when the dialog is cancelled afterwards.
    const Case cases[] = {{std::nullopt, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 0, 0}};
    for (const Case& c : cases) {
        // A separate store file for each case, named after its stored value, or 99 when nothing is
        // stored.
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("label%1.conf").arg(c.stored.value_or(99))));
        if (c.stored) {
            ASSERT_TRUE(Settings::writeDword(QStringLiteral("LabelPosition"), *c.stored));
        }
        displayState().LabelPosition = 2;
        CLabelposition dialog(state);
        QRadioButton* buttons[] = {dialog.rightButton(), dialog.aboveButton(), dialog.belowButton()};
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(buttons[b]->isChecked(), b == c.button) << "stored " << c.stored.value_or(99) << " button " << b;
        }
        click(dialog, "cancelButton");
        EXPECT_EQ(displayState().LabelPosition, c.position) << "stored " << c.stored.value_or(99);
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsDialogsTest, LabelPositionOkSavesAndApplies)
{
    CLabelposition dialog(state);
    QTest::mouseClick(dialog.belowButton(), Qt::LeftButton);
    // Opening on the empty store applied 0, and clicking Below changes nothing until OK.
    EXPECT_EQ(displayState().LabelPosition, 0) << "applied before OK";
    click(dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(displayState().LabelPosition, 2);
    EXPECT_EQ(Settings::readDword(QStringLiteral("LabelPosition")), 2u);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsDialogsTest, LabelPositionFailures)
{
    makeStoreUnopenable();
    {
        displayState().LabelPosition = 1;
        CLabelposition dialog(state);
        // With the store unopenable, opening applies 0, checks no button and reports nothing.
        EXPECT_EQ(displayState().LabelPosition, 0);
        EXPECT_FALSE(dialog.rightButton()->isChecked() || dialog.aboveButton()->isChecked() ||
                     dialog.belowButton()->isChecked());
        EXPECT_TRUE(messages.isEmpty());
        QTest::mouseClick(dialog.aboveButton(), Qt::LeftButton);
        click(dialog, "okButton");
        // This creation message has no first-run hint, unlike the ones built by creationMessage.
        EXPECT_EQ(messages, QStringList{QStringLiteral("An error occurred creating the registry key\n"
                                                       "HKEY_CURRENT_USER\nSoftware\\NAVRO\\LabelPosition")});
        EXPECT_EQ(displayState().LabelPosition, 0) << "nothing changes when the key cannot be created";
    }

    messages.clear();
    makeStoreUnwritable();
    CLabelposition dialog(state);
    QTest::mouseClick(dialog.aboveButton(), Qt::LeftButton);
    click(dialog, "okButton");
    // The message starts with the write error code in hex.
    EXPECT_EQ(messages, QStringList{QStringLiteral("0x5\nAn error occurred writing the LabelPosition setting to the "
                                                   "registry.\nHKEY_CURRENT_USER\nSoftware\\NAVRO\\LabelPosition")});
    EXPECT_EQ(displayState().LabelPosition, 1) << "the chosen position applies even when it cannot be saved";
}

// --- Start options -----------------------------------------------------------

TEST_F(SettingsDialogsTest, StartOptionsFirstRunOkSavesZeroAndZero)
{
    CStartOptions dialog;
    // An empty store is a first run: nothing is reported and nothing is checked.
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(dialog.startRadioBox()->isChecked());
    EXPECT_FALSE(dialog.textModeButton()->isChecked());
    EXPECT_FALSE(dialog.mapModeButton()->isChecked());
    EXPECT_FALSE(dialog.replayModeButton()->isChecked());
    click(dialog, "okButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK with nothing checked saves 0 for both settings.
    EXPECT_EQ(Settings::readDword(QStringLiteral("StartRadio")), 0u);
    EXPECT_EQ(Settings::readDword(QStringLiteral("Startview")), 0u);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsDialogsTest, StartOptionsShowTheStoredValues)
{
    struct Case {
        std::optional<uint32_t> startRadio, startView;
        bool radioChecked;
        int viewButton; // -1 none
    };
    // Any nonzero StartRadio, 5 among them, checks the box; Startview 0, 1 and 2 select text, map
    // and replay mode, and 7 selects none.
    const Case cases[] = {
        {1, 1, true, 1},  {0, 0, false, 0}, {5, 2, true, 2}, {1, 7, true, -1},
        {1, std::nullopt, true, -1},
        {std::nullopt, 2, false, -1}, // without StartRadio the view mode is not read either
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh store file for each case, so no value carries over from the case before.
        Settings::setStoreFileForTests(dir.filePath(QStringLiteral("start%1.conf").arg(n++)));
        if (c.startRadio) {
            ASSERT_TRUE(Settings::writeDword(QStringLiteral("StartRadio"), *c.startRadio));
        }
        if (c.startView) {
            ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), *c.startView));
        }
        CStartOptions dialog;
        EXPECT_EQ(dialog.startRadioBox()->isChecked(), c.radioChecked) << "case " << n;
        QRadioButton* buttons[] = {dialog.textModeButton(), dialog.mapModeButton(), dialog.replayModeButton()};
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(buttons[b]->isChecked(), b == c.viewButton) << "case " << n << " button " << b;
        }
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SettingsDialogsTest, StartOptionsOkAndCancel)
{
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("StartRadio"), 0));
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 0));
    {
        CStartOptions dialog;
        QTest::mouseClick(dialog.startRadioBox(), Qt::LeftButton);
        QTest::mouseClick(dialog.replayModeButton(), Qt::LeftButton);
        click(dialog, "cancelButton");
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Settings::readDword(QStringLiteral("StartRadio")), 0u);
    EXPECT_EQ(Settings::readDword(QStringLiteral("Startview")), 0u);

    CStartOptions dialog;
    QTest::mouseClick(dialog.startRadioBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.replayModeButton(), Qt::LeftButton);
    click(dialog, "okButton");
    EXPECT_EQ(Settings::readDword(QStringLiteral("StartRadio")), 1u);
    EXPECT_EQ(Settings::readDword(QStringLiteral("Startview")), 2u);
}

TEST_F(SettingsDialogsTest, StartOptionsFailureMessages)
{
    makeStoreUnopenable();
    {
        CStartOptions dialog;
        // Both settings are reported on opening, StartRadio first, and again when OK tries to save
        // them; OK still closes the dialog.
        EXPECT_EQ(messages, (QStringList{creationMessage("StartRadio"), creationMessage("Startview")}));
        messages.clear();
        click(dialog, "okButton");
        EXPECT_EQ(messages, (QStringList{creationMessage("StartRadio"), creationMessage("Startview")}));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }

    messages.clear();
    makeStoreUnwritable();
    CStartOptions dialog;
    EXPECT_TRUE(messages.isEmpty()) << "an empty store that opens is a first run";
    click(dialog, "okButton");
    // Each failed write gets its own message, in the order the settings are saved.
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("0x5\nAn error occurred writing the StartRadio setting to the registry.\n"
                                          "HKEY_CURRENT_USER\nSoftware\\NAVRO\\StartRadio"),
                           QStringLiteral("0x5\nAn error occurred writing the Startview setting to the registry.\n"
                                          "HKEY_CURRENT_USER\nSoftware\\NAVRO\\Startview")}));
}

TEST_F(SettingsDialogsTest, DialogCaptionsAndTexts)
{
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("StartRadio"), 0));
    CAtlasFolder folder;
    CAtlasZoom zoom;
    CLabelposition label(state);
    CStartOptions start;
    EXPECT_EQ(folder.windowTitle(), QStringLiteral("Default Trekbuddy atlas folder"));
    EXPECT_EQ(zoom.windowTitle(), QStringLiteral("Choose a layer display zoom."));
    EXPECT_EQ(label.windowTitle(), QStringLiteral("Aerovane label positions"));
    EXPECT_EQ(start.windowTitle(), QStringLiteral("Aerovane Start options"));

    // Collects the button texts sorted by name, leaving out buttons without text, so the
    // comparisons do not depend on layout order.
    auto buttonTexts = [](QDialog& d) {
        QStringList texts;
        for (auto* b : d.findChildren<QAbstractButton*>())
            if (!b->text().isEmpty())
                texts << b->text();
        texts.sort();
        return texts;
    };
    EXPECT_EQ(buttonTexts(folder), (QStringList{"&Browse", "Apply and view map", "Cancel", "OK", "Open current folder",
                                                "Web Help"}));
    // The zoom dialog's button reads "Web help" with a small h, unlike the folder dialog's "Web
    // Help".
    EXPECT_EQ(buttonTexts(zoom), (QStringList{"Cancel", "OK", "Web help"}));
    EXPECT_EQ(buttonTexts(label), (QStringList{"Above", "Below", "Cancel", "OK", "Right"}));
    EXPECT_EQ(buttonTexts(start),
              (QStringList{" - Map mode, show the aircraft on a map.", " - Replay mode, replay the aircraft on a map.",
                           " - Start radio", " - Text mode, list the aircraft.", "Cancel", "OK"}));
    // OK is the default button, so Enter in the folder dialog presses it.
    EXPECT_TRUE(folder.findChild<QPushButton*>(QStringLiteral("okButton"))->isDefault());
}

} // namespace
