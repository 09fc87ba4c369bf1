/*
 * Two dialogs for the history of the flights heard. CHistoryDialog fills a checkbox, a path field
 * and a day count from Settings::history(). On OK it checks the path, which is either a ClickHouse
 * URL or a file, and writes the settings back. CPlaybackDialog turns a local day and a from/to
 * time into an epoch-millisecond range, which the caller reads through fromMs() and toMs() once
 * the dialog is accepted. Whenever a check or a settings write fails, both dialogs show the reason
 * through showProblem and return without closing.
 */
#include "dialogs/history_dialogs.h"

#include "history/clickhouse_backend.h"
#include "ui/settings.h"
#include "widgets/dialog_support.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Sets the reason and makes the label visible; callers return right after it, so the dialog stays
// open with the message shown.
void showProblem(QLabel* label, const QString& text)
{
    label->setText(text);
    label->show();
}
} // namespace

CHistoryDialog::CHistoryDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("History"));
    const Settings::HistorySettings current = Settings::history();
    auto* layout = new QVBoxLayout(this);
    enabled_ = new QCheckBox(QStringLiteral("Keep a history of the flights heard"), this);
    enabled_->setObjectName(QStringLiteral("enabled"));
    enabled_->setChecked(current.enabled);
    layout->addWidget(enabled_);

    auto* form = new QFormLayout;
    auto* row = new QHBoxLayout;
    file_ = new QLineEdit(current.file, this);
    file_->setObjectName(QStringLiteral("file"));
    file_->setMinimumWidth(340);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        // A save dialog lets a file that does not exist yet be named, and DontConfirmOverwrite
        // means picking an existing file asks nothing. It starts from whatever the field holds
        // now.
        const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("History file"), file_->text(),
                                                            QStringLiteral("History (*.db);;All files (*)"), nullptr,
                                                            QFileDialog::DontConfirmOverwrite);
        // Cancelling the file dialog returns an empty string, so the field keeps its text.
        if (!chosen.isEmpty())
            file_->setText(chosen);
    });
    row->addWidget(file_, 1);
    row->addWidget(browse);
    form->addRow(QStringLiteral("File:"), row);
    auto* server = new QLabel(QStringLiteral("Or a ClickHouse server: clickhouse://HOST:PORT/DATABASE (its HTTP port)."),
                              this);
    server->setWordWrap(true);
    form->addRow(QString(), server);
    days_ = new QSpinBox(this);
    days_->setObjectName(QStringLiteral("days"));
    // 0 is displayed as "all" through the special value text; the top of the range is 3650 days.
    days_->setRange(0, 3650);
    days_->setSpecialValueText(QStringLiteral("all"));
    // A stored count outside 0..3650 is clamped into the range by the spin box.
    days_->setValue(int(current.daysKept));
    days_->setSuffix(QStringLiteral(" days"));
    form->addRow(QStringLiteral("Keep:"), days_);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Older days are removed a little at a time while receiving. The "
                                                "settings apply from the next start of the radio or a feed."),
                                 this));
    // The last item added is the note label just above; word wrap is set through its property
    // because no pointer to it was kept.
    layout->itemAt(layout->count() - 1)->widget()->setProperty("wordWrap", true);
    problem_ = ::problemLabel(this);
    layout->addWidget(problem_);
    layout->addWidget(okCancelBox(this));
}

void CHistoryDialog::accept()
{
    const QString file = file_->text().trimmed();
    // A ClickHouse server instead of a file: clickhouse://HOST:PORT/DATABASE.
    const bool server = isClickHouseUrl(file.toStdString());
    // A server URL is parsed even when the history is switched off, so a malformed URL can never
    // be stored.
    if (server) {
        ClickHouseOptions options;
        std::string problem;
        if (!parseClickHouseUrl(file.toStdString(), &options, &problem)) {
            showProblem(problem_, QString::fromStdString(problem));
            return;
        }
    } else if (enabled_->isChecked()) {
        // A folder is refused because the history has to be a file.
        if (file.isEmpty() || QFileInfo(file).isDir()) {
            showProblem(problem_, QStringLiteral("Give the file the history is kept in."));
            return;
        }
    }
    Settings::HistorySettings h;
    h.enabled = enabled_->isChecked();
    // A server URL is stored as typed, after trimming. An empty path keeps the file stored before,
    // so switching the history off with an empty field does not lose it. Any other path is made
    // absolute against the working folder, e.g. "flights.db" run from /home/u becomes
    // /home/u/flights.db.
    h.file = server ? file : file.isEmpty() ? Settings::history().file : QFileInfo(file).absoluteFilePath();
    h.daysKept = uint32_t(days_->value());
    // If the write fails, the error code is shown in hex, e.g. 5 becomes "0x5", and the dialog
    // stays open.
    if (!Settings::setHistory(h)) {
        showProblem(problem_, QStringLiteral("The settings could not be written (error 0x%1).")
                                  .arg(Settings::lastWriteError(), 0, 16));
        return;
    }
    QDialog::accept();
}

CPlaybackDialog::CPlaybackDialog(QWidget* parent, QDate day) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Play back history"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    day_ = new QDateEdit(day, this);
    day_->setObjectName(QStringLiteral("day"));
    day_->setCalendarPopup(true);
    day_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    from_ = new QTimeEdit(QTime(0, 0), this);
    from_->setObjectName(QStringLiteral("from"));
    from_->setDisplayFormat(QStringLiteral("HH:mm"));
    to_ = new QTimeEdit(QTime(23, 59), this);
    to_->setObjectName(QStringLiteral("to"));
    to_->setDisplayFormat(QStringLiteral("HH:mm"));
    form->addRow(QStringLiteral("Day:"), day_);
    form->addRow(QStringLiteral("From:"), from_);
    form->addRow(QStringLiteral("To:"), to_);
    layout->addLayout(form);
    auto* note = new QLabel(QStringLiteral("Local time. The map plays the stored positions with their trails; the "
                                           "bar that opens sets the speed and the moment."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    problem_ = ::problemLabel(this);
    layout->addWidget(problem_);
    layout->addWidget(okCancelBox(this));
}

void CPlaybackDialog::accept()
{
    // Date and time are combined in local time; from and to share one day, so a range can never
    // cross midnight.
    const QDateTime from(day_->date(), from_->time());
    QDateTime to(day_->date(), to_->time());
    // The time edits show minutes only, so 23:59 is stretched to 23:59:59 to take in the whole
    // last minute. The default 00:00–23:59 thus covers the full day.
    if (to_->time() == QTime(23, 59))
        to = to.addSecs(59);
    // Equal ends are rejected as well, since an empty range has nothing to play.
    if (to <= from) {
        showProblem(problem_, QStringLiteral("The end of the range must come after its start."));
        return;
    }
    // toMSecsSinceEpoch converts the local moment to UTC-based milliseconds, which is the form
    // fromMs() and toMs() give out.
    fromMs_ = uint64_t(from.toMSecsSinceEpoch());
    toMs_ = uint64_t(to.toMSecsSinceEpoch());
    QDialog::accept();
}
