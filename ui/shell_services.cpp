/*
 * Routes the program's message boxes, Yes/No questions, folder chooser and link opening through up
 * to three layers in turn. The first is a test hook set through ShellHooks. The second is the
 * Presenter the desktop program installs. The last is a windowless fallback: standard error for
 * messages, No for questions, an empty folder, and QDesktopServices for links. The hooks and the
 * presenter are file-wide state read on every call. Help pages are looked up in a
 * share/aerovane/help folder and opened as local file URLs.
 */
#include "ui/shell_services.h"

#include "ui/strings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {
ShellHooks::MessageHook messageHook;
ShellHooks::QuestionHook questionHook;
ShellHooks::ChooseFolderHook chooseFolderHook;
ShellHooks::OpenUrlResultHook openUrlHook;
ShellPresenter::Presenter presenter;

// Without an installed presenter, the caption and text go to standard error as "caption: text",
// and the icon and parent are dropped.
void presentMessage(const QString& caption, const QString& text, BoxIcon icon, QWidget* parent)
{
    if (presenter.message) {
        presenter.message(caption, text, icon, parent);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
}

#ifndef AEROVANE_HELP_INSTALL_DIR
#define AEROVANE_HELP_INSTALL_DIR ""
#endif
} // namespace

void showAppMessage(const QString& text, QWidget* parent)
{
    if (messageHook) {
        messageHook(text);
        return;
    }
    presentMessage(QString::fromUtf8(Strings::AppTitle), text, BoxIcon::Warning, parent);
}

void showCaptionedMessage(const QString& caption, const QString& text, BoxIcon icon, QWidget* parent)
{
    // The hook receives only the text, so caption and icon are lost and a test sees this call the
    // same as showAppMessage.
    if (messageHook) {
        messageHook(text);
        return;
    }
    presentMessage(caption, text, icon, parent);
}

bool askAppQuestion(const QString& text, QWidget* parent)
{
    if (questionHook)
        return questionHook(text);
    // Without a hook or a presenter the answer is No (false).
    return presenter.question && presenter.question(QString::fromUtf8(Strings::AppTitle), text, parent);
}

QString ChooseFolder()
{
    if (chooseFolderHook)
        return chooseFolderHook();
    if (!presenter.chooseFolder)
        return QString();
    return presenter.chooseFolder(QStringLiteral("Select a directory..."));
}

bool openWithShell(const QUrl& url)
{
    if (openUrlHook)
        return openUrlHook(url);
    return QDesktopServices::openUrl(url);
}

QString findHelpFolder(const QString& programDir)
{
    // The first candidate holding index.html wins. The third is empty when the install-folder
    // macro is undefined, and the isEmpty check then skips it.
    const QString candidates[] = {
        programDir + QStringLiteral("/../share/aerovane/help"),
        programDir + QStringLiteral("/share/aerovane/help"),
        QString::fromUtf8(AEROVANE_HELP_INSTALL_DIR),
    };
    for (const QString& folder : candidates) {
        const QString clean = QDir::cleanPath(folder);
        if (!folder.isEmpty() && QFileInfo::exists(clean + QStringLiteral("/index.html")))
            return QDir(clean).canonicalPath();
    }
    return QString();
}

QUrl helpPageUrl(const QString& page)
{
    const QString folder = findHelpFolder(QCoreApplication::applicationDirPath());
    // A page naming a subfolder is refused, so only files directly in the help folder can be
    // opened.
    if (folder.isEmpty() || page.contains(u'/') || !QFileInfo(QDir(folder).filePath(page)).isFile())
        return QUrl();
    return QUrl::fromLocalFile(QDir(folder).filePath(page));
}

bool openHelpPage(const QString& page, QWidget* parent)
{
    const QUrl url = helpPageUrl(page);
    if (url.isEmpty()) {
        showAppMessage(QStringLiteral("The help page \"%1\" is not installed.\n\nIt belongs in the folder "
                                      "share/aerovane/help of the program's installation.")
                           .arg(page),
                       parent);
        return false;
    }
    return openLink(url, parent);
}

bool openLink(const QUrl& url, QWidget* parent)
{
    if (openWithShell(url))
        return true;
    showAppMessage(QStringLiteral("No web browser could be started to show\n%1\n\nInstall a web browser, "
                                  "or open that address in one yourself.")
                       .arg(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString()),
                   parent);
    return false;
}

namespace ShellHooks {
void setMessageHook(MessageHook hook) { messageHook = std::move(hook); }
void setChooseFolderHook(ChooseFolderHook hook) { chooseFolderHook = std::move(hook); }
void setQuestionHook(QuestionHook hook) { questionHook = std::move(hook); }
void setOpenUrlHook(OpenUrlHook hook)
{
    if (!hook) {
        openUrlHook = nullptr;
        return;
    }
    // A hook that reports nothing is wrapped so that every URL counts as taken, and openLink never
    // shows its message while it is set.
    openUrlHook = [hook = std::move(hook)](const QUrl& url) {
        hook(url);
        return true;
    };
}
void setOpenUrlResultHook(OpenUrlResultHook hook) { openUrlHook = std::move(hook); }
} // namespace ShellHooks

namespace ShellPresenter {
void install(Presenter p) { presenter = std::move(p); }
} // namespace ShellPresenter
