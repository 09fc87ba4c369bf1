#pragma once
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Small services of the desktop shell that the dialogs share: the program's
// plain message box, the folder chooser and opening a folder or web page with
// the desktop. Tests replace each with a hook so that nothing modal appears.

// A modal box with the application title as caption, a warning icon and an
// OK button; returns when it is closed.
void showAppMessage(const QString& text, QWidget* parent = nullptr);

// A modal box with its own caption and icon (the tools' boxes) and an OK
// button; goes through the same hook as showAppMessage.
void showCaptionedMessage(const QString& caption, const QString& text, QMessageBox::Icon icon,
                          QWidget* parent = nullptr);

// Shows the folder chooser titled "Select a directory..." and returns the
// chosen folder, or an empty string when the user cancelled.
QString ChooseFolder();

// Opens a folder or web page with the desktop's handler; a failure is ignored.
void openWithShell(const QUrl& url);

namespace ShellHooks {
using MessageHook = std::function<void(const QString& text)>;
using ChooseFolderHook = std::function<QString()>;
using OpenUrlHook = std::function<void(const QUrl& url)>;

// An empty function restores the real behaviour.
void setMessageHook(MessageHook hook);
void setChooseFolderHook(ChooseFolderHook hook);
void setOpenUrlHook(OpenUrlHook hook);
} // namespace ShellHooks
