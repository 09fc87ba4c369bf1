/*
 * Checks that every help page in the source resources reaches both the build tree and an install
 * unchanged, with each relative link between pages resolving, and that the program's help links
 * open those installed pages. The fixture's shell hooks collect messages and opened URLs in place
 * of a message box or browser, and TearDown puts the default test hooks back. The last test swaps
 * in a URL hook that reports failure, to check what the user is told when no browser starts or a
 * page is absent.
 */
#include "dialogs/about_dialog.h"
#include "dialogs/settings_dialogs.h"
#include "ui/shell_services.h"
#include "ui/strings.h"
#include "support/gui_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened reads as an empty array, so a missing or unreadable page fails
    // the byte comparison instead of stopping the run.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList sourcePages()
{
    // Only plain files, sorted by name; AEROVANE_SOURCE_DIR is a build-supplied macro that points
    // at the source tree.
    return QDir(QStringLiteral(AEROVANE_SOURCE_DIR "/resources/help")).entryList(QDir::Files, QDir::Name);
}

// Every page of the source tree is in `folder`, unchanged, and every link
// between the pages leads to one of them.
void expectCompleteHelpFolder(const QString& folder)
{
    // An empty folder is how findHelpFolder reports that nothing was found.
    ASSERT_FALSE(folder.isEmpty());
    const QStringList pages = sourcePages();
    // Without this, a wrong source path would give an empty list and the loop below would pass
    // without checking anything.
    ASSERT_TRUE(pages.contains(QStringLiteral("index.html")));
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString installed = QDir(folder).filePath(page);
        ASSERT_TRUE(QFileInfo::exists(installed));
        EXPECT_EQ(readAll(installed), readAll(QStringLiteral(AEROVANE_SOURCE_DIR "/resources/help/") + page));
        // The capture stops at a quote or a '#', so "page.html#part" is checked as "page.html" and
        // a bare "#part" captures nothing.
        static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#]*)"));
        for (const auto& match : link.globalMatch(QString::fromUtf8(readAll(installed)))) {
            const QString target = match.captured(1);
            // Any target with a colon, such as "https:" or "mailto:", carries a scheme and is not
            // a file in the folder.
            if (target.isEmpty() || target.contains(u':'))
                continue; // a web address or a link within the page
            EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(target))) << target.toStdString();
        }
    }
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShellHooks::setMessageHook([this](const QString& text) { messages << text; });
        ShellHooks::setOpenUrlHook([this](const QUrl& url) { opened << url; });
    }
    void TearDown() override { restoreDefaultTestHooks(); }
    QStringList messages;
    QList<QUrl> opened;
};

} // namespace

TEST_F(HelpTest, PagesAreFoundBesideTheBuildAndTheirLinksResolve)
{
    // The pages are looked up beside the test binary, the same place the built program would look.
    const QString folder = findHelpFolder(QCoreApplication::applicationDirPath());
    expectCompleteHelpFolder(folder);
    for (const char* page : {"atlas-folder.html", "pan-files.html", "printing.html", "description-import.html",
                             "firmware-sender.html", "network.html", "demo.html", "history.html"}) {
        // An empty URL from helpPageUrl means the page could not be found in any folder it
        // searches.
        EXPECT_FALSE(helpPageUrl(QString::fromUtf8(page)).isEmpty()) << page;
    }
}

TEST_F(HelpTest, InstallPutsThePagesWhereTheInstalledProgramLooks)
{
    QTemporaryDir prefix;
    QProcess install;
    // Installs only the "help" component into a throwaway prefix; the cmake path and build folder
    // come from build-supplied macros, and the install gets up to 60 seconds.
    install.start(QStringLiteral(AEROVANE_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(AEROVANE_BUILD_DIR), QStringLiteral("--prefix"),
                   prefix.path(), QStringLiteral("--component"), QStringLiteral("help")});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QString folder = findHelpFolder(prefix.filePath(QStringLiteral("bin")));
    // canonicalPath resolves any symbolic links in the temporary path, so it compares equal with
    // the folder findHelpFolder returns.
    EXPECT_EQ(folder, QDir(prefix.filePath(QStringLiteral("share/aerovane/help"))).canonicalPath());
    expectCompleteHelpFolder(folder);
}

TEST_F(HelpTest, TheProgramsHelpLinksOpenInstalledPages)
{
    // The About box's link.
    CAboutDlg about;
    QLabel* helpLink = nullptr;
    for (QLabel* label : about.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Help pages: <a href=")))
            helpLink = label;
    ASSERT_NE(helpLink, nullptr);
    // The text between the first and second double quotes is the href value of the label's link.
    const QString href = helpLink->text().section(u'"', 1, 1);
    // Emitting the signal directly runs the label's link handler without a mouse click.
    emit helpLink->linkActivated(href);

    // The atlas dialogs' "Web Help" buttons.
    CAtlasFolder folder;
    CAtlasZoom zoom;
    // Opening the atlas dialogs on this store may report missing settings; those messages are
    // cleared so the check at the end sees only what the clicks produce.
    messages.clear(); // what they say of the settings on opening
    folder.findChild<QPushButton*>(QStringLiteral("webHelpButton"))->click();
    zoom.findChild<QPushButton*>(QStringLiteral("webHelpButton"))->click();

    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], helpPageUrl(QStringLiteral("index.html")));
    EXPECT_EQ(opened[1], helpPageUrl(QStringLiteral("atlas-folder.html")));
    // Both atlas dialogs lead to the same atlas-folder page.
    EXPECT_EQ(opened[2], opened[1]);
    for (const QUrl& url : opened) {
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
    }
    // No message means every page opened without a problem being reported.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(HelpTest, NoBrowserOrNoPageGetsAMessage)
{
    // Returning false tells openHelpPage that nothing could show the URL, which makes it report
    // the failure.
    ShellHooks::setOpenUrlResultHook([this](const QUrl& url) {
        opened << url;
        return false; // nothing could show it
    });
    EXPECT_FALSE(openHelpPage(QStringLiteral("atlas-folder.html")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No web browser could be started to show\n")));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("atlas-folder.html")));

    opened.clear();
    // A page that is not installed is refused before any URL is handed to the hook, so nothing is
    // added to opened.
    EXPECT_FALSE(openHelpPage(QStringLiteral("missing.html")));
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("The help page \"missing.html\" is not installed.")));
}
