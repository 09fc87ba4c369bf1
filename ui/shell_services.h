#pragma once
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Small services of the desktop shell that the dialogs and the map share:
// the program's plain message box, the folder chooser and opening a folder or
// web page with the desktop. Tests replace each with a hook so that nothing
// modal appears. The boxes and the chooser are widgets, which this layer does
// not link: the desktop program installs them (ShellPresenter); a program
// without a window gets messages on standard error, no answer to a question
// (No) and no folder.

// The icon of a captioned box.
enum class BoxIcon { NoIcon, Information, Warning, Critical, Question };

// A modal box with the application title as caption, a warning icon and an
// OK button; returns when it is closed.
void showAppMessage(const QString& text, QWidget* parent = nullptr);

// A modal box with its own caption and icon (the tools' boxes) and an OK
// button; goes through the same hook as showAppMessage.
void showCaptionedMessage(const QString& caption, const QString& text, BoxIcon icon,
                          QWidget* parent = nullptr);

// A modal Yes/No box with the application title as caption; true for Yes.
bool askAppQuestion(const QString& text, QWidget* parent = nullptr);

// Shows the folder chooser titled "Select a directory..." and returns the
// chosen folder, or an empty string when the user cancelled.
QString ChooseFolder();

// Opens a folder or web page with the desktop's handler; false when no
// handler took it (callers that report nothing may ignore that).
bool openWithShell(const QUrl& url);

// Help pages installed with the program: share/aerovane/help beside the
// folder of the program (installed, bin/../share/...; or in the build
// folder, which holds a copy), else where the build installs them.
// The help folder as found from a program in programDir; empty when none.
QString findHelpFolder(const QString& programDir);
// A help page ("atlas-folder.html"...) as a file URL; empty when the page
// is not installed.
QUrl helpPageUrl(const QString& page);
// Opens a help page (or any other link of the program's boxes) with the
// desktop's browser; a page that is not installed, or no browser to show
// it, gets a message box. True when the page was handed to a browser.
bool openHelpPage(const QString& page, QWidget* parent = nullptr);
bool openLink(const QUrl& url, QWidget* parent = nullptr);

namespace ShellHooks {
using MessageHook = std::function<void(const QString& text)>;
using ChooseFolderHook = std::function<QString()>;
using QuestionHook = std::function<bool(const QString& text)>;
using OpenUrlHook = std::function<void(const QUrl& url)>;             // always taken
using OpenUrlResultHook = std::function<bool(const QUrl& url)>;       // says whether it was

// An empty function restores the real behaviour.
void setMessageHook(MessageHook hook);
void setChooseFolderHook(ChooseFolderHook hook);
void setQuestionHook(QuestionHook hook);
void setOpenUrlHook(OpenUrlHook hook);
void setOpenUrlResultHook(OpenUrlResultHook hook);
} // namespace ShellHooks

// What shows the boxes and the chooser for real; the hooks above, where set,
// come first.
namespace ShellPresenter {
struct Presenter {
    std::function<void(const QString& caption, const QString& text, BoxIcon icon, QWidget* parent)> message;
    std::function<bool(const QString& caption, const QString& text, QWidget* parent)> question;
    std::function<QString(const QString& title)> chooseFolder;
};
void install(Presenter presenter);
} // namespace ShellPresenter
