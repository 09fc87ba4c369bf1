/*
 * Three network settings dialogs: serving received aircraft to other programs, taking a feed from
 * other receivers, and serving a web map. The two serving dialogs build their checkbox and
 * listen-address rows with servingRows and check the address with addressProblem. Each writes its
 * settings struct only once every check passes, and shownProblem decides whether to show a reason
 * and stay open or let accept() close the dialog. CFeedDialog parses its text, one receiver per
 * line, into Source entries; it stores the raw text as the feed setting and keeps the parsed list
 * for the caller.
 */
#include "dialogs/net_dialogs.h"

#include "ui/settings.h"
#include "widgets/dialog_support.h"
#include "net/feed.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The range covers every TCP port; 0 is displayed as "off".
QSpinBox* portBox(uint32_t value, QWidget* parent, const char* name)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, 65535);
    box->setSpecialValueText(QStringLiteral("off"));
    box->setValue(int(value));
    return box;
}


// What both serving dialogs begin with: whether to serve, and the address
// to listen on (in the form returned, which the ports join).
QFormLayout* servingRows(QDialog* dialog, QVBoxLayout* layout, const QString& what, bool enabled,
                         const QString& address, QCheckBox** box, QLineEdit** edit)
{
    *box = new QCheckBox(what, dialog);
    (*box)->setObjectName(QStringLiteral("enabled"));
    (*box)->setChecked(enabled);
    // The checkbox goes straight into the outer layout. The form is returned unattached, so
    // callers add their port rows before placing it.
    layout->addWidget(*box);
    auto* form = new QFormLayout;
    *edit = new QLineEdit(address, dialog);
    (*edit)->setObjectName(QStringLiteral("bindAddress"));
    (*edit)->setToolTip(QStringLiteral("127.0.0.1: this computer only; 0.0.0.0: every network it is on"));
    form->addRow(QStringLiteral("Listen on address:"), *edit);
    return form;
}

// What is wrong with an address to listen on ("" when it is an IP address).
QString addressProblem(const QString& address)
{
    // QHostAddress is null for anything but a literal IPv4 or IPv6 address, so a host name such as
    // "localhost", or an empty field, is refused.
    return QHostAddress(address).isNull() ? QStringLiteral("\"%1\" is not an IP address.").arg(address) : QString();
}

// Shows what keeps the dialog open; false when nothing does.
bool shownProblem(QLabel* label, const QString& problem)
{
    // An empty problem means the dialog may close.
    if (problem.isEmpty())
        return false;
    label->setText(problem);
    label->show();
    return true;
}

} // namespace

CNetOutputsDialog::CNetOutputsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Network outputs"));
    const Settings::NetOutputSettings current = Settings::netOutputs();

    auto* layout = new QVBoxLayout(this);
    QFormLayout* form = servingRows(this, layout, QStringLiteral("Serve the aircraft heard to other programs"),
                                    current.enabled, current.bindAddress, &enabled_, &bindAddress_);
    // A port of 0 switches that one output off.
    avrPort_ = portBox(current.avrPort, this, "avrPort");
    sbsPort_ = portBox(current.sbsPort, this, "sbsPort");
    beastPort_ = portBox(current.beastPort, this, "beastPort");
    form->addRow(QStringLiteral("AVR text port:"), avrPort_);
    form->addRow(QStringLiteral("BaseStation (SBS-1) port:"), sbsPort_);
    form->addRow(QStringLiteral("Beast binary port:"), beastPort_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("At most 64 programs at once. The settings apply from the next start "
                                                "of the radio or a feed."),
                                 this));
    problem_ = ::problemLabel(this);
    layout->addWidget(problem_);
    layout->addWidget(okCancelBox(this));
}

void CNetOutputsDialog::accept()
{
    const QString address = bindAddress_->text().trimmed();
    QString problem = addressProblem(address);
    if (problem.isEmpty()) {
        // The pairs (0,1), (0,2) and (1,2) are compared. Zeros are skipped because several outputs
        // may be off at once, e.g. AVR and SBS both 30002 gives "share port 30002".
        const int ports[3] = {avrPort_->value(), sbsPort_->value(), beastPort_->value()};
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (ports[i] != 0 && ports[i] == ports[j])
                    problem = QStringLiteral("Two outputs cannot share port %1.").arg(ports[i]);
    }
    if (problem.isEmpty()) {
        Settings::NetOutputSettings n;
        n.enabled = enabled_->isChecked();
        n.bindAddress = address;
        n.avrPort = uint32_t(avrPort_->value());
        n.sbsPort = uint32_t(sbsPort_->value());
        n.beastPort = uint32_t(beastPort_->value());
        // The settings are written only once the address and ports have passed.
        if (!Settings::setNetOutputs(n))
            problem = QStringLiteral("The settings could not be stored.");
    }
    if (!shownProblem(problem_, problem))
        QDialog::accept();
}

CFeedDialog::CFeedDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Take a feed"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Show the aircraft of another receiver that serves Beast (port "
                                                "30005) or AVR (port 30002), instead of the USB stick's."),
                                 this));
    auto* form = new QFormLayout;
    QString last = Settings::feedSource();
    // On first use, with no stored source, the field offers the local Beast port.
    source_ = new QPlainTextEdit(last.isEmpty() ? QStringLiteral("127.0.0.1:30005") : last, this);
    source_->setObjectName(QStringLiteral("source"));
    source_->setTabChangesFocus(true);
    // The field is five text lines tall, room for several receivers.
    source_->setMinimumHeight(fontMetrics().lineSpacing() * 5);
    form->addRow(QStringLiteral("Receiver (HOST:PORT):"), source_);
    layout->addLayout(form);
    auto* several = new QLabel(QStringLiteral("Several receivers, one per line, go into one table; "
                                              "\"HOST:PORT NAME\" names one."),
                               this);
    several->setWordWrap(true);
    layout->addWidget(several);
    problem_ = ::problemLabel(this);
    layout->addWidget(problem_);
    layout->addWidget(okCancelBox(this));
}

void CFeedDialog::accept()
{
    QList<Source> sources;
    QString problem;
    const QStringList lines = source_->toPlainText().split(QLatin1Char('\n'));
    // Parsing stops at the first line with a problem, so only that line's message is shown.
    for (int i = 0; i < lines.size() && problem.isEmpty(); ++i) {
        // simplified() folds runs of spaces and tabs into one space, so any whitespace separates
        // the words; blank lines are skipped.
        const QStringList words = lines[i].simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        // A one-based line prefix is added only when the text has more than one line.
        const QString where = lines.size() > 1 ? QStringLiteral("Line %1: ").arg(i + 1) : QString();
        std::string host, why;
        uint16_t port = 0;
        // More than two words is an error, which means a name cannot contain spaces.
        if (words.size() > 2)
            problem = where + QStringLiteral("write HOST:PORT and at most one name after it.");
        else if (!parseHostPort(words[0].toStdString(), &host, &port, &why))
            problem = where + QString::fromStdString(why);
        else
            sources.append({QString::fromStdString(host), port, words.size() > 1 ? words[1] : QString()});
    }
    // Text that holds only blank lines is refused.
    if (problem.isEmpty() && sources.isEmpty())
        problem = QStringLiteral("Give the receiver as HOST:PORT.");
    // The number of receivers is capped at kMaxMergedFeeds.
    if (problem.isEmpty() && size_t(sources.size()) > kMaxMergedFeeds)
        problem = QStringLiteral("At most %1 receivers.").arg(kMaxMergedFeeds);
    if (!problem.isEmpty()) {
        problem_->setText(problem);
        problem_->show();
        return;
    }
    // The text is stored trimmed but otherwise as typed, so the dialog reopens with the lines as
    // entered.
    Settings::setFeedSource(source_->toPlainText().trimmed());
    sources_ = sources;
    QDialog::accept();
}

CWebMapDialog::CWebMapDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Web map"));
    const Settings::WebMapSettings current = Settings::webMap();

    auto* layout = new QVBoxLayout(this);
    QFormLayout* form = servingRows(this, layout,
                                    QStringLiteral("Serve a live map and table of the aircraft to web browsers"),
                                    current.enabled, current.bindAddress, &enabled_, &bindAddress_);
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("port"));
    // Unlike the output ports, this port cannot be 0; the web map is switched off only with the
    // checkbox.
    port_->setRange(1, 65535);
    port_->setValue(int(current.port));
    form->addRow(QStringLiteral("Port:"), port_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Open http://ADDRESS:PORT/ in a browser. The settings apply from "
                                                "the next start of the radio, a feed or the demo."),
                                 this));
    problem_ = ::problemLabel(this);
    layout->addWidget(problem_);
    layout->addWidget(okCancelBox(this));
}

void CWebMapDialog::accept()
{
    const QString address = bindAddress_->text().trimmed();
    QString problem = addressProblem(address);
    if (problem.isEmpty()) {
        Settings::WebMapSettings w;
        w.enabled = enabled_->isChecked();
        w.bindAddress = address;
        w.port = uint32_t(port_->value());
        if (!Settings::setWebMap(w))
            problem = QStringLiteral("The settings could not be stored.");
    }
    // The settings are already stored when no problem is shown.
    if (!shownProblem(problem_, problem))
        QDialog::accept();
}
