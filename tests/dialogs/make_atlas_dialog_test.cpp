// Trekbuddy -> "Make atlas...": made off the window thread with progress,
// cancellable, and offered as the default atlas folder when done.
#include "dialogs/make_atlas_dialog.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "support/gui_test_support.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Each test gets a temporary settings store and an empty atlas folder; the question hook records
// each question and answers with answer, true by default, so the offer to make the new atlas the
// default folder is accepted.
struct MakeAtlasDialogTest : ::testing::Test {
    void SetUp() override
    {
        Settings::setStoreFileForTests(store.filePath(QStringLiteral("NAVRO.conf")));
        ShellHooks::setQuestionHook([this](const QString& text) {
            questions << text;
            return answer;
        });
        ShellHooks::setMessageHook([this](const QString& text) { messages << text; });
    }
    void TearDown() override { restoreDefaultTestHooks(); }

    // Fills the make form: output folder, atlas name "Test", the area's bounds in degrees and the
    // first and last zoom levels.
    void fill(CDialogMakeAtlas& d, double n, double s, double w, double e, int from, int to)
    {
        d.folderEdit()->setText(atlas.path());
        d.nameEdit()->setText(QStringLiteral("Test"));
        d.north()->setValue(n);
        d.south()->setValue(s);
        d.west()->setValue(w);
        d.east()->setValue(e);
        d.zoomFrom()->setValue(from);
        d.zoomTo()->setValue(to);
    }

    QTemporaryDir store, atlas;
    QStringList questions, messages;
    bool answer = true;
};
} // namespace

TEST_F(MakeAtlasDialogTest, MakesTheAtlasOffTheWindowThreadAndOffersItAsTheDefault)
{
    CDialogMakeAtlas dialog;
    // A small area, 52 to 51 north and 1 west to 1 east at zoom levels 7 and 8, so the work
    // finishes well within the wait below.
    fill(dialog, 52, 51, -1, 1, 7, 8);
    dialog.show();
    QTest::mouseClick(dialog.makeButton(), Qt::LeftButton);
    // Still running just after the click shows the click returned before the work ended; the
    // disabled Make button keeps a second run from starting.
    EXPECT_TRUE(dialog.running());
    EXPECT_FALSE(dialog.makeButton()->isEnabled());
    // The window thread stays free: the events keep flowing while the tiles are made.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 60000);
    EXPECT_EQ(dialog.progressBar()->value(), 100);
    saveScreenshot(dialog.grab().toImage(), "make_atlas_dialog");
    // A single question offers the folder; with the answer true, AtlasFolder holds its absolute
    // path and AtlasZoom holds the first zoom level, 7.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QDir(atlas.path()).absolutePath()));
    EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")).value_or(QString()), QDir(atlas.path()).absolutePath());
    EXPECT_EQ(Settings::readDword(QStringLiteral("AtlasZoom")).value_or(0), 7u);
    // Each level gets a folder named after the atlas and its two-digit zoom, holding a .map file
    // and a set folder of tiles.
    EXPECT_TRUE(QFileInfo::exists(atlas.filePath(QStringLiteral("Test_08/Test_08.map"))));
    EXPECT_TRUE(QFileInfo::exists(atlas.filePath(QStringLiteral("Test_07/set/t_0_0.png"))));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join(u'\n'));
}

TEST_F(MakeAtlasDialogTest, CancelStopsTheWorkAndKeepsTheDefaultFolder)
{
    Settings::writeString(QStringLiteral("AtlasFolder"), QStringLiteral("/old/atlas"));
    CDialogMakeAtlas dialog;
    fill(dialog, 56, 44, -10, 20, 8, 9); // a few thousand tiles: far more than can be made before Cancel
    dialog.show();
    QTest::mouseClick(dialog.makeButton(), Qt::LeftButton);
    // ASSERT, because a run that had already ended could not show that Cancel stops it.
    ASSERT_TRUE(dialog.running());
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 30000);
    EXPECT_TRUE(dialog.statusLabel()->text().contains(QStringLiteral("Cancelled"))) << qPrintable(dialog.statusLabel()->text());
    // A progress value below 100 shows that the work stopped part way.
    EXPECT_LT(dialog.progressBar()->value(), 100);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    // A cancelled run asks nothing, so the stored default folder stays as it was.
    EXPECT_EQ(Settings::readString(QStringLiteral("AtlasFolder")).value_or(QString()), QStringLiteral("/old/atlas"));
    EXPECT_TRUE(dialog.makeButton()->isEnabled());
}

TEST_F(MakeAtlasDialogTest, AWrongAreaIsReportedAndNothingStarts)
{
    CDialogMakeAtlas dialog;
    fill(dialog, 50, 51, -1, 1, 7, 8); // south above north
    QTest::mouseClick(dialog.makeButton(), Qt::LeftButton);
    // The area is refused before anything starts: a single message naming north, and no file
    // written to the atlas folder.
    EXPECT_FALSE(dialog.running());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("north")));
    EXPECT_TRUE(QDir(atlas.path()).isEmpty());
}
