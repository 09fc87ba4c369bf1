/*
 * Small helpers for building dialogs: sizing in dialog units, labels that wrap, and buttons that
 * do not become the default.
 */
#include "app/dialog_support.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

void resizeInDialogUnits(QDialog* dialog, int width, int height)
{
    const QFontMetrics metrics(dialog->font());
    const int x = metrics.averageCharWidth();
    const int y = metrics.height();
    // A horizontal unit is a quarter of the average character width and a vertical one an eighth
    // of the line height. With 7 px characters, a width of 200 gives 350 px.
    dialog->resize(width * x / 4, height * y / 8);
}

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}
