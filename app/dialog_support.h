#pragma once
#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// Small pieces every dialog is built from.

// Dialog units of the classic 8-point dialog font, turned into pixels of the
// dialog's own font so the dialogs keep their familiar proportions.
void resizeInDialogUnits(QDialog* dialog, int width, int height);

// A label that wraps its text.
QLabel* wrappedLabel(const QString& text, QWidget* parent);

// A push button that does not become the default by getting focus.
QPushButton* button(const QString& text, QWidget* parent);
