/*
 * Builds the main window's shell and routes its commands. A flat table becomes the menu bar, a
 * picture strip gives the toolbar's icons, and the status bar holds a message pane, a feed pane
 * and three lock-key panes. Every command id is tried first on the command target (the view, once
 * setView is called) and then on the frame's own CommandTable. commandUi asks the same two in the
 * same order for the enabled and checked state, which updateCommandUi copies onto the actions.
 * Create must run after construction, and the recent files and bar visibility are written to the
 * frame-state settings as soon as they change.
 */
#include "app/main_frame.h"

#include "dialogs/about_dialog.h"
#include "app/commands.h"
#include "ui/settings.h"
#include "ui/strings.h"
#include "app/vosk_app.h"
#include "app/view.h"
#include "app/vosk_doc.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include <dlfcn.h>

#if __has_include(<QtGui/qguiapplication_platform.h>)
#include <QtGui/qguiapplication_platform.h>
#endif

namespace {

// Bounds the recent-file list, the MRU command range FileMruFirst to FileMruFirst+9, and the
// File1..File10 keys read at start. The menu numbering "&1".."1&0" also expects no more than ten
// entries.
constexpr int kRecentFileMax = 10;
// The lock-key panes are polled four times a second, because no notice reports their changes.
constexpr int kIndicatorIntervalMs = 250;
// Both the toolbar strip and UserImages.bmp are cut into columns of this size, 16 pixels wide and
// 15 high.
const QSize kButtonImageSize(16, 15);

// Accelerator-only commands. A shortcut is made only for a command that
// something handles, so keys whose commands nothing handles reach the view as
// plain keys. Home, Page Up, Page Down, End, Insert, Esc and the keypad's plus
// and minus are never shortcuts: the view's own key handling acts on them.
struct Accelerator {
    // The command id handed to OnCmdMsg when the key is pressed.
    int id;
    // Parsed as QKeySequence::PortableText, so the English key names hold in any locale.
    const char* keys;
};
// createAcceleratorActions turns only those entries that some handler takes into frame actions;
// the rest make no shortcut.
const Accelerator kAcceleratorOnly[] = {
    {Cmd::AccelF5, "F5"},   {Cmd::AccelK, "K"},        {Cmd::AccelMinus, "-"},   {Cmd::Accel1, "1"},
    {Cmd::AccelPlus, "+"},  {Cmd::AccelS, "S"},        {Cmd::AccelV, "V"},       {Cmd::AccelE, "E"},
    {Cmd::AccelF1, "F1"},   {Cmd::NextPane, "F6"},     {Cmd::PrevPane, "Shift+F6"},
};

// The menu bar, top to bottom: a menu or submenu opens a level that End
// closes. A tab in a text separates the shortcut; a prompt's second line is
// the tooltip. Toggles show a mark only while on; the Filter and Overrides
// items each form one exclusive group.
enum class MenuRow { Menu, Submenu, End, Item, Toggle, Separator };
// Zoom is the group used by the Overrides menu's items.
enum class MenuGroup { None, Filter, Zoom };
// Rows leave trailing fields out, so a separator or End is just its row, and its id, text, prompt
// and group default to 0, null, null and None.
struct MenuEntry {
    MenuRow row;
    int id = 0;
    const char* text = nullptr;
    const char* prompt = nullptr;
    MenuGroup group = MenuGroup::None;
};

// The order matters. The first Menu row becomes the File menu, every other row needs a Menu opened
// before it, and End closes the newest Submenu. The ids for Zoom 10 to 14 are offsets from
// OverrideZoom9; for example, Zoom 12 is OverrideZoom9 + 3.
const MenuEntry kMenuTree[] = {
    {MenuRow::Menu, 0, "&File"},
    {MenuRow::Item, Cmd::FileNew, "&New\tCtrl+N", "Create a new document\nNew"},
    {MenuRow::Item, Cmd::FileOpen, "&Open...\tCtrl+O", "Open an existing document\nOpen"},
    {MenuRow::Item, Cmd::FileSave, "&Save\tCtrl+S", "Save the active document\nSave"},
    {MenuRow::Item, Cmd::FileSaveAs, "Save &As...", "Save the active document with a new name\nSave As"},
    {MenuRow::Separator},
    {MenuRow::Item, Cmd::FilePrint, "&Print...\tCtrl+P", "Print the active document\nPrint"},
    {MenuRow::Item, Cmd::FilePrintPreview, "Print Pre&view", "Display full pages\nPrint Preview"},
    {MenuRow::Item, Cmd::FilePrintSetup, "P&rint Setup...", "Change the printer and printing options\nPrint Setup"},
    {MenuRow::Separator},
    {MenuRow::Item, Cmd::FilePlaybackHistory, "Play back history...",
     "Play a stored day again on the map, 1 to 60 times as fast"},
    {MenuRow::Separator},
    {MenuRow::Item, Cmd::FileMruFirst, "Recent File", Strings::RecentFilePrompt},
    {MenuRow::Separator},
    {MenuRow::Item, Cmd::AppExit, "E&xit", "Quit the application; prompts to save documents\nExit"},

    {MenuRow::Menu, 0, "&Edit"},
    {MenuRow::Item, Cmd::EditUndo, "&Undo\tCtrl+Z", "Undo the last action\nUndo"},
    {MenuRow::Separator},
    {MenuRow::Item, Cmd::EditCut, "Cu&t\tCtrl+X", "Cut the selection and put it on the Clipboard\nCut"},
    {MenuRow::Item, Cmd::EditCopy, "&Copy\tCtrl+C", "Copy the selection and put it on the Clipboard\nCopy"},
    {MenuRow::Item, Cmd::EditPaste, "&Paste\tCtrl+V", "Insert Clipboard contents\nPaste"},

    {MenuRow::Menu, 0, "&View"},
    {MenuRow::Submenu, 0, "&Toolbars and Docking Windows"},
    {MenuRow::Toggle, Cmd::ViewToolbars, Strings::ToolbarName},
    {MenuRow::Separator},
    {MenuRow::Item, Cmd::ToolbarCustomize, Strings::Customize},
    {MenuRow::End},
    {MenuRow::Toggle, Cmd::ViewStatusBar, "&Status Bar", "Show or hide the status bar\nToggle Status Bar"},
    {MenuRow::Item, Cmd::ViewMap, "&Map", "Show flights on a Trekbuddy map."},
    {MenuRow::Item, Cmd::ViewTextList, "&Flights list (Text display)", "Show flights as a text list."},
    {MenuRow::Item, Cmd::ViewStartDisplayTimer, "St&art display timer"},
    {MenuRow::Item, Cmd::ViewStopDisplayTimer, "St&op display timer"},
    {MenuRow::Item, Cmd::ViewSetTextFont, "Set t&ext font"},
    {MenuRow::Item, Cmd::ViewSetTextLineHeight, "Set text line &height"},
    {MenuRow::Item, Cmd::ViewSetMaxTextRows, "Set maximum text &rows"},
    {MenuRow::Item, Cmd::ViewTrekbuddyMapInfo, "Trekbuddy map Info"},
    {MenuRow::Item, Cmd::ViewStatistics, "Statistics",
     "Messages, aircraft, signal levels and coverage of the last 24 hours"},

    {MenuRow::Menu, 0, "&Trekbuddy"},
    {MenuRow::Item, Cmd::TrekbuddyAtlasFolder, "Default atlas folder",
     "Select theTrekbuddy folder that contains the zoom folders. "},
    {MenuRow::Item, Cmd::TrekbuddyAtlasZoom, "Atlas zoom level", "Choose a zoom level in the atlas"},
    {MenuRow::Item, Cmd::TrekbuddyMakePanFiles, "Make pan files", "Make Pan file pan.jpg for the current zoom level"},
    {MenuRow::Item, Cmd::TrekbuddyMakeAtlas, "Make atlas...", "Make a Trekbuddy atlas of an area, offline or from a tile server"},
    {MenuRow::Submenu, 0, "Grid Lines"},
    {MenuRow::Item, Cmd::GridNone, "None"},
    {MenuRow::Item, Cmd::Grid1km, "1km"},
    {MenuRow::Item, Cmd::Grid10km, "10km"},
    {MenuRow::Item, Cmd::Grid100km, "100km"},
    {MenuRow::End},
    {MenuRow::Submenu, 0, "Grid colour"},
    {MenuRow::Item, Cmd::GridColourBlack, "Black"},
    {MenuRow::Item, Cmd::GridColourWhite, "White"},
    {MenuRow::Item, Cmd::GridColourBlue, "Blue"},
    {MenuRow::Item, Cmd::GridColourRed, "Red"},
    {MenuRow::Item, Cmd::GridColourGreen, "Green"},
    {MenuRow::Item, Cmd::GridColourYellow, "Yellow"},
    {MenuRow::End},
    {MenuRow::Submenu, 0, "Print"},
    {MenuRow::Item, Cmd::TrekbuddyPrintZoomLevel, "Print current zoom level",
     "Print the map that is open in Trekbuddy view"},
    {MenuRow::End},
    {MenuRow::Item, Cmd::TrekbuddyShortcutKeys, "Shortcut key list"},

    {MenuRow::Menu, 0, "&Options"},
    {MenuRow::Item, Cmd::OptionsAutostart, "&Autostart", "Turn on/off the automatic start of the radio"},
    {MenuRow::Item, Cmd::OptionsLabelPosition, "&Label position",
     "Sets the aircraft label shown  above, right or below the aircraft"},
    {MenuRow::Item, Cmd::OptionsExtraSensitivity, "Extra sensitivity",
     "Recover more weak replies from the next radio start on (corrects up to three unsure bits)"},
    {MenuRow::Item, Cmd::OptionsNetOutputs, "Network outputs...",
     "Serve the aircraft heard to other programs as AVR, BaseStation and Beast"},
    {MenuRow::Item, Cmd::OptionsHistory, "History...", "Keep a history of the flights heard: the file and the days kept"},
    {MenuRow::Item, Cmd::OptionsCoverageOutline, "Coverage outline",
     "Draw the farthest range heard per bearing in the last 24 hours around the receiver on the map"},

    {MenuRow::Menu, 0, "&Filter"},
    {MenuRow::Item, Cmd::FilterOff, "Off", "Show aircraft of all heights.", MenuGroup::Filter},
    {MenuRow::Item, Cmd::FilterBelow500, "Below 500 ft", "Only show aircraft with a height of less than 500 ft.",
     MenuGroup::Filter},
    {MenuRow::Item, Cmd::FilterBelow3000, "Below 3000 ft", "Only show aircraft with a height of less than 3000 ft.",
     MenuGroup::Filter},
    {MenuRow::Item, Cmd::FilterBelow6000, "Below 6000 ft", "Only show aircraft with a height of less than 6000 ft.",
     MenuGroup::Filter},
    {MenuRow::Item, Cmd::FilterAbove300, "Above 300 ft", "Only show aircraft with a height of more than 300 ft.",
     MenuGroup::Filter},

    {MenuRow::Menu, 0, "&Overrides"},
    {MenuRow::Item, Cmd::OverrideAutoZoom, "Auto zoom", nullptr, MenuGroup::Zoom},
    {MenuRow::Item, Cmd::OverrideZoom9, "Zoom 9", nullptr, MenuGroup::Zoom},
    {MenuRow::Item, Cmd::OverrideZoom9 + 1, "Zoom 10", nullptr, MenuGroup::Zoom},
    {MenuRow::Item, Cmd::OverrideZoom9 + 2, "Zoom 11", nullptr, MenuGroup::Zoom},
    {MenuRow::Item, Cmd::OverrideZoom9 + 3, "Zoom 12", nullptr, MenuGroup::Zoom},
    {MenuRow::Item, Cmd::OverrideZoom9 + 4, "Zoom 13", nullptr, MenuGroup::Zoom},
    {MenuRow::Item, Cmd::OverrideZoom9 + 5, "Zoom 14", nullptr, MenuGroup::Zoom},
    {MenuRow::Item, Cmd::OverrideZoom15, "Zoom 15", nullptr, MenuGroup::Zoom},

    {MenuRow::Menu, 0, "&DB"},
    {MenuRow::Item, Cmd::DbImportJson, "&Import from json files"},

    {MenuRow::Menu, 0, "&Radio"},
    {MenuRow::Item, Cmd::RadioFlightScanner, "Flight scanner", "Configure and start using the USB receiver."},
    {MenuRow::Item, Cmd::RadioFeed, "Take a feed...",
     "Show the aircraft of another receiver (Beast or AVR over the network) instead of the USB receiver's."},

    {MenuRow::Menu, 0, "&Help"},
    {MenuRow::Item, Cmd::AppAbout, "&About Vosk...", "Display program information, version number and copyright\nAbout"},

    {MenuRow::Menu, 0, "&Brother"},
    {MenuRow::Item, Cmd::BrotherSendFirmware, "&Send Firmware"},
};

// The exclusive groups' items keep the plain check mark the menus have
// always shown, rather than the style's radio dot.
class CheckMarkMenuStyle : public QProxyStyle {
public:
    // Used as the style of the Filter and Overrides menus; other menus keep the application style.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                item && item->checkType == QStyleOptionMenuItem::Exclusive) {
                // The item is copied so that only the copy's check type changes. It is then drawn
                // with the non-exclusive check mark, still checked or not as the action is.
                QStyleOptionMenuItem plain(*item);
                plain.checkType = QStyleOptionMenuItem::NonExclusive;
                QProxyStyle::drawControl(element, &plain, painter, widget);
                return;
            }
        }
        // Every other element, and non-exclusive items, are drawn unchanged.
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Second keys of the Edit commands, beside the ones shown in the menu.
QList<QKeySequence> alternateKeys(int id)
{
    // addCommand appends these after the key written in the menu text; for example, Copy answers
    // both Ctrl+C and Ctrl+Ins.
    switch (id) {
    case Cmd::EditCopy: return {QKeySequence(QStringLiteral("Ctrl+Ins"))};
    case Cmd::EditCut: return {QKeySequence(QStringLiteral("Shift+Del"))};
    case Cmd::EditPaste: return {QKeySequence(QStringLiteral("Shift+Ins"))};
    case Cmd::EditUndo: return {QKeySequence(QStringLiteral("Alt+Backspace"))};
    default: return {};
    }
}

// Caps, Num and Scroll Lock states from the X server, when the program runs
// on X11; libX11 is looked up at run time so that nothing else needs it.
class LockKeyProbe {
public:
    // On any failure display_ stays null or the atoms stay 0, so state() reports -1 and the panes
    // show nothing.
    LockKeyProbe()
    {
#if defined(QT_FEATURE_xcb) && QT_CONFIG(xcb)
        // On a platform without the X11 native interface, or without a display, the probe stays
        // unknown.
        auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->display())
            return;
        // Loading by soname at run time keeps the program from linking against libX11.
        void* lib = dlopen("libX11.so.6", RTLD_LAZY);
        if (!lib)
            return;
        // Both symbols are cast to the signatures declared by the private aliases below.
        getNamedIndicator_ = reinterpret_cast<GetNamedIndicator>(dlsym(lib, "XkbGetNamedIndicator"));
        auto internAtom = reinterpret_cast<InternAtom>(dlsym(lib, "XInternAtom"));
        if (!getNamedIndicator_ || !internAtom)
            return;
        display_ = x11->display();
        // These are the indicator names the X keyboard extension uses. The index order (Caps, Num,
        // Scroll) matches the status bar's panes.
        const char* names[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
        // A zero last argument to XInternAtom means the atom is made if the server does not have
        // it yet.
        for (int i = 0; i < 3; ++i)
            atoms_[i] = internAtom(display_, names[i], 0);
#endif
    }

    // -1 unknown, else 0 off, 1 on.
    int state(int index) const
    {
        // The index must be 0, 1 or 2; pollIndicators passes exactly these.
        if (!display_ || !atoms_[index])
            return -1;
        int on = 0;
        // XkbGetNamedIndicator returns false on failure, which becomes -1 (unknown), like a
        // missing atom.
        if (!getNamedIndicator_(display_, atoms_[index], nullptr, &on, nullptr, nullptr))
            return -1;
        return on ? 1 : 0;
    }

private:
    using GetNamedIndicator = int (*)(void*, unsigned long, int*, int*, void*, int*);
    using InternAtom = unsigned long (*)(void*, const char*, int);
    GetNamedIndicator getNamedIndicator_ = nullptr;
    void* display_ = nullptr;
    unsigned long atoms_[3] = {0, 0, 0};
};

// The function-local static builds the probe on the first poll, after the application exists, and
// keeps it for the rest of the run.
LockKeyProbe& lockKeyProbe()
{
    static LockKeyProbe probe;
    return probe;
}

} // namespace

// makeCommands captures this, and its predicates read view_ only when asked, so the table may be
// built before any view exists. One high-resolution printer is shared by print, preview and setup,
// so a choice made in one carries over to the others.
CMainFrame::CMainFrame(CVoskDoc* document, QWidget* parent)
    : QMainWindow(parent), document_(document), commands_(makeCommands()),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    initVoskResources();
    setWindowIcon(QIcon(QStringLiteral(":/aerovane/vosk.png")));
}

CMainFrame::~CMainFrame() = default;

// Must run once after construction and before the frame is shown. It returns false when the
// toolbar strip resource is missing, the menu table makes no menu, or the bars were not built.
// Menus come first because buildToolBar finds its buttons' actions through commandAction. The
// toolbar comes before loadFrameState, which sets its visibility.
bool CMainFrame::Create()
{
    const QPixmap strip(QStringLiteral(":/aerovane/toolbar.png"));
    if (strip.isNull())
        return false;
    // Cuts one image per 16-pixel column: a 128-pixel strip gives eight images, for i from 0 to 7.
    for (int i = 0; i * kButtonImageSize.width() < strip.width(); ++i)
        toolbarImages_.append(strip.copy(i * kButtonImageSize.width(), 0, kButtonImageSize.width(),
                                         kButtonImageSize.height()));

    if (!buildMenus())
        return false;
    buildToolBar();
    buildStatusBar();
    if (!toolBar_ || !messagePane_)
        return false;
    loadUserImages();
    loadFrameState();

    // Command state follows the command target's notices; only the lock-key
    // panes, which nothing reports, are looked at now and then.
    indicatorTimer_ = new QTimer(this);
    // The timer is parented to the frame, so it stops when the frame goes.
    connect(indicatorTimer_, &QTimer::timeout, this, &CMainFrame::pollIndicators);
    indicatorTimer_->start(kIndicatorIntervalMs);
    // Sets every action's state once before any menu opens, then fills the lock panes at once
    // rather than after the first 250 ms.
    updateAllCommandUi();
    pollIndicators();
    showIdleMessage();
    // A fixed starting size; loadFrameState restores no geometry.
    resize(1000, 700);
    return true;
}

// For "&Save\tCtrl+S", the label becomes "&Save" and the key Ctrl+S. For the prompt "Save the
// active document\nSave", the first line becomes the status tip and "Save" the tooltip. Without a
// newline, the whole prompt is the status tip and no tooltip is set.
QAction* CMainFrame::addCommand(QMenu* menu, int id, const char* text, const char* prompt)
{
    QString label = QString::fromUtf8(text);
    QKeySequence key;
    const qsizetype tab = label.indexOf(u'\t');
    if (tab >= 0) {
        key = QKeySequence(label.mid(tab + 1), QKeySequence::PortableText);
        label.truncate(tab);
    }
    auto* action = new QAction(label, this);
    // The id kept as data is how commandAction and updateCommandUi find the action again.
    action->setData(id);
    QList<QKeySequence> keys;
    if (!key.isEmpty())
        keys.append(key);
    keys.append(alternateKeys(id));
    // Called even when the list is empty, so an item with no key gets no shortcut at all.
    action->setShortcuts(keys);
    if (prompt) {
        const QString both = QString::fromUtf8(prompt);
        const qsizetype newline = both.indexOf(u'\n');
        action->setStatusTip(newline >= 0 ? both.left(newline) : both);
        if (newline >= 0)
            action->setToolTip(both.mid(newline + 1));
    }
    // Every trigger goes through OnCmdMsg, so a disabled command stays refused even if its
    // shortcut fires. The state is then refreshed, since the command may have changed other items.
    connect(action, &QAction::triggered, this, [this, id] {
        OnCmdMsg(id);
        updateAllCommandUi();
    });
    // A null menu still registers the action, so it can be found by id and put on the toolbar.
    if (menu)
        menu->addAction(action);
    commandActions_.append(action);
    return action;
}

// Returns the File menu, or null when the table has no Menu row at all.
QMenu* CMainFrame::buildMenus()
{
    QMenuBar* bar = menuBar();
    filterGroup_ = new QActionGroup(this);
    zoomGroup_ = new QActionGroup(this);
    filterGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    zoomGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    // Works as a stack: the last entry receives the rows that follow.
    QList<QMenu*> open; // the menu being filled and its parents
    QStyle* menuStyle = nullptr;
    QMenu* first = nullptr;
    for (const MenuEntry& entry : kMenuTree) {
        // current is null only before the first Menu row; Submenu, Separator, Item and Toggle rows
        // rely on a menu being open.
        QMenu* current = open.isEmpty() ? nullptr : open.last();
        switch (entry.row) {
        case MenuRow::Menu: {
            QMenu* m = bar->addMenu(QString::fromUtf8(entry.text));
            // Each menu refreshes its items' enabled and checked state as it opens, so the state
            // shown is the one at that moment.
            connect(m, &QMenu::aboutToShow, this, [this, m] { updateCommandUi(m->actions()); });
            // Queued, so the idle message is chosen once control returns to the event loop after
            // the hide.
            connect(m, &QMenu::aboutToHide, this, &CMainFrame::showIdleMessage, Qt::QueuedConnection);
            // The filter lets eventFilter show the prompt of a disabled item.
            m->installEventFilter(this);
            if (!first)
                first = m;
            // A top-level menu replaces the whole stack, so an unclosed submenu cannot swallow the
            // next menu's rows.
            open = {m};
            break;
        }
        case MenuRow::Submenu: {
            QMenu* m = current->addMenu(QString::fromUtf8(entry.text));
            connect(m, &QMenu::aboutToShow, this, [this, m] { updateCommandUi(m->actions()); });
            m->installEventFilter(this);
            open.append(m);
            break;
        }
        case MenuRow::End:
            open.removeLast();
            break;
        case MenuRow::Separator:
            current->addSeparator();
            break;
        case MenuRow::Item:
        case MenuRow::Toggle: {
            QAction* action = addCommand(current, entry.id, entry.text, entry.prompt);
            // The first grouped item of a menu gives that menu the check-mark style. One style
            // object, parented to the frame, serves both the Filter and the Overrides menus.
            if (entry.group != MenuGroup::None) {
                (entry.group == MenuGroup::Filter ? filterGroup_ : zoomGroup_)->addAction(action);
                if (current->style() != menuStyle) {
                    if (!menuStyle) {
                        menuStyle = new CheckMarkMenuStyle;
                        menuStyle->setParent(this);
                    }
                    current->setStyle(menuStyle);
                }
            }
            break;
        }
        }
    }
    // With no menu there is no File menu to hold the recent files.
    if (!first)
        return nullptr;

    fileMenu_ = first;
    connect(fileMenu_, &QMenu::aboutToShow, this, &CMainFrame::rebuildRecentFileMenu);
    // The recent files go between the "Recent File" stand-in and the separator after it.
    recentPlaceholder_ = commandAction(Cmd::FileMruFirst);
    const QList<QAction*> fileActions = fileMenu_->actions();
    recentEnd_ = fileActions.value(fileActions.indexOf(recentPlaceholder_) + 1);
    // Kept for createPopupMenu, which puts this same action in the toolbar area's context menu.
    toolbarToggle_ = commandAction(Cmd::ViewToolbars);
    return fileMenu_;
}

void CMainFrame::buildToolBar()
{
    toolBar_ = new QToolBar(QString::fromUtf8(Strings::ToolbarName), this);
    toolBar_->setObjectName(QString::fromUtf8(Strings::ToolbarName));
    toolBar_->setIconSize(kButtonImageSize);
    toolBar_->setMovable(true);
    toolBar_->setFloatable(true);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    // Button images in strip order: New, Open, Save, Cut, Copy, Paste, Print, About.
    const int buttons[] = {Cmd::FileNew, Cmd::FileOpen, Cmd::FileSave, 0, Cmd::EditCut, Cmd::EditCopy,
                           Cmd::EditPaste, 0, Cmd::FilePrint, Cmd::AppAbout};
    // The image index advances only for buttons, not for separators, so the eight buttons take
    // images 0 to 7.
    int image = 0;
    for (int id : buttons) {
        if (id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = commandAction(id);
        // A strip with fewer images leaves the later buttons without an icon.
        if (image < toolbarImages_.size())
            action->setIcon(QIcon(toolbarImages_[image]));
        ++image;
        toolBar_->addAction(action);
    }
    // The toolbar's own customise button closes the row.
    QAction* customize = commandAction(Cmd::ToolbarCustomize);
    customize->setIconText(QString::fromUtf8(Strings::Customize));
    customize->setToolTip(QString::fromUtf8(Strings::Customize));
    toolBar_->addSeparator();
    toolBar_->addAction(customize);
    // Keeps View > Toolbars checked or not as the toolbar really is, also when the Customize
    // dialog's box hides it.
    connect(toolBar_, &QToolBar::visibilityChanged, this, [this] { updateAllCommandUi(); });
}

void CMainFrame::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    messagePane_ = new QLabel(bar);
    messagePane_->setObjectName(QStringLiteral("messagePane"));
    messagePane_->setTextFormat(Qt::PlainText);
    // Stretch 1 gives the message pane all the spare width; the permanent panes sit at the right.
    bar->addWidget(messagePane_, 1);
    // Whether a feed from another receiver is connected; hidden without one.
    feedPane_ = new QLabel(bar);
    feedPane_->setObjectName(QStringLiteral("feedPane"));
    feedPane_->setTextFormat(Qt::PlainText);
    // Stays hidden until the view reports a non-empty feed status.
    feedPane_->hide();
    bar->addPermanentWidget(feedPane_);
    // The order Caps, Num, Scroll is the probe's atom index and the index into indicators_.
    const char* texts[3] = {Strings::IndicatorCaps, Strings::IndicatorNum, Strings::IndicatorScroll};
    for (int i = 0; i < 3; ++i) {
        // The pane keeps its text's width while it shows nothing.
        auto* pane = new QLabel(bar);
        pane->setObjectName(QString::fromUtf8(texts[i]));
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The minimum width is the width of "SCRL" plus 12 pixels, so the bar does not shift when
        // a lock goes on or off.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        bar->addPermanentWidget(pane);
        indicators_[i] = pane;
    }
}

void CMainFrame::loadUserImages()
{
    // Optional images for user toolbars; a missing or unreadable file is no error.
    if (!userImages_.isEmpty())
        return;
    // Read from the current working directory.
    const QImage images(QDir::current().filePath(QStringLiteral("UserImages.bmp")));
    if (images.isNull())
        return;
    const QPixmap strip = QPixmap::fromImage(images);
    // Only whole 16-pixel columns are taken, and the height is cut to at most 15: a 40-by-20 image
    // gives two 16-by-15 images.
    for (int x = 0; x + kButtonImageSize.width() <= strip.width(); x += kButtonImageSize.width())
        userImages_.append(strip.copy(x, 0, kButtonImageSize.width(), qMin(kButtonImageSize.height(), strip.height())));
}

// Rebuilt on every change of command target, because which commands are handled depends on the
// target. The old actions are deleted first, so no key is bound twice.
void CMainFrame::createAcceleratorActions()
{
    qDeleteAll(acceleratorActions_);
    acceleratorActions_.clear();
    for (const Accelerator& accel : kAcceleratorOnly) {
        // An unhandled id makes no shortcut, so its key reaches the view as a plain key.
        if (!hasCommandHandler(accel.id))
            continue;
        auto* action = new QAction(this);
        action->setData(accel.id);
        action->setShortcut(QKeySequence(QString::fromUtf8(accel.keys), QKeySequence::PortableText));
        const int id = accel.id;
        connect(action, &QAction::triggered, this, [this, id] {
            OnCmdMsg(id);
            updateAllCommandUi();
        });
        // Added to the frame itself, so the shortcut works wherever the focus is inside the
        // window.
        addAction(action);
        acceleratorActions_.append(action);
    }
}

// A null view is accepted and leaves the frame with no command target except its own table.
void CMainFrame::setView(CVoskView* view)
{
    view_ = view;
    if (view) {
        // The feed pane is the connection's context object, so the link ends if the pane is
        // destroyed.
        connect(view, &CVoskView::feedStatusChanged, feedPane_, [this](const QString& text) {
            feedPane_->setText(text);
            feedPane_->setVisible(!text.isEmpty());
        });
        // The frame takes ownership of the view as its central widget.
        setCentralWidget(view);
        view->setFocus();
    }
    setCommandTarget(view);
}

void CMainFrame::setCommandTarget(CommandTarget* target)
{
    // The old target's listener is cleared first, so it stops calling back into the frame once
    // replaced.
    if (target_)
        target_->setCommandStateListener({});
    target_ = target;
    if (target_)
        target_->setCommandStateListener([this] { updateAllCommandUi(); });
    // Accelerators depend on the target's handlers, so they are made again before the state is
    // refreshed.
    createAcceleratorActions();
    updateAllCommandUi();
}

void CMainFrame::InitialUpdateFrame()
{
    // The view may change the title from its initial update on.
    setWindowTitle(document_ ? document_->GetTitle() + QStringLiteral(" - ") + QString::fromUtf8(Strings::AppTitle)
                             : QString::fromUtf8(Strings::AppTitle));
    if (view_)
        view_->OnInitialUpdate();
    updateAllCommandUi();
}

// ---------------------------------------------------------------------------
// Command routing

bool CMainFrame::OnCmdMsg(int id)
{
    // A command that its update handler disables (or that nothing handles)
    // is not carried out, whichever way it arrives.
    if (!commandUi(id).enabled)
        return false;
    // The target is asked first, so a view that handles an id takes it over from the frame's own
    // table. False means nobody ran it.
    if (target_ && target_->onCommand(id))
        return true;
    return commands_.run(id);
}

bool CMainFrame::hasCommandHandler(int id) const
{
    // True when either the target or the frame's table handles the id.
    return (target_ && target_->hasCommandHandler(id)) || commands_.handles(id);
}

CommandUi CMainFrame::commandUi(int id) const
{
    // The target's update handler wins over the table's. An id nobody handles is reported
    // disabled.
    CommandUi ui;
    if (target_ && target_->hasCommandHandler(id))
        target_->onUpdateCommand(id, ui);
    else if (commands_.handles(id))
        commands_.update(id, ui);
    else
        ui.enabled = false;
    return ui;
}

void CMainFrame::updateCommandUi(const QList<QAction*>& actions)
{
    for (QAction* action : actions) {
        bool ok = false;
        const int id = action->data().toInt(&ok);
        // Skips actions without integer data, separators and submenu entries.
        if (!ok || action->isSeparator() || action->menu())
            continue;
        const CommandUi ui = commandUi(id);
        if (action->isEnabled() != ui.enabled)
            action->setEnabled(ui.enabled);
        // As the platform draws them: a mark when checked, otherwise nothing
        // (not even an empty box).
        const bool checkable = ui.checked;
        if (action->isCheckable() != checkable)
            action->setCheckable(checkable);
        if (action->isChecked() != ui.checked)
            action->setChecked(ui.checked);
    }
}

void CMainFrame::updateAllCommandUi()
{
    // Covers the menu and toolbar actions, the recent files and the key-only actions. Context-menu
    // actions are the same objects as these.
    updateCommandUi(commandActions_);
    updateCommandUi(recentActions_);
    updateCommandUi(acceleratorActions_);
}

// A linear search by id over the menu actions and then the recent-file actions. It returns null
// when nothing matches; key-only actions are not searched.
QAction* CMainFrame::commandAction(int id) const
{
    for (QAction* action : commandActions_)
        if (action->data().toInt() == id)
            return action;
    for (QAction* action : recentActions_)
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

CommandTable CMainFrame::makeCommands()
{
    using T = CommandTable;
    // From the calls below: a command's third argument gives its checked state and its fourth
    // whether it is enabled. Print and Print Preview are therefore disabled while no view is set.
    auto hasView = [this] { return view_ != nullptr; };
    return {
        T::command(Cmd::FileNew, [this] { OnFileNew(); }),
        T::command(Cmd::FileOpen, [this] { OnFileOpen(); }),
        T::command(Cmd::FileSave, [this] { OnFileSave(); }),
        T::command(Cmd::FileSaveAs, [this] { OnFileSaveAs(); }),
        T::command(Cmd::FilePrint, [this] { OnFilePrint(); }, {}, hasView),
        T::command(Cmd::FilePrintPreview, [this] { OnFilePrintPreview(); }, {}, hasView),
        T::command(Cmd::FilePrintSetup, [this] { OnFilePrintSetup(); }),
        T::command(Cmd::AppExit, [this] { close(); }),
        T::command(Cmd::AppAbout, [this] { OnAppAbout(); }),
        T::command(Cmd::ViewStatusBar, [this] { toggleBar(statusBar()); }, [this] { return !statusBar()->isHidden(); }),
        T::command(Cmd::ViewToolbars, [this] { toggleBar(toolBar_); },
                   [this] { return toolBar_ && !toolBar_->isHidden(); }),
        T::command(Cmd::ToolbarCustomize,
                   [this] {
                       // Saved after the dialog closes, since its check box may have hidden or
                       // shown the toolbar.
                       OnCustomize();
                       saveFrameState();
                   }),
        T::commands(Cmd::FileMruFirst, Cmd::FileMruFirst + kRecentFileMax - 1,
                    [this](int id) { OnRecentFile(id - Cmd::FileMruFirst); }, {},
                    [this](int id) { return id - Cmd::FileMruFirst < recentFiles_.size(); }),
    };
}

void CMainFrame::toggleBar(QWidget* bar)
{
    // Flips visibility and writes it at once, so the shown state survives however the program
    // ends.
    bar->setVisible(bar->isHidden());
    saveFrameState();
}

// ---------------------------------------------------------------------------
// Frame commands

void CMainFrame::OnFileNew()
{
    // The document has nothing to save, so there is nothing to ask; the view
    // ignores every initial update after its first.
    if (document_ && !document_->OnNewDocument())
        return;
    // Runs only when the document agreed to start anew.
    if (view_)
        view_->OnInitialUpdate();
}

QString CMainFrame::askFileName(bool save)
{
    // A set hook replaces the file dialog entirely; its empty answer means cancelled, as the
    // dialog's does.
    if (fileDialogHook_)
        return fileDialogHook_(save);
    const QString filter = QStringLiteral("All Files (*.*)");
    if (save)
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save As"),
                                            document_ ? document_->GetTitle() : QString(), filter);
    return QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QString(), filter);
}

void CMainFrame::OnFileOpen()
{
    const QString path = askFileName(false);
    if (path.isEmpty())
        return;
    if (document_ && !document_->OnOpenDocument(path))
        return;
    // Only a successful open goes into the list. Without a document, any chosen path is added.
    addRecentFile(path);
    if (view_)
        view_->OnInitialUpdate();
}

void CMainFrame::OnRecentFile(int index)
{
    // Guards ids past the list, though commandUi already disables them.
    if (index < 0 || index >= recentFiles_.size())
        return;
    const QString path = recentFiles_.at(index);
    if (document_ && !document_->OnOpenDocument(path))
        return;
    addRecentFile(path);
    if (view_)
        view_->OnInitialUpdate();
}

void CMainFrame::OnFileSave()
{
    // A document that has no path yet goes through Save As.
    if (!document_ || document_->GetPathName().isEmpty()) {
        OnFileSaveAs();
        return;
    }
    document_->OnSaveDocument(document_->GetPathName());
}

void CMainFrame::OnFileSaveAs()
{
    const QString path = askFileName(true);
    if (path.isEmpty())
        return;
    if (document_ && !document_->OnSaveDocument(path))
        return;
    addRecentFile(path);
}

// Moves the path to the front without duplicates: [a, b, c] with b opened gives [b, a, c]. An
// eleventh distinct path drops the oldest.
void CMainFrame::addRecentFile(const QString& path)
{
    recentFiles_.removeAll(path);
    recentFiles_.prepend(path);
    while (recentFiles_.size() > kRecentFileMax)
        recentFiles_.removeLast();
    rebuildRecentFileMenu();
    saveFrameState();
}

// The shell's own state lives beside the program's settings and is written
// as soon as it changes, so that nothing is lost however the program ends.
void CMainFrame::loadFrameState()
{
    // Reads File1..File10, skipping empty values and repeats. Both bars default to visible.
    const auto store = Settings::openFrameState();
    recentFiles_.clear();
    for (int i = 1; i <= kRecentFileMax; ++i) {
        const QString path = store->value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!path.isEmpty() && !recentFiles_.contains(path))
            recentFiles_.append(path);
    }
    rebuildRecentFileMenu();
    statusBar()->setVisible(store->value(QStringLiteral("Workspace/StatusBarVisible"), true).toBool());
    toolBar_->setVisible(store->value(QStringLiteral("Workspace/ToolbarVisible"), true).toBool());
}

void CMainFrame::saveFrameState() const
{
    const auto store = Settings::openFrameState();
    // The whole group is removed first, so a shorter list leaves no old keys behind: going from
    // five files to three removes File4 and File5.
    store->remove(QStringLiteral("Recent File List"));
    for (int i = 0; i < recentFiles_.size(); ++i)
        store->setValue(QStringLiteral("Recent File List/File%1").arg(i + 1), recentFiles_.at(i));
    store->setValue(QStringLiteral("Workspace/StatusBarVisible"), !statusBar()->isHidden());
    store->setValue(QStringLiteral("Workspace/ToolbarVisible"), !toolBar_->isHidden());
}

// Also runs every time the File menu opens, rebuilding the entries from recentFiles_.
void CMainFrame::rebuildRecentFileMenu()
{
    if (!fileMenu_)
        return;
    for (QAction* action : recentActions_) {
        fileMenu_->removeAction(action);
        // deleteLater, because this can run from inside the triggered handler of one of these
        // actions, through OnRecentFile and addRecentFile.
        action->deleteLater();
    }
    recentActions_.clear();
    // With no recent files the disabled "Recent File" stands in for the list.
    recentPlaceholder_->setVisible(recentFiles_.isEmpty());
    for (int i = 0; i < recentFiles_.size(); ++i) {
        // Entries one to nine get mnemonics 1 to 9; the tenth is "10", with 0 as its mnemonic.
        const QString number = i + 1 < 10 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        auto* action = new QAction(number + u' ' + QDir::toNativeSeparators(recentFiles_.at(i)), this);
        const int id = Cmd::FileMruFirst + i;
        action->setData(id);
        action->setStatusTip(QString::fromUtf8(Strings::RecentFilePrompt));
        connect(action, &QAction::triggered, this, [this, id] {
            OnCmdMsg(id);
            updateAllCommandUi();
        });
        // Each insert goes before the separator, so the files appear in list order after the
        // hidden placeholder.
        fileMenu_->insertAction(recentEnd_, action);
        recentActions_.append(action);
    }
    updateCommandUi(recentActions_);
}

// Returns false with no view, no printer, or when painting on the printer cannot begin.
bool CMainFrame::printView(QPrinter* printer)
{
    if (!view_ || !printer)
        return false;
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    // The page shows what the view's own client area holds, as on screen,
    // scaled to the printable width with its proportions kept (and smaller
    // still where a tall window would not fit the page's height).
    const QSize client = view_->size().expandedTo(QSize(1, 1));
    const QRect page = painter.viewport();
    // A 1000 by 700 view on a 4800 by 6000 page gives min(4.8, 8.57) = 4.8, so width limits the
    // scale.
    const double scale = std::min(page.width() / double(client.width()), page.height() / double(client.height()));
    painter.scale(scale, scale);
    // The clip keeps the view's drawing inside its client area on the page.
    painter.setClipRect(QRect(QPoint(0, 0), client));
    view_->OnDraw(painter, QRect(QPoint(0, 0), client));
    painter.end();
    return true;
}

void CMainFrame::OnFilePrint()
{
    QPrintDialog dialog(printer_.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    printView(printer_.get());
}

void CMainFrame::OnFilePrintPreview()
{
    QPrintPreviewDialog preview(printer_.get(), this);
    // The preview repaints through printView each time it asks, with the page size it is showing.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { printView(printer); });
    preview.exec();
}

void CMainFrame::OnFilePrintSetup()
{
    QPageSetupDialog dialog(printer_.get(), this);
    dialog.exec();
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CMainFrame::OnCustomize()
{
    // Toolbars can be shown or hidden here; their buttons are fixed.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Customize"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Toolbars:"), &dialog));
    auto* standard = new QCheckBox(QString::fromUtf8(Strings::ToolbarName), &dialog);
    standard->setChecked(!toolBar_->isHidden());
    // The check box shows or hides the toolbar at once, while the dialog is still open.
    connect(standard, &QCheckBox::toggled, toolBar_, &QToolBar::setVisible);
    layout->addWidget(standard);
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    dialog.exec();
}

QMenu* CMainFrame::createPopupMenu()
{
    // The toolbar area's context menu: the toolbar and "Customize...".
    auto* menu = new QMenu(this);
    // The same toolbar-toggle action as in the View menu, so both show the same state.
    menu->addAction(toolbarToggle_);
    menu->addSeparator();
    menu->addAction(commandAction(Cmd::ToolbarCustomize));
    // The state is refreshed because this menu has no aboutToShow link of its own.
    updateCommandUi(menu->actions());
    return menu;
}

// ---------------------------------------------------------------------------
// Status bar

QString CMainFrame::messagePaneText() const
{
    return messagePane_ ? messagePane_->text() : QString();
}

QLabel* CMainFrame::indicatorPane(int index) const
{
    // Any index outside 0 to 2 gives null.
    return index >= 0 && index < 3 ? indicators_[index] : nullptr;
}

void CMainFrame::setMessageText(const QString& text)
{
    // Setting the text only when it differs avoids needless repaints, since this runs on every
    // status tip and menu hide.
    if (messagePane_ && messagePane_->text() != text)
        messagePane_->setText(text);
}

void CMainFrame::showIdleMessage()
{
    // While a menu is open an item without a prompt leaves the pane empty.
    if (!QApplication::activePopupWidget())
        setMessageText(QString::fromUtf8(Strings::Ready));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The menus send no prompt for a disabled item; show it all the same,
    // once the menu has handled the move.
    if (event->type() == QEvent::MouseMove) {
        if (auto* menu = qobject_cast<QMenu*>(watched)) {
            QAction* action = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Only disabled, real command items are handled; enabled ones send their own status
            // tip.
            if (action && !action->isEnabled() && !action->isSeparator() && !action->menu()) {
                const QString tip = action->statusTip();
                // Queued so the menu's own handling of the move comes first. The QPointer and
                // visibility check drop the tip if the menu has closed or gone meanwhile.
                QMetaObject::invokeMethod(
                    this,
                    [this, open = QPointer<QMenu>(menu), tip] {
                        if (open && open->isVisible())
                            setMessageText(tip);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrame::event(QEvent* event)
{
    // An empty tip while a popup is open blanks the pane. An empty tip otherwise restores the
    // Ready text.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (!tip.isEmpty())
            setMessageText(tip);
        else if (QApplication::activePopupWidget())
            setMessageText(QString());
        else
            setMessageText(QString::fromUtf8(Strings::Ready));
        // Returning true keeps QMainWindow's own status-tip handling from also writing to the
        // status bar.
        return true;
    }
    return QMainWindow::event(event);
}

void CMainFrame::pollIndicators()
{
    // An unknown state (-1) shows like off, as an empty pane.
    for (int i = 0; i < 3; ++i)
        showIndicator(i, lockKeyProbe().state(i) == 1);
}

void CMainFrame::showIndicator(int index, bool on)
{
    static const char* const texts[3] = {Strings::IndicatorCaps, Strings::IndicatorNum, Strings::IndicatorScroll};
    QLabel* pane = indicatorPane(index);
    if (!pane)
        return;
    // Off shows empty text; the pane keeps its width through its minimum.
    const QString text = on ? QString::fromUtf8(texts[index]) : QString();
    if (pane->text() != text)
        pane->setText(text);
}
