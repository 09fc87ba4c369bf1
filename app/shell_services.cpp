/*
 * Sends the program's message boxes, folder chooser and desktop URL opening through optional
 * hooks. Each function first checks its own file-level hook. When one is set, the call goes to the
 * hook and returns without any Qt dialog or desktop call. Otherwise it shows the real modal
 * QMessageBox or directory chooser, or calls QDesktopServices. The ShellHooks setters replace
 * these std::function values with no locking, so they should be set before any dialog can run.
 */
#include "app/shell_services.h"

#include "app/strings.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace {
ShellHooks::MessageHook messageHook;
ShellHooks::ChooseFolderHook chooseFolderHook;
ShellHooks::OpenUrlHook openUrlHook;
} // namespace

void showAppMessage(const QString& text, QWidget* parent)
{
    if (messageHook) {
        messageHook(text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(Strings::AppTitle), text, QMessageBox::Ok, parent);
    box.exec();
}

void showCaptionedMessage(const QString& caption, const QString& text, QMessageBox::Icon icon, QWidget* parent)
{
    // Only the text reaches the hook; the caption and icon are dropped, so a hook sees the same
    // thing as for showAppMessage.
    if (messageHook) {
        messageHook(text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

QString ChooseFolder()
{
    if (chooseFolderHook)
        return chooseFolderHook();
    // No owner window, no root folder: the chooser starts where the desktop puts it.
    return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select a directory..."), QString(),
                                             QFileDialog::ShowDirsOnly);
}

void openWithShell(const QUrl& url)
{
    if (openUrlHook) {
        openUrlHook(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

namespace ShellHooks {
void setMessageHook(MessageHook hook) { messageHook = std::move(hook); }
void setChooseFolderHook(ChooseFolderHook hook) { chooseFolderHook = std::move(hook); }
void setOpenUrlHook(OpenUrlHook hook) { openUrlHook = std::move(hook); }
} // namespace ShellHooks
