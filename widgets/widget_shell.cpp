/*
 * Gives the shell's presenter widget-based versions of its message boxes, yes/no questions and
 * folder chooser, all shown modally. installWidgetShell fills the three callbacks and hands the
 * presenter to ShellPresenter::install, after which the shell's requests reach these widgets.
 */
#include "widgets/widget_shell.h"

#include "ui/shell_services.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::NoIcon:
        return QMessageBox::NoIcon;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Critical:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    }
    // This is reached only for a value outside the listed enumerators, which falls back to no
    // icon.
    return QMessageBox::NoIcon;
}

} // namespace

void installWidgetShell()
{
    ShellPresenter::Presenter presenter;
    presenter.message = [](const QString& caption, const QString& text, BoxIcon icon, QWidget* parent) {
        QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, parent);
        box.exec();
    };
    presenter.question = [](const QString& caption, const QString& text, QWidget* parent) {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
        // Any result other than Yes, such as closing the box, counts as No.
        return box.exec() == QMessageBox::Yes;
    };
    presenter.chooseFolder = [](const QString& title) {
        // No owner window, no root folder: the chooser starts where the desktop puts it.
        return QFileDialog::getExistingDirectory(nullptr, title, QString(), QFileDialog::ShowDirsOnly);
    };
    ShellPresenter::install(std::move(presenter));
}
