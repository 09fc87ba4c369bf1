/*
 * Builds the small widget pieces the dialogs share: dialog sizing, wrapped and warning labels,
 * buttons that do not become the default through focus, path and button rows, and a clamping
 * number parser. Each builder parents its widgets to the given dialog or widget, so Qt frees them
 * with it. The layouts it returns have no parent until a caller adds them. folderButtonRow reuses
 * button and okCancelButtons, so its buttons get the same object names and wiring.
 */
#include "widgets/dialog_support.h"

#include <QDialogButtonBox>

#include <climits>
#include <limits>

#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <tuple>

void resizeInDialogUnits(QDialog* dialog, int width, int height)
{
    const QFontMetrics metrics(dialog->font());
    const int x = metrics.averageCharWidth();
    const int y = metrics.height();
    // A width unit is a quarter of the average character width and a height unit is an eighth of
    // the line height. With 7 by 16 pixel metrics, 200 by 100 units become 350 by 200 pixels;
    // multiplying before dividing truncates only once.
    dialog->resize(width * x / 4, height * y / 8);
}

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& text, QWidget* parent, const QString& objectName)
{
    auto* b = new QPushButton(text, parent);
    // Without this, a button that has focus would take Enter away from the dialog's default
    // button.
    b->setAutoDefault(false);
    b->setObjectName(objectName);
    return b;
}

std::pair<QPushButton*, QPushButton*> okCancelButtons(QDialog* dialog)
{
    auto* ok = button(QStringLiteral("OK"), dialog, QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = button(QStringLiteral("Cancel"), dialog, QStringLiteral("cancelButton"));
    // Only Cancel is wired here; the caller connects OK so it can check the fields before
    // accepting.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return {ok, cancel};
}

QHBoxLayout* pathRow(QWidget* parent, const QString& editName, QLineEdit*& edit, QPushButton*& browse)
{
    auto* row = new QHBoxLayout;
    edit = new QLineEdit(parent);
    edit->setObjectName(editName);
    // A line edit keeps 32 767 characters by default and drops the rest
    // unseen; a path is taken whole and checked where it is used.
    edit->setMaxLength(std::numeric_limits<int>::max());
    browse = button(QStringLiteral("&Browse"), parent, QStringLiteral("browseButton"));
    // Stretch 1 gives the edit all the spare width and leaves Browse at its natural size.
    row->addWidget(edit, 1);
    row->addWidget(browse);
    return row;
}

FolderButtonRow folderButtonRow(QDialog* dialog, const QString& actionText, const QString& actionName)
{
    FolderButtonRow r{};
    r.row = new QHBoxLayout;
    r.webHelp = button(QStringLiteral("Web Help"), dialog, QStringLiteral("webHelpButton"));
    r.openFolder = button(QStringLiteral("Open current folder"), dialog, QStringLiteral("openFolderButton"));
    r.action = button(actionText, dialog, actionName);
    std::tie(r.ok, r.cancel) = okCancelButtons(dialog);
    r.row->addWidget(r.webHelp);
    r.row->addWidget(r.openFolder);
    // The stretch pushes the action, OK and Cancel to the right edge.
    r.row->addStretch(1);
    r.row->addWidget(r.action);
    r.row->addWidget(r.ok);
    r.row->addWidget(r.cancel);
    return r;
}

int dialogTextToInt(const QString& text)
{
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'
                     || text[i] == u'\v' || text[i] == u'\f'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // Capping at INT_MAX + 1 keeps the long long from overflowing on long digit runs and still
        // lets "-2147483648" reach INT_MIN; "99999999999" ends as INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return value > INT_MAX ? INT_MIN : -static_cast<int>(value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

QLabel* problemLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("problem"));
    label->setStyleSheet(QStringLiteral("color: #b00000"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

QDialogButtonBox* okCancelBox(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
