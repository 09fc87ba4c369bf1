/*
 * Exercises the main frame's shell through GoogleTest and QtTest: the menu tree, toolbar, status
 * bar panes, command routing, stored frame state, the About box, application start-up and
 * printing. Most tests use the ShellTest fixture. It builds a CMainFrame over a CVoskDoc and
 * installs a TestView as both central widget and command target, so each command's enablement,
 * check mark and execution can be steered through the view's handled, checked and disabled sets. A
 * test changes those sets, then either emits a menu's aboutToShow, calls updateAllCommandUi, or
 * calls notify, so that the frame asks the target again before the assertions read the QActions.
 * Frame state kept through Settings is cleared around every fixture test, so bars hidden or files
 * opened in one test never reach the next.
 */
#include "dialogs/about_dialog.h"
#include "app/command_target.h"
#include "app/commands.h"
#include "app/main_frame.h"
#include "ui/settings.h"
#include "app/view.h"
#include "app/vosk_app.h"
#include "app/vosk_doc.h"
#include "support/gui_test_support.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

namespace {

// Stands in for the view: handles the commands it is told to, reports check
// marks, records commands and the keys that reach it.
class TestView : public QWidget, public CommandTarget {
public:
    // Commands the view claims. hasCommandHandler and onCommand answer only for these ids, so
    // erasing one makes the frame treat that command as having no handler on the route.
    std::set<int> handled;
    // Ids that onUpdateCommand reports as checked; the frame reads them only when it refreshes
    // command UI, not when the set changes.
    std::set<int> checked;
    // Ids reported disabled even when handled; the frame then shows them disabled and OnCmdMsg
    // refuses them.
    std::set<int> disabled;
    // Every command carried out, in order, so tests can check both that a command arrived and that
    // it was the last one.
    QList<int> commands;
    // Keys that reached keyPressEvent, that is, keys the frame did not consume as shortcuts.
    QList<int> keys;

    // The tests rely on the frame consulting this both for enablement and for deciding whether a
    // shortcut may take a key from the view.
    bool hasCommandHandler(int id) const override { return handled.count(id) != 0; }
    // Returns false for unclaimed ids so the frame can fall back to its own handlers; claimed ids
    // are recorded and reported as handled.
    bool onCommand(int id) override
    {
        if (!handled.count(id))
            return false;
        commands.append(id);
        return true;
    }
    // Both flags are written on every call, so emptying a set takes effect at the next refresh
    // instead of leaving a stale mark.
    void onUpdateCommand(int id, CommandUi& ui) override
    {
        ui.checked = checked.count(id) != 0;
        ui.enabled = disabled.count(id) == 0;
    }
    // After changing the sets above, as a real target reports its changes.
    void notify() { commandStateChanged(); }

protected:
    // Modifier keys on their own are dropped, so a Ctrl+C click records only Key_C rather than
    // Control followed by C.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Alt)
            keys.append(key);
    }
};

// The view's own commands, as the real view handles them.
const std::set<int> kViewCommands = {
    Cmd::RadioFlightScanner, Cmd::ViewMap, Cmd::ViewTextList, Cmd::ViewStartDisplayTimer, Cmd::ViewStopDisplayTimer,
    Cmd::ViewSetTextFont, Cmd::ViewSetTextLineHeight, Cmd::ViewSetMaxTextRows, Cmd::ViewTrekbuddyMapInfo,
    Cmd::TrekbuddyAtlasFolder, Cmd::TrekbuddyAtlasZoom, Cmd::TrekbuddyMakePanFiles, Cmd::Grid1km,
    Cmd::TrekbuddyPrintZoomLevel, Cmd::OptionsAutostart, Cmd::OptionsLabelPosition, Cmd::OptionsExtraSensitivity, Cmd::OptionsNetOutputs, Cmd::RadioFeed, Cmd::FilterOff,
    Cmd::FilterBelow500, Cmd::FilterBelow3000, Cmd::FilterBelow6000, Cmd::FilterAbove300, Cmd::OverrideAutoZoom,
    Cmd::OverrideZoom9, Cmd::OverrideZoom9 + 1, Cmd::OverrideZoom9 + 2, Cmd::OverrideZoom9 + 3,
    Cmd::OverrideZoom9 + 4, Cmd::OverrideZoom9 + 5, Cmd::OverrideZoom15, Cmd::DbImportJson,
    Cmd::BrotherSendFirmware};

// Fixture that owns the document and the frame and attaches a fresh TestView before each test.
class ShellTest : public ::testing::Test {
protected:
    // Stored frame state is cleared before Create so the frame starts with default bars and an
    // empty recent-file list. The view gets StrongFocus so the key tests can focus it.
    void SetUp() override
    {
        // Each test starts without the frame state an earlier one kept.
        Settings::openFrameState()->clear();
        // ASSERT inside SetUp stops the test if Create fails, before the view is attached.
        ASSERT_TRUE(frame.Create());
        view = new TestView;
        // All the view's commands start claimed so they begin enabled; tests erase ids to simulate
        // a command with nothing on its route.
        view->handled = kViewCommands;
        view->setFocusPolicy(Qt::StrongFocus);
        frame.setCentralWidget(view);
        frame.setCommandTarget(view);
    }
    // Clearing the frame state again keeps bars hidden or files opened here out of the tests that
    // build a frame without this fixture.
    void TearDown() override
    {
        restoreDefaultTestHooks();
        Settings::openFrameState()->clear();
    }

    // Looks up the QAction bound to a command id; if none exists, a non-fatal failure naming the
    // id is recorded and null is returned.
    QAction* action(int id)
    {
        QAction* a = frame.commandAction(id);
        EXPECT_NE(a, nullptr) << id;
        return a;
    }

    // Needed by tests that depend on real window exposure: menus popped at screen coordinates,
    // hover prompts and key events routed by focus. processEvents lets the focus change settle
    // before the first synthetic event.
    void showAndFocus()
    {
        frame.show();
        frame.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        view->setFocus();
        QApplication::processEvents();
    }

    // Declared before frame, so under C++ member order it is constructed first and destroyed after
    // the frame that holds its address.
    CVoskDoc doc;
    CMainFrame frame{&doc};
    TestView* view = nullptr;
};

// Waits for the message pane to show a text. (QTRY_COMPARE would report to
// QtTest's own log, and a mismatch would not fail the test.)
::testing::AssertionResult paneShows(const CMainFrame& frame, const QString& text)
{
    // Polls for up to 2000 ms while processing events, so hover and close events are handled
    // before the text is compared. The gtest result makes EXPECT_TRUE fail on a mismatch and print
    // both texts.
    if (QTest::qWaitFor([&] { return frame.messagePaneText() == text; }, 2000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the pane shows \"" << frame.messagePaneText().toStdString()
                                         << "\", not \"" << text.toStdString() << '"';
}

// One line per menu entry: path, text, shortcut, command and prompt.
void describeMenu(QMenu* menu, const QString& path, QStringList& out)
{
    // Walks entries in menu order and recurses into submenus. Separators and submenu headers are
    // always listed, but hidden leaf actions are skipped, so only visible commands appear.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << path + QStringLiteral(" | ---");
            continue;
        }
        if (a->menu()) {
            out << path + QStringLiteral(" | ") + a->text() + QStringLiteral(" >");
            // Submenu paths join with " > " while entries use " | ", giving lines such as "&View >
            // &Toolbars and Docking Windows | Standard | 59392".
            describeMenu(a->menu(), path + QStringLiteral(" > ") + a->text(), out);
            continue;
        }
        if (!a->isVisible())
            continue;
        QString line = path + QStringLiteral(" | ") + a->text();
        if (!a->shortcut().isEmpty())
            line += QStringLiteral("\\t") + a->shortcut().toString(QKeySequence::PortableText);
        // The command id is stored in the action's data; toInt gives 0 when there is none.
        line += QStringLiteral(" | ") + QString::number(a->data().toInt());
        if (!a->statusTip().isEmpty())
            line += QStringLiteral(" | ") + a->statusTip();
        out << line;
    }
}

// Compares the whole menu bar as text, so any change to a label, order, shortcut, id or status
// prompt shows up as a diff against the expected list.
TEST_F(ShellTest, MenuTreeTextsOrderCommandsAndPrompts)
{
    QStringList lines;
    // Each top-level entry's text becomes the root of the paths of its items.
    for (QAction* top : frame.menuBar()->actions())
        describeMenu(top->menu(), top->text(), lines);

    // The entries run top to bottom per menu, menus in menu-bar order; entries without a prompt
    // end after the id.
    const QStringList expected = {
        "&File | &New\\tCtrl+N | 57600 | Create a new document",
        "&File | &Open...\\tCtrl+O | 57601 | Open an existing document",
        "&File | &Save\\tCtrl+S | 57603 | Save the active document",
        "&File | Save &As... | 57604 | Save the active document with a new name",
        "&File | ---",
        "&File | &Print...\\tCtrl+P | 57607 | Print the active document",
        "&File | Print Pre&view | 57609 | Display full pages",
        "&File | P&rint Setup... | 57606 | Change the printer and printing options",
        "&File | ---",
        "&File | Play back history... | 32885 | Play a stored day again on the map, 1 to 60 times as fast",
        "&File | ---",
        "&File | Recent File | 57616 | Open this document",
        "&File | ---",
        "&File | E&xit | 57665 | Quit the application; prompts to save documents",
        "&Edit | &Undo\\tCtrl+Z | 57643 | Undo the last action",
        "&Edit | ---",
        "&Edit | Cu&t\\tCtrl+X | 57635 | Cut the selection and put it on the Clipboard",
        "&Edit | &Copy\\tCtrl+C | 57634 | Copy the selection and put it on the Clipboard",
        "&Edit | &Paste\\tCtrl+V | 57637 | Insert Clipboard contents",
        "&View | &Toolbars and Docking Windows >",
        "&View > &Toolbars and Docking Windows | Standard | 59392",
        "&View > &Toolbars and Docking Windows | ---",
        "&View > &Toolbars and Docking Windows | Customize... | 126",
        "&View | &Status Bar | 59393 | Show or hide the status bar",
        "&View | &Map | 32772 | Show flights on a Trekbuddy map.",
        "&View | &Flights list (Text display) | 32773 | Show flights as a text list.",
        "&View | St&art display timer | 32774",
        "&View | St&op display timer | 32775",
        "&View | Set t&ext font | 32776",
        "&View | Set text line &height | 32777",
        "&View | Set maximum text &rows | 32778",
        "&View | Trekbuddy map Info | 32792",
        "&View | Statistics | 32886 | Messages, aircraft, signal levels and coverage of the last 24 hours",
        "&Trekbuddy | Default atlas folder | 32932 | Select theTrekbuddy folder that contains the zoom folders. ",
        "&Trekbuddy | Atlas zoom level | 32933 | Choose a zoom level in the atlas",
        "&Trekbuddy | Make pan files | 32934 | Make Pan file pan.jpg for the current zoom level",
        "&Trekbuddy | Make atlas... | 32960 | Make a Trekbuddy atlas of an area, offline or from a tile server",
        "&Trekbuddy | Grid Lines >",
        "&Trekbuddy > Grid Lines | None | 32779",
        "&Trekbuddy > Grid Lines | 1km | 32780",
        "&Trekbuddy > Grid Lines | 10km | 32781",
        "&Trekbuddy > Grid Lines | 100km | 32782",
        "&Trekbuddy | Grid colour >",
        "&Trekbuddy > Grid colour | Black | 32783",
        "&Trekbuddy > Grid colour | White | 32784",
        "&Trekbuddy > Grid colour | Blue | 32785",
        "&Trekbuddy > Grid colour | Red | 32786",
        "&Trekbuddy > Grid colour | Green | 32787",
        "&Trekbuddy > Grid colour | Yellow | 32788",
        "&Trekbuddy | Print >",
        "&Trekbuddy > Print | Print current zoom level | 32948 | Print the map that is open in Trekbuddy view",
        "&Trekbuddy | Shortcut key list | 32789",
        "&Options | &Autostart | 32793 | Turn on/off the automatic start of the radio",
        "&Options | &Label position | 32794 | Sets the aircraft label shown  above, right or below the aircraft",
        "&Options | Extra sensitivity | 32810 | Recover more weak replies from the next radio start on (corrects up to three unsure bits)",
        "&Options | Network outputs... | 32811 | Serve the aircraft heard to other programs as AVR, BaseStation and Beast",
        "&Options | History... | 32887 | Keep a history of the flights heard: the file and the days kept",
        "&Options | Coverage outline | 32888 | Draw the farthest range heard per bearing in the last 24 hours around the receiver on the map",
        "&Filter | Off | 32795 | Show aircraft of all heights.",
        "&Filter | Below 500 ft | 32796 | Only show aircraft with a height of less than 500 ft.",
        "&Filter | Below 3000 ft | 32797 | Only show aircraft with a height of less than 3000 ft.",
        "&Filter | Below 6000 ft | 32798 | Only show aircraft with a height of less than 6000 ft.",
        "&Filter | Above 300 ft | 32799 | Only show aircraft with a height of more than 300 ft.",
        "&Overrides | Auto zoom | 32800",
        "&Overrides | Zoom 9 | 32801",
        "&Overrides | Zoom 10 | 32802",
        "&Overrides | Zoom 11 | 32803",
        "&Overrides | Zoom 12 | 32804",
        "&Overrides | Zoom 13 | 32805",
        "&Overrides | Zoom 14 | 32806",
        "&Overrides | Zoom 15 | 32807",
        "&DB | &Import from json files | 32808",
        "&Radio | Flight scanner | 32771 | Configure and start using the USB receiver.",
        "&Radio | Take a feed... | 32812 | Show the aircraft of another receiver (Beast or AVR over the network) instead of the USB receiver's.",
        "&Help | &About Vosk... | 57664 | Display program information, version number and copyright",
        "&Brother | &Send Firmware | 32809",
    };
    // A single comparison of the lists makes gtest print both in full on failure.
    EXPECT_EQ(lines, expected);

    // The Edit commands' second keys.
    EXPECT_EQ(action(Cmd::EditCopy)->shortcuts().value(1), QKeySequence(QStringLiteral("Ctrl+Ins")));
    // value(1) yields an empty QKeySequence when there is no second shortcut, so a missing
    // alternate key fails the comparison instead of indexing out of range.
    EXPECT_EQ(action(Cmd::EditCut)->shortcuts().value(1), QKeySequence(QStringLiteral("Shift+Del")));
    EXPECT_EQ(action(Cmd::EditPaste)->shortcuts().value(1), QKeySequence(QStringLiteral("Shift+Ins")));
    EXPECT_EQ(action(Cmd::EditUndo)->shortcuts().value(1), QKeySequence(QStringLiteral("Alt+Backspace")));
}

// After one full refresh, ids with no handler anywhere must be disabled, and the view's and the
// frame's own commands enabled.
TEST_F(ShellTest, ItemsWithoutHandlersAreDisabled)
{
    frame.updateAllCommandUi();
    const int none[] = {Cmd::EditUndo,        Cmd::EditCut,          Cmd::EditCopy,         Cmd::EditPaste,
                        Cmd::GridNone,        Cmd::Grid10km,         Cmd::Grid100km,        Cmd::GridColourBlack,
                        Cmd::GridColourWhite, Cmd::GridColourBlue,   Cmd::GridColourRed,    Cmd::GridColourGreen,
                        Cmd::GridColourYellow, Cmd::TrekbuddyShortcutKeys, Cmd::FileMruFirst};
    for (int id : none) {
        EXPECT_FALSE(action(id)->isEnabled()) << id;
        // Also asserts the frame itself has no handler for these ids; FileMruFirst is exempt from
        // that part, and only its disabled state is checked.
        EXPECT_FALSE(frame.hasCommandHandler(id) && id != Cmd::FileMruFirst) << id;
    }
    for (int id : kViewCommands) {
        EXPECT_TRUE(action(id)->isEnabled()) << id;
    }
    const int frameCommands[] = {Cmd::FileNew,      Cmd::FileOpen,      Cmd::FileSave,      Cmd::FileSaveAs,
                                 Cmd::FilePrintSetup, Cmd::AppExit,
                                 Cmd::AppAbout,     Cmd::ViewStatusBar, Cmd::ViewToolbars,  Cmd::ToolbarCustomize};
    for (int id : frameCommands) {
        EXPECT_TRUE(action(id)->isEnabled()) << id;
    }
    // Printing draws the view; this frame has none.
    EXPECT_FALSE(action(Cmd::FilePrint)->isEnabled());
    // The fixture's TestView cannot be printed, which is why both print entries stay off here
    // while the real view enables them.
    EXPECT_FALSE(action(Cmd::FilePrintPreview)->isEnabled());

    // Nothing on the route: a view command goes disabled as soon as the menu opens.
    view->handled.erase(Cmd::ViewSetTextLineHeight);
    // Index 2 is the View menu in the menu-bar order above. Emitting aboutToShow runs the same
    // refresh as opening the menu without showing it.
    QMenu* viewMenu = frame.menuBar()->actions().at(2)->menu();
    emit viewMenu->aboutToShow();
    EXPECT_FALSE(action(Cmd::ViewSetTextLineHeight)->isEnabled());
}

TEST_F(ShellTest, CommandsGoToTheViewFirstAndCheckMarksComeFromIt)
{
    // trigger routes through the frame to the view first, and the view records the id.
    action(Cmd::FilterBelow500)->trigger();
    EXPECT_EQ(view->commands, QList<int>{Cmd::FilterBelow500});

    view->checked = {Cmd::FilterBelow500, Cmd::OverrideZoom15};
    // Index 5 is the Filter menu.
    QMenu* filterMenu = frame.menuBar()->actions().at(5)->menu();
    emit filterMenu->aboutToShow();
    EXPECT_TRUE(action(Cmd::FilterBelow500)->isChecked());
    EXPECT_FALSE(action(Cmd::FilterOff)->isChecked());
    // Only checked items are made checkable, so an unchecked item draws no empty box.
    EXPECT_FALSE(action(Cmd::FilterOff)->isCheckable()) << "unchecked items show no box";
    // OverrideZoom15 lives in another menu, so the Filter menu's aboutToShow left it untouched;
    // updateAllCommandUi refreshes every action.
    frame.updateAllCommandUi();
    EXPECT_TRUE(action(Cmd::OverrideZoom15)->isChecked());

    view->checked = {Cmd::FilterOff};
    emit filterMenu->aboutToShow();
    EXPECT_TRUE(action(Cmd::FilterOff)->isChecked());
    EXPECT_FALSE(action(Cmd::FilterBelow500)->isChecked());

    // What the view's update handler disables is shown disabled and not carried out.
    view->disabled = {Cmd::FilterOff};
    view->commands.clear();
    // OnCmdMsg returns false and the view's onCommand is never reached, because the update handler
    // reported the command disabled.
    EXPECT_FALSE(frame.OnCmdMsg(Cmd::FilterOff));
    EXPECT_TRUE(view->commands.isEmpty());
    emit filterMenu->aboutToShow();
    EXPECT_FALSE(action(Cmd::FilterOff)->isEnabled());
    view->disabled.clear();

    // A frame command that the view claims never reaches the frame.
    view->handled.insert(Cmd::ViewStatusBar);
    // With the view claiming ViewStatusBar, the frame's own toggle does not run, so the status bar
    // stays visible.
    action(Cmd::ViewStatusBar)->trigger();
    EXPECT_FALSE(frame.statusBar()->isHidden());
    EXPECT_EQ(view->commands.last(), Cmd::ViewStatusBar);
}

TEST_F(ShellTest, StatusBarAndToolbarToggles)
{
    // Both bars start shown because SetUp cleared any stored state.
    frame.updateAllCommandUi();
    QAction* statusToggle = action(Cmd::ViewStatusBar);
    QAction* toolbarToggle = action(Cmd::ViewToolbars);
    EXPECT_TRUE(statusToggle->isChecked());
    EXPECT_TRUE(toolbarToggle->isChecked());

    // Each trigger flips visibility and the check mark together, and an unchecked toggle is made
    // non-checkable.
    statusToggle->trigger();
    EXPECT_TRUE(frame.statusBar()->isHidden());
    EXPECT_FALSE(statusToggle->isChecked());
    EXPECT_FALSE(statusToggle->isCheckable()) << "an unchecked toggle shows no empty box";
    statusToggle->trigger();
    EXPECT_FALSE(frame.statusBar()->isHidden());
    EXPECT_TRUE(statusToggle->isChecked());

    toolbarToggle->trigger();
    EXPECT_TRUE(frame.standardToolBar()->isHidden());
    EXPECT_FALSE(toolbarToggle->isChecked());
    EXPECT_FALSE(toolbarToggle->isCheckable());
    toolbarToggle->trigger();
    EXPECT_FALSE(frame.standardToolBar()->isHidden());
    EXPECT_TRUE(toolbarToggle->isChecked());
}

TEST_F(ShellTest, ToolbarButtonsAndTooltips)
{
    QToolBar* bar = frame.standardToolBar();
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Standard"));
    QStringList buttons;
    for (QAction* a : bar->actions())
        buttons << (a->isSeparator() ? QStringLiteral("|") : a->data().toString() + u':' + a->toolTip());
    EXPECT_EQ(buttons, (QStringList{"57600:New", "57601:Open", "57603:Save", "|", "57635:Cut", "57634:Copy",
                                    "57637:Paste", "|", "57607:Print", "57664:About", "|", "126:Customize..."}));
    // Every button except Customize must carry an icon.
    for (QAction* a : bar->actions())
        if (!a->isSeparator() && a->data().toInt() != Cmd::ToolbarCustomize) {
            EXPECT_FALSE(a->icon().isNull()) << a->toolTip().toStdString();
        }

    // The customise button opens the customise dialog.
    QString title;
    // A zero-delay timer fires inside the modal loop that click() starts; it records the dialog
    // title and accepts it so click() returns. If no modal dialog is active, title stays empty and
    // the check below fails.
    QTimer::singleShot(0, [&title] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            title = dialog->windowTitle();
            dialog->accept();
        }
    });
    // The toolbar's widget for the Customize action is expected to be a QToolButton showing the
    // text "Customize...".
    auto* customize = qobject_cast<QToolButton*>(bar->widgetForAction(action(Cmd::ToolbarCustomize)));
    ASSERT_NE(customize, nullptr);
    EXPECT_EQ(customize->text(), QStringLiteral("Customize..."));
    customize->click();
    EXPECT_EQ(title, QStringLiteral("Customize"));

    // The toolbar is refreshed without a menu being opened, as soon as the
    // target reports the change.
    frame.updateAllCommandUi();
    // Cut starts disabled because nothing handles it. After notify it is enabled without a menu
    // being opened or updateAllCommandUi being called.
    EXPECT_FALSE(action(Cmd::EditCut)->isEnabled());
    view->handled.insert(Cmd::EditCut);
    view->notify();
    EXPECT_TRUE(action(Cmd::EditCut)->isEnabled());
}

TEST_F(ShellTest, StatusBarPanesAndPrompts)
{
    // The message pane starts with "Ready" before any prompt is shown.
    EXPECT_EQ(frame.messagePaneText(), QStringLiteral("Ready"));
    // A lock key that is off leaves its pane empty (the test platform
    // reports none on); one that is on shows its name, in a pane as wide.
    const char* indicators[] = {"CAP", "NUM", "SCRL"};
    // Panes 0 to 2 show CAP, NUM and SCRL. The width check proves each pane is already sized for
    // its name while empty, so turning it on does not shift the layout.
    for (int i = 0; i < 3; ++i) {
        QLabel* pane = frame.indicatorPane(i);
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->text(), QString());
        const int width = pane->minimumSizeHint().width();
        frame.showIndicator(i, true);
        EXPECT_EQ(pane->text(), QString::fromLatin1(indicators[i]));
        EXPECT_EQ(pane->minimumSizeHint().width(), width);
        frame.showIndicator(i, false);
        EXPECT_EQ(pane->text(), QString());
    }
    // The panes stand in this order from left to right.
    showAndFocus();
    // Positions only mean something once the frame is shown and laid out, which showAndFocus
    // ensures.
    EXPECT_LT(frame.indicatorPane(0)->x(), frame.indicatorPane(1)->x());
    EXPECT_LT(frame.indicatorPane(1)->x(), frame.indicatorPane(2)->x());
    // The message pane is found by its object name and must lie left of all three indicators.
    EXPECT_LT(frame.findChild<QLabel*>(QStringLiteral("messagePane"))->x(), frame.indicatorPane(0)->x());

    // Hovering items of an open menu shows their prompt, or nothing.
    QMenu* fileMenu = frame.menuBar()->actions().at(0)->menu();
    // popup does not block, unlike exec, so the test can move the mouse and poll the pane while
    // the menu stays open.
    fileMenu->popup(frame.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fileMenu));
    // Hovering an item sets the pane to its status tip, and closing the menu restores "Ready".
    QTest::mouseMove(fileMenu, fileMenu->actionGeometry(action(Cmd::FileSaveAs)).center());
    EXPECT_TRUE(paneShows(frame, QStringLiteral("Save the active document with a new name")));
    fileMenu->close();
    EXPECT_TRUE(paneShows(frame, QStringLiteral("Ready")));

    QMenu* viewMenu = frame.menuBar()->actions().at(2)->menu();
    viewMenu->popup(frame.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewMenu));
    QTest::mouseMove(viewMenu, viewMenu->actionGeometry(action(Cmd::ViewMap)).center());
    EXPECT_TRUE(paneShows(frame, QStringLiteral("Show flights on a Trekbuddy map.")));
    // ViewStartDisplayTimer has no status tip, so the pane must go empty rather than keep the
    // previous prompt.
    QTest::mouseMove(viewMenu, viewMenu->actionGeometry(action(Cmd::ViewStartDisplayTimer)).center());
    EXPECT_TRUE(paneShows(frame, QString()));
    viewMenu->close();
    EXPECT_TRUE(paneShows(frame, QStringLiteral("Ready")));

    // Disabled items show their prompts too (nothing handles them here).
    view->handled.erase(Cmd::TrekbuddyMakePanFiles);
    // Erasing the handler and notifying disables TrekbuddyMakePanFiles before its menu is opened.
    view->notify();
    // menu is the menu-bar index (0 File, 1 Edit, 3 Trekbuddy) and prompt the expected status tip,
    // empty for an item without one.
    const struct {
        int menu;
        int id;
        const char* prompt;
    } disabled[] = {
        {1, Cmd::EditUndo, "Undo the last action"},
        {1, Cmd::EditCut, "Cut the selection and put it on the Clipboard"},
        {1, Cmd::EditCopy, "Copy the selection and put it on the Clipboard"},
        {1, Cmd::EditPaste, "Insert Clipboard contents"},
        {0, Cmd::FileMruFirst, "Open this document"},
        {3, Cmd::TrekbuddyMakePanFiles, "Make Pan file pan.jpg for the current zoom level"},
        {3, Cmd::TrekbuddyShortcutKeys, ""},
    };
    for (const auto& item : disabled) {
        // Names the item in any failure inside the loop.
        SCOPED_TRACE(item.prompt);
        QMenu* menu = frame.menuBar()->actions().at(item.menu)->menu();
        // Over the view: closed, the menu must not leave the pointer on a toolbar button.
        menu->popup(view->mapToGlobal(QPoint(10, 10)));
        // Each item must really be disabled, or the check would not test the disabled case.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        ASSERT_FALSE(action(item.id)->isEnabled());
        QTest::mouseMove(menu, menu->actionGeometry(action(Cmd::FileNew)).center()); // somewhere else first
        QTest::mouseMove(menu, menu->actionGeometry(action(item.id)).center());
        // The pane must show the prompt even though the item cannot be chosen.
        EXPECT_TRUE(paneShows(frame, QString::fromUtf8(item.prompt)));
        menu->close();
        EXPECT_TRUE(paneShows(frame, QStringLiteral("Ready")));
    }
}

// A second and third frame over the same document stand in for restarts, reading what the earlier
// frames stored.
TEST_F(ShellTest, RecentFilesAndBarsSurviveARestart)
{
    QTemporaryDir dir;
    QStringList opened;
    // The hook replaces the file dialog. Each call builds flights<N>.vosk in the temp directory, N
    // being the number of earlier calls, and puts it at the front of opened, so opened is newest
    // first like the recent list; the third call returns flights2.vosk.
    frame.setFileDialogHookForTests([&](bool) {
        opened.prepend(dir.filePath(QStringLiteral("flights%1.vosk").arg(opened.size())));
        return opened.first();
    });
    // Twelve opens overflow the recent list: only the newest ten, flights11 down to flights2,
    // remain.
    for (int i = 0; i < 12; ++i)
        action(Cmd::FileOpen)->trigger();
    // Hiding both bars is stored along with the recent files.
    action(Cmd::ViewStatusBar)->trigger();
    action(Cmd::ViewToolbars)->trigger();
    ASSERT_EQ(frame.recentFiles(), opened.mid(0, 10)) << "ten entries, newest first";

    // Create reads the stored frame state, which is what this check observes.
    CMainFrame restarted(&doc);
    ASSERT_TRUE(restarted.Create());
    EXPECT_EQ(restarted.recentFiles(), opened.mid(0, 10));
    EXPECT_TRUE(restarted.statusBar()->isHidden());
    EXPECT_TRUE(restarted.standardToolBar()->isHidden());
    EXPECT_FALSE(restarted.commandAction(Cmd::ViewStatusBar)->isChecked());
    // The tenth slot, FileMruFirst + 9, is enabled because it holds a file.
    EXPECT_TRUE(restarted.commandAction(Cmd::FileMruFirst + 9)->isEnabled());

    // Shown again, they stay shown at the next start.
    restarted.commandAction(Cmd::ViewStatusBar)->trigger();
    restarted.commandAction(Cmd::ViewToolbars)->trigger();
    // A third frame shows that the shown state is written back too, not only the hidden one.
    CMainFrame again(&doc);
    ASSERT_TRUE(again.Create());
    EXPECT_FALSE(again.statusBar()->isHidden());
    EXPECT_FALSE(again.standardToolBar()->isHidden());
}

TEST_F(ShellTest, KeysReachTheViewUnlessAHandledCommandOwnsThem)
{
    view->handled.insert(Cmd::FileNew); // the view claims File New, so Ctrl+N ends there
    // Set again after changing handled so the frame re-reads which commands the target handles and
    // so which keys its shortcuts take.
    frame.setCommandTarget(view);
    showAndFocus();
    ASSERT_TRUE(view->hasFocus());

    // None of these keys belongs to a handled shortcut, so each must arrive at the view exactly
    // once.
    const Qt::Key viewKeys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Insert, Qt::Key_Escape,
                                Qt::Key_Home,   Qt::Key_K,        Qt::Key_S,   Qt::Key_V,      Qt::Key_E,
                                Qt::Key_1,      Qt::Key_F1,       Qt::Key_F5,  Qt::Key_Minus,  Qt::Key_Plus};
    for (Qt::Key key : viewKeys) {
        view->keys.clear();
        QTest::keyClick(view, key);
        // The key code is printed in hex on failure.
        EXPECT_EQ(view->keys, QList<int>{key}) << "key " << std::hex << key;
    }
    view->keys.clear();
    // Keypad plus and minus must arrive with the same key codes as the main keyboard keys.
    QTest::keyClick(view, Qt::Key_Plus, Qt::KeypadModifier);
    QTest::keyClick(view, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(view->keys, (QList<int>{Qt::Key_Plus, Qt::Key_Minus}));

    // Ctrl+C: Copy has no handler, so the key is not taken from the view.
    view->keys.clear();
    // Ctrl+C reaches the view as a plain C, the Control press itself being filtered by TestView.
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(view->keys, QList<int>{Qt::Key_C});
    EXPECT_TRUE(view->commands.isEmpty());

    view->keys.clear();
    // Ctrl+N is consumed by the File New shortcut because the view now handles FileNew, so the
    // view gets the command but not the key.
    QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(view->keys.isEmpty());
    EXPECT_EQ(view->commands, QList<int>{Cmd::FileNew});

    // An accelerator-only command that gains a handler takes its key.
    view->handled.insert(Cmd::AccelK);
    // Re-registering makes the frame notice the new AccelK handler.
    frame.setCommandTarget(view);
    view->keys.clear();
    // K now triggers AccelK instead of reaching the view.
    QTest::keyClick(view, Qt::Key_K);
    EXPECT_TRUE(view->keys.isEmpty());
    EXPECT_EQ(view->commands.last(), Cmd::AccelK);
}

TEST_F(ShellTest, OpenAndSaveAsReadAndWriteNothingAndFillTheRecentFileList)
{
    QTemporaryDir dir;
    const QString opened = dir.filePath(QStringLiteral("flights.vosk"));
    const QString saved = dir.filePath(QStringLiteral("copy.vosk"));
    // The hook answers Save As dialogs with saved and Open dialogs with opened.
    frame.setFileDialogHookForTests([&](bool save) { return save ? saved : opened; });

    action(Cmd::FileOpen)->trigger();
    EXPECT_EQ(doc.GetPathName(), opened);
    action(Cmd::FileSave)->trigger(); // a titled document saves under its name
    action(Cmd::FileSaveAs)->trigger();
    EXPECT_EQ(doc.GetPathName(), saved);
    // Neither file exists afterwards: opening and saving here write nothing to disk.
    EXPECT_FALSE(QFileInfo::exists(opened));
    EXPECT_FALSE(QFileInfo::exists(saved));
    // The list is newest first: the saved copy, then the file opened before it.
    EXPECT_EQ(frame.recentFiles(), (QStringList{saved, opened}));

    QMenu* fileMenu = frame.menuBar()->actions().at(0)->menu();
    // aboutToShow fills the recent-file entries with numbered texts.
    emit fileMenu->aboutToShow();
    QStringList texts;
    // Only visible actions in the recent-file id range are gathered, each as "text|tip|enabled".
    for (QAction* a : fileMenu->actions())
        if (a->isVisible() && a->data().toInt() >= Cmd::FileMruFirst && a->data().toInt() <= Cmd::FileMruLast)
            texts << a->text() + u'|' + a->statusTip() + u'|' + (a->isEnabled() ? u'1' : u'0');
    // Each entry reads "&N " plus the path with native separators, N counting from 1.
    EXPECT_EQ(texts, (QStringList{"&1 " + QDir::toNativeSeparators(saved) + "|Open this document|1",
                                  "&2 " + QDir::toNativeSeparators(opened) + "|Open this document|1"}));

    // Cancelled dialogs change nothing.
    frame.setFileDialogHookForTests([](bool) { return QString(); });
    // An empty string from the hook counts as a cancelled dialog, so the document keeps the path
    // from Save As.
    action(Cmd::FileOpen)->trigger();
    EXPECT_EQ(doc.GetPathName(), saved);
}

TEST_F(ShellTest, UserImagesAreLoadedWhenPresent)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The frame looks for UserImages.bmp in the current directory, so the test moves into an empty
    // temporary one.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        // Scoped so this frame is destroyed before the bitmap is written.
        CMainFrame without(&doc);
        ASSERT_TRUE(without.Create());
        EXPECT_EQ(without.userImageCount(), 0);
    }
    // A 48 x 15 strip must yield three user images.
    QImage strip(48, 15, QImage::Format_RGB32);
    strip.fill(Qt::red);
    ASSERT_TRUE(strip.save(QStringLiteral("UserImages.bmp"), "BMP"));
    {
        CMainFrame with(&doc);
        ASSERT_TRUE(with.Create());
        EXPECT_EQ(with.userImageCount(), 3);
    }
    // Restores the directory so later tests resolve relative paths as before.
    QDir::setCurrent(previous);
}

// Builds the About dialog directly, without the frame, and checks its texts, size, icon and OK
// button.
TEST(AboutBox, TextsIconAndOk)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Vosk"));
    QStringList texts;
    for (QLabel* label : about.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Vosk, Beta Version 1.0")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Receives aircraft positions through a USB radio stick and displays "
                                              "them as text or on a Trekbuddy format map.")));
    const QString all = texts.join(u'\n');
    // The texts are joined so each fragment can be looked for across all labels at once.
    EXPECT_TRUE(all.contains(QStringLiteral("<a href=\"file://"))) << "link to the help pages";
    EXPECT_TRUE(all.contains(QStringLiteral("Qt 6")));
    EXPECT_TRUE(all.contains(QStringLiteral("librtlsdr")));
    EXPECT_TRUE(all.contains(QStringLiteral("libusb")));
    // 455 x 323 dialog units of its font.
    const QFontMetrics metrics(about.font());
    // A dialog unit is averageCharWidth / 4 wide and height / 8 high. With a 7-pixel average width
    // and 16-pixel line height, 455 * 7 / 4 = 796 and 323 * 16 / 8 = 646.
    EXPECT_EQ(about.size(), QSize(455 * metrics.averageCharWidth() / 4, 323 * metrics.height() / 8));
    auto* icon = about.findChild<QLabel*>(QStringLiteral("aboutIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());

    about.show();
    // Showing the dialog must not resize it.
    EXPECT_EQ(about.size(), QSize(455 * metrics.averageCharWidth() / 4, 323 * metrics.height() / 8));
    saveScreenshot(about.grab().toImage(), "about-box");
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    // Clicking OK closes the dialog with the Accepted result.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// Checks that the About command opens a modal dialog and that accepting it lets trigger return.
TEST_F(ShellTest, AboutCommandShowsTheBoxModally)
{
    QString caption;
    // Fires inside the modal loop that trigger starts, records the caption and accepts so trigger
    // returns.
    QTimer::singleShot(0, [&caption] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            caption = box->windowTitle();
            box->accept();
        }
    });
    action(Cmd::AppAbout)->trigger();
    EXPECT_EQ(caption, QStringLiteral("About Vosk"));
}

// Runs the real application start-up with the real view, not the fixture's TestView.
TEST(Application, InitInstanceBuildsFrameViewAndDocument)
{
    QTemporaryDir settingsDir;
    // Settings are redirected to a file in a temporary directory, so InitInstance finds no stored
    // options and the title stays "Untitled - Vosk".
    Settings::setStoreFileForTests(settingsDir.filePath(QStringLiteral("NAVRO.conf")));
    CVoskApp* app = CVoskApp::instance();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* frame = CVoskApp::mainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    ASSERT_NE(frame->view(), nullptr);
    EXPECT_EQ(frame->centralWidget(), frame->view());
    EXPECT_EQ(frame->document(), app->document());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Untitled - Vosk")) << "with no start options stored";
    EXPECT_EQ(frame->messagePaneText(), QStringLiteral("Ready"));
    // With the real view in place, both print commands are enabled.
    EXPECT_TRUE(frame->commandAction(Cmd::FilePrint)->isEnabled());
    EXPECT_TRUE(frame->commandAction(Cmd::FilePrintPreview)->isEnabled());

    // File New changes nothing that is shown.
    frame->commandAction(Cmd::FileNew)->trigger();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Untitled - Vosk"));

    // The whole frame prints the view onto a page.
    QTemporaryDir dir;
    // Printing at high resolution to a PDF file; printView must report success and the file must
    // not be empty.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
    EXPECT_TRUE(frame->printView(&printer));
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("page.pdf"))).size(), 0);

    // Print Preview renders the view through the same page painting.
    QString previewClass;
    // Fires once the preview dialog's modal loop runs, records the dialog's class and rejects it
    // so trigger returns.
    QTimer::singleShot(100, [&previewClass] {
        if (auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            previewClass = QString::fromLatin1(preview->metaObject()->className());
            preview->reject();
        }
    });
    frame->commandAction(Cmd::FilePrintPreview)->trigger();
    EXPECT_EQ(previewClass, QStringLiteral("QPrintPreviewDialog"));

    // Exit closes the main window (the program ends when its last window closes).
    const bool quitOnClose = QGuiApplication::quitOnLastWindowClosed();
    // Turned off so closing the main window does not end the test's event loop; the previous value
    // is put back afterwards.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    frame->commandAction(Cmd::AppExit)->trigger();
    EXPECT_FALSE(frame->isVisible());
    QGuiApplication::setQuitOnLastWindowClosed(quitOnClose);

    // ExitInstance must clear the main frame pointer. The hooks are restored by hand because this
    // test has no fixture TearDown.
    app->ExitInstance();
    EXPECT_EQ(CVoskApp::mainFrame(), nullptr);
    restoreDefaultTestHooks();
}

// Checks that unticking the Standard toolbar in the customise dialog hides the bar once the dialog
// is accepted.
TEST_F(ShellTest, CustomizeShowsAndHidesTheToolbar)
{
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The first check box in the dialog is taken as the Standard toolbar's; clicking it
        // unticks it, since the bar starts shown.
        if (auto* standard = dialog->findChild<QCheckBox*>())
            standard->click();
        dialog->accept();
    });
    action(Cmd::ToolbarCustomize)->trigger();
    // Accepting applies the change: the toolbar hides and the View toggle loses its mark.
    EXPECT_TRUE(frame.standardToolBar()->isHidden());
    EXPECT_FALSE(action(Cmd::ViewToolbars)->isChecked());
}

} // namespace

// Checks that the Filter and Overrides items sit in exclusive action groups and that ViewMap sits
// in none.
TEST_F(ShellTest, FilterAndZoomItemsFormExclusiveGroups)
{
    ASSERT_NE(frame.filterGroup(), nullptr);
    ASSERT_NE(frame.zoomGroup(), nullptr);
    EXPECT_EQ(frame.filterGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    EXPECT_EQ(frame.zoomGroup()->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
    // Relies on the filter ids FilterOff to FilterAbove300 and the zoom ids OverrideAutoZoom to
    // OverrideZoom15 each being consecutive.
    for (int id = Cmd::FilterOff; id <= Cmd::FilterAbove300; ++id)
        EXPECT_EQ(action(id)->actionGroup(), frame.filterGroup()) << id;
    for (int id = Cmd::OverrideAutoZoom; id <= Cmd::OverrideZoom15; ++id)
        EXPECT_EQ(action(id)->actionGroup(), frame.zoomGroup()) << id;
    EXPECT_EQ(action(Cmd::ViewMap)->actionGroup(), nullptr);

    // Even a target that claims two marks gets one per group.
    view->checked = {Cmd::FilterOff, Cmd::FilterAbove300, Cmd::OverrideZoom9, Cmd::OverrideZoom15};
    // The target reports two marks in each group, yet after the refresh only one item per group
    // may stay checked.
    view->notify();
    int filters = 0, zooms = 0;
    for (int id = Cmd::FilterOff; id <= Cmd::FilterAbove300; ++id)
        filters += action(id)->isChecked();
    for (int id = Cmd::OverrideAutoZoom; id <= Cmd::OverrideZoom15; ++id)
        zooms += action(id)->isChecked();
    EXPECT_EQ(filters, 1);
    EXPECT_EQ(zooms, 1);

    // Choosing an item moves the mark through the target.
    view->checked.clear();
    view->notify();
    // With no marks reported, triggering a filter item must still route the command to the view.
    action(Cmd::FilterBelow6000)->trigger();
    EXPECT_EQ(view->commands.last(), Cmd::FilterBelow6000);
}

// Prints the real list view to a PDF, rasterises the page and measures where and at what scale the
// view lands.
TEST(Printing, ThePageShowsTheViewAcrossThePrintableWidth)
{
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The test is skipped rather than failed when the rasteriser is not installed.
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed; scripts/install-deps.sh installs it";

    // Three identical aircraft give the list view rows to draw.
    Aircraft one{};
    one.address = 0x4CA2D6;
    one.messages = 3;
    ViewServices services;
    services.aircraft = [&] { return std::vector<Aircraft>(3, one); };
    CVoskDoc doc;
    CMainFrame frame(&doc);
    ASSERT_TRUE(frame.Create());
    // The real CVoskView replaces the frame's view; its 1000 x 600 size fixes the printed
    // height-to-width ratio at 0.6.
    auto* view = new CVoskView(&frame, services);
    frame.setView(view);
    view->resize(1000, 600);

    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("page.pdf")));
    // An A4 portrait page with 10 mm margins on every side.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    ASSERT_TRUE(frame.printView(&printer));

    // The page at 100 dots per inch: A4 is 827 x 1169, the margins 39 each.
    QProcess rasterise;
    // pdftoppm with -r 100 -png -singlefile writes page.png next to the PDF.
    rasterise.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"),
                               QStringLiteral("-singlefile"), dir.filePath(QStringLiteral("page.pdf")),
                               dir.filePath(QStringLiteral("page"))});
    // Allows the rasteriser up to 30 seconds.
    ASSERT_TRUE(rasterise.waitForFinished(30000));
    ASSERT_EQ(rasterise.exitCode(), 0) << rasterise.readAllStandardError().toStdString();
    const QImage page(dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    saveScreenshot(page, "printed-list-page");
    // 210 mm at 100 dpi is 210 / 25.4 * 100, about 826.8 pixels, and a 10 mm margin about 39.4.
    EXPECT_NEAR(page.width(), 827, 1);

    // The view's black client area: from margin to margin, 600/1000 as high
    // as wide; rows wider than the view are cut off at its edge as on screen.
    QRect dark;
    // Builds the bounding box of every pixel darker than grey 40, that is, the view's black client
    // area.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 40)
                dark |= QRect(x, y, 1, 1);
    ASSERT_FALSE(dark.isEmpty());
    EXPECT_NEAR(dark.left(), 39, 3);
    EXPECT_NEAR(dark.right(), 827 - 39, 3);
    EXPECT_NEAR(dark.top(), 39, 3);
    // With the area about 827 - 2 * 39 = 749 wide, its height should be about 0.6 * 749, roughly
    // 449.
    EXPECT_NEAR(dark.height(), dark.width() * 0.6, 4);
    // Three pixels right of the dark area, every row must be near white, so nothing is drawn past
    // the right margin.
    for (int y = dark.top(); y <= dark.bottom(); ++y)
        ASSERT_GT(qGray(page.pixel(dark.right() + 3, y)), 200) << y;

    // The rows are drawn at the same scale: the first row's grey cell is 20
    // of the view's 1000 pixels high.
    const int x = dark.left() + (15 + 5) * dark.width() / 1000;
    int top = -1, bottom = -1;
    // Scans down the top quarter, from the first pixel brighter than 25 to the first darker one
    // after it, to find the first grey cell.
    for (int y = dark.top(); y < dark.top() + dark.height() / 4; ++y) {
        const bool cell = qGray(page.pixel(x, y)) > 25; // grey, or the text on it
        if (cell && top < 0)
            top = y;
        if (cell)
            bottom = y;
        else if (top >= 0)
            break;
    }
    ASSERT_GE(top, 0);
    // 20 view pixels scaled to a 749-pixel width give about 15 page pixels, with 2 pixels of
    // tolerance.
    EXPECT_NEAR(bottom - top + 1, 20.0 * dark.width() / 1000, 2);
}
