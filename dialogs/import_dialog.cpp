/*
 * Lets the user pick a folder of json files and runs CDB::Import on it, writing to
 * CDB::OutputFileName in the process's current folder. While an import runs, busy_ is set and
 * runWithControlsDisabled keeps the window's controls off. Each message the import produces is
 * passed to the window thread through runOnWindowThread and shown as a message box. reject() does
 * nothing while busy_ is set, and importDone is emitted after every attempt, so the dialog can
 * start another import.
 */
#include "dialogs/import_dialog.h"

#include "widgets/background_work.h"
#include "widgets/dialog_support.h"
#include "ui/shell_services.h"
#include "tools/description_import.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDialogDbImportfromjsonfiles::CDialogDbImportfromjsonfiles(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import aircraft descriptions"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrappedLabel(
        QStringLiteral("Import to local text file DB aircraft descriptions from ADS-B Exchange json files"), this));
    layout->addWidget(wrappedLabel(QStringLiteral("json files source folder"), this));

    // pathRow creates the browse button and hands it back through this pointer; the connect
    // further down relies on that.
    QPushButton* browse = nullptr;
    layout->addLayout(pathRow(this, QStringLiteral("folderEdit"), folderEdit_, browse));
    layout->addWidget(wrappedLabel(
        QStringLiteral("Select your json source folder and click the Import button to import the aircraft "
                       "descriptions.\nWhen done click OK or Cancel to close this dialog."),
        this));
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    import_ = button(QStringLiteral("Import"), this, QStringLiteral("importButton"));
    auto [ok, cancel] = okCancelButtons(this);
    import_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(import_);
    buttons->addSpacing(40);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &CDialogDbImportfromjsonfiles::OnBrowse);
    connect(import_, &QPushButton::clicked, this, &CDialogDbImportfromjsonfiles::OnBnClickedImport);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    resizeInDialogUnits(this, 627, 201);
}

void CDialogDbImportfromjsonfiles::OnBrowse()
{
    const QString folder = ChooseFolder();
    if (!folder.isEmpty())
        folderEdit_->setText(folder);
}

void CDialogDbImportfromjsonfiles::OnBnClickedImport()
{
    // A click while an import is under way is ignored.
    if (busy_)
        return;
    const QString folder = folderEdit_->text();
    // Paths as the file system spells them.
    const std::filesystem::path folderPath(QFile::encodeName(folder).toStdString());
    const std::filesystem::path output(
        QFile::encodeName(QDir::current().filePath(QString::fromLatin1(CDB::OutputFileName))).toStdString());

    busy_ = true;
    // The import may call the sink from another thread, so showing each message is handed to the
    // window thread.
    auto sink = [this](const CDB::Message& m) {
        runOnWindowThread([&] {
            const QString text = QString::fromStdString(m.text);
            // A message without a caption becomes a plain application message; one with a caption
            // gets a captioned box with no icon.
            if (m.caption.empty())
                showAppMessage(text, this);
            else
                showCaptionedMessage(QString::fromStdString(m.caption), text, BoxIcon::NoIcon, this);
        });
    };
    // An empty folder still goes through CDB::Import, on this thread and without disabling the
    // controls, so the text naming what is missing comes from the import itself.
    if (folder.isEmpty())
        CDB::Import({}, output, sink); // only says what is missing
    else
        runWithControlsDisabled(this, [&] { CDB::Import(folderPath, output, sink); });
    // busy_ is cleared and importDone is emitted however the import ended.
    busy_ = false;
    emit importDone();
}

void CDialogDbImportfromjsonfiles::reject()
{
    // Closing waits for a running import to end.
    if (!busy_)
        QDialog::reject();
}
