#pragma once
#include "app/command_target.h"

#include <QList>
#include <QMainWindow>
#include <QPixmap>
#include <QPrinter>
#include <QStringList>

#include <functional>
#include <memory>

class CVoskDoc;
class CVoskView;
class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

// The main frame: menu bar, the "Standard" toolbar and the status bar around
// the one view. Every command is offered to the view first and then handled
// here; an action that nothing on the route handles is shown disabled, and
// check marks come from the update handlers, asked again whenever a menu
// opens, a command has run or the command target reports a change.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit CMainFrame(CVoskDoc* document, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds menus, toolbar and status bar; false when any of them fails.
    bool Create();

    // The view fills the client area and comes first on the command route.
    void setView(CVoskView* view);
    CVoskView* view() const { return view_; }
    // Replaces the first target on the command route (tests use their own).
    void setCommandTarget(CommandTarget* target);
    CVoskDoc* document() const { return document_; }

    // Sets the frame title from the document and sends the view its initial
    // update.
    void InitialUpdateFrame();

    // Command routing.
    bool OnCmdMsg(int id);                // true when something carried it out
    bool hasCommandHandler(int id) const; // anywhere on the route
    CommandUi commandUi(int id) const;    // enabling and check mark
    void updateCommandUi(const QList<QAction*>& actions);
    void updateAllCommandUi();

    // Looking at the frame (tests, the view).
    QAction* commandAction(int id) const;
    const QList<QAction*>& commandActions() const { return commandActions_; }
    QToolBar* standardToolBar() const { return toolBar_; }
    // The exclusive groups of the Filter and Overrides menus.
    QActionGroup* filterGroup() const { return filterGroup_; }
    QActionGroup* zoomGroup() const { return zoomGroup_; }
    QString messagePaneText() const;
    QLabel* indicatorPane(int index) const; // 0 CAP, 1 NUM, 2 SCRL
    // Says whether a feed from another receiver is connected.
    QLabel* feedPane() const { return feedPane_; }
    QLabel* tableFullPane() const { return tableFullPane_; }
    QLabel* webMapPane() const { return webMapPane_; }
    int userImageCount() const { return static_cast<int>(userImages_.size()); }
    QStringList recentFiles() const { return recentFiles_; }

    // Renders the view as one printed page.
    bool printView(QPrinter* printer);

    // Replaces the file dialogs of Open and Save As (tests): gets true for
    // saving and returns the chosen path, empty when cancelled.
    void setFileDialogHookForTests(std::function<QString(bool save)> hook) { fileDialogHook_ = std::move(hook); }

    // Shows a lock-key pane's text while the key is on; an off pane is empty.
    void showIndicator(int index, bool on);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QMenu* createPopupMenu() override;

private:
    // The dock that shows the picked aircraft's details.
    void buildDetailsDock(CVoskView* view);
    QAction* addCommand(QMenu* menu, int id, const char* text, const char* prompt = nullptr);
    QMenu* buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void loadUserImages();
    void createAcceleratorActions();
    void rebuildRecentFileMenu();
    void showIdleMessage();
    void setMessageText(const QString& text);
    void pollIndicators();

    // The frame's own commands, behind the command target's on the route.
    CommandTable makeCommands();
    void toggleBar(QWidget* bar);

    void OnFileNew();
    void OnFileOpen();
    void OnFileSave();
    void OnFileSaveAs();
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnRecentFile(int index);
    void OnAppAbout();
    void OnCustomize();
    QString askFileName(bool save);
    void addRecentFile(const QString& path);
    void loadFrameState();
    void saveFrameState() const;

    CVoskDoc* document_;
    CVoskView* view_ = nullptr;
    QDockWidget* detailsDock_ = nullptr;
    QLabel* details_ = nullptr;
    QLabel* feedPane_ = nullptr;
    QLabel* tableFullPane_ = nullptr;
    QLabel* webMapPane_ = nullptr;
    CommandTarget* target_ = nullptr;
    CommandTable commands_;

    QList<QAction*> commandActions_;
    QList<QAction*> acceleratorActions_;
    QMenu* fileMenu_ = nullptr;
    QAction* recentPlaceholder_ = nullptr;
    QAction* recentEnd_ = nullptr;
    QList<QAction*> recentActions_;
    QStringList recentFiles_;
    QAction* toolbarToggle_ = nullptr;
    QActionGroup* filterGroup_ = nullptr;
    QActionGroup* zoomGroup_ = nullptr;

    QToolBar* toolBar_ = nullptr;
    QLabel* messagePane_ = nullptr;
    QLabel* indicators_[3] = {nullptr, nullptr, nullptr};
    QTimer* indicatorTimer_ = nullptr;
    QList<QPixmap> userImages_;
    QList<QPixmap> toolbarImages_;

    std::unique_ptr<QPrinter> printer_;
    std::function<QString(bool)> fileDialogHook_;
};
