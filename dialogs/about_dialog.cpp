/*
 * Builds the About box: an icon beside a column of plain and link labels, and an OK button that
 * accepts the dialog. The column holds the help-page link when the pages are installed, the
 * runtime libraries and the offline map's attribution. Links are opened through openLink rather
 * than by the label itself.
 */
#include "dialogs/about_dialog.h"

#include "atlas/offline_tiles.h"
#include "dialogs/settings_dialogs.h"
#include "ui/shell_services.h"
#include "ui/strings.h"
#include "widgets/resources.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Links open through the program's own opener, so that a missing browser
// is reported rather than passed over.
QLabel* linkLabel(const QString& html, QWidget* parent)
{
    auto* label = new QLabel(html, parent);
    // Rich text with browser interaction makes anchors clickable. With external opening off, a
    // click only emits linkActivated, which is handled below. The connection uses parent as its
    // context, so it ends when the parent does.
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setOpenExternalLinks(false);
    label->setWordWrap(true);
    QObject::connect(label, &QLabel::linkActivated, parent,
                     [parent](const QString& link) { openLink(QUrl(link), parent); });
    return label;
}

QLabel* textLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps any '<' or '&' in the given text, such as the map attribution, from being
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    // Called before the icon is read from its resource path.
    initVoskResources();
    setWindowTitle(QStringLiteral("About Vosk"));
    setObjectName(QStringLiteral("aboutDialog"));

    auto* layout = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setPixmap(QIcon(QStringLiteral(":/aerovane/vosk.png")).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(icon);

    auto* column = new QVBoxLayout;
    column->addWidget(textLabel(QStringLiteral("Vosk, Beta Version 1.0"), this));
    column->addWidget(textLabel(QStringLiteral("Receives aircraft positions through a USB radio stick and displays "
                                               "them as text or on a Trekbuddy format map."),
                                this));
    // The help pages installed with the program stand in for a web page.
    const QUrl help = helpPageUrl(QString::fromUtf8(Strings::HelpIndexPage));
    // An empty URL from helpPageUrl is taken to mean the pages are absent. The link target is the
    // fully encoded URL, while the shown text is the local path escaped for HTML, so characters in
    // it cannot break the markup.
    if (help.isEmpty())
        column->addWidget(textLabel(QStringLiteral("Help pages: not installed"), this));
    else
        column->addWidget(linkLabel(QStringLiteral("Help pages: <a href=\"%1\">%2</a>")
                                        .arg(help.toString(QUrl::FullyEncoded), help.toLocalFile().toHtmlEscaped()),
                                    this));
    column->addSpacing(8);
    column->addWidget(textLabel(QStringLiteral("The program needs these runtime libraries:"), this));
    column->addWidget(linkLabel(QStringLiteral("Qt 6 (Core, Gui, Widgets, Print Support): "
                                               "<a href=\"https://www.qt.io/\">https://www.qt.io/</a>"),
                                this));
    column->addWidget(linkLabel(QStringLiteral("librtlsdr, the RTL-SDR device library: "
                                               "<a href=\"https://osmocom.org/projects/rtl-sdr/wiki\">"
                                               "https://osmocom.org/projects/rtl-sdr/wiki</a>"),
                                this));
    column->addWidget(linkLabel(QStringLiteral("libusb 1.0 runtime: "
                                               "<a href=\"https://libusb.info/\">https://libusb.info/</a>"),
                                this));
    // The offline map's sources ask to be named where their data is shown.
    column->addSpacing(8);
    QLabel* mapData = textLabel(QStringLiteral("Offline map: ") + offlineMapAttribution(), this);
    mapData->setObjectName(QStringLiteral("aboutMapData"));
    column->addWidget(mapData);
    // The stretch pushes the OK row to the bottom of the column.
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // Stretch 1 gives the text column the spare width, so the icon keeps its own size.
    layout->addLayout(column, 1);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    resizeInDialogUnits(this, 455, 323);
}
