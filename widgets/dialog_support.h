#pragma once
#include <QString>

#include <utility>

class QDialog;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small pieces every dialog is built from.

// Dialog units of the classic 8-point dialog font, turned into pixels of the
// dialog's own font so the dialogs keep their familiar proportions.
void resizeInDialogUnits(QDialog* dialog, int width, int height);

// A label that wraps its text.
QLabel* wrappedLabel(const QString& text, QWidget* parent);

// A push button that does not become the default by getting focus; tests
// find it by `objectName`.
QPushButton* button(const QString& text, QWidget* parent, const QString& objectName = {});

// The OK (default) and Cancel buttons a dialog ends with; Cancel rejects.
std::pair<QPushButton*, QPushButton*> okCancelButtons(QDialog* dialog);

// A path edit (object name `editName`) with its "&Browse" button
// ("browseButton") beside it.
QHBoxLayout* pathRow(QWidget* parent, const QString& editName, QLineEdit*& edit, QPushButton*& browse);

// The row the folder dialogs end with: "Web Help" and "Open current folder"
// on the left; the dialog's own action, OK (default) and Cancel on the right.
struct FolderButtonRow {
    QHBoxLayout* row;
    QPushButton* webHelp;
    QPushButton* openFolder;
    QPushButton* action;
    QPushButton* ok;
    QPushButton* cancel;
};
FolderButtonRow folderButtonRow(QDialog* dialog, const QString& actionText, const QString& actionName);

// Number parsing as the dialogs have always done it: leading blanks, an
// optional sign and decimal digits; anything else ends the number, no digits
// give 0, and values beyond the int range stop at its ends.
int dialogTextToInt(const QString& text);

// A hidden dark-red label that says what is wrong with a dialog's fields
// (object name "problem"), shown by the dialog's OK.
QLabel* problemLabel(QWidget* parent);

// OK and Cancel in the platform's order, wired to accept() and reject().
QDialogButtonBox* okCancelBox(QDialog* dialog);
