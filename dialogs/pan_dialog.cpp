/*
 * Builds the Make Pan Image dialog for one level folder and drives the making of its pan.jpg. The
 * constructor lays out the help text, tile count and info labels taken from a CTileCount of the
 * folder, a progress bar, a folder row and the button row, then wires the buttons. OnCreatePanFile
 * sets making_, hands pan::makePanImage the folder and a callbacks set that shares
 * cancelRequested_ and the progress bar, then reports a too-large or failed-write outcome and
 * emits makingDone. While making_ is set, reject only raises cancelRequested_ and OK does nothing,
 * so the dialog cannot close under a running job.
 */
#include "dialogs/pan_dialog.h"

#include "widgets/background_work.h"
#include "widgets/dialog_support.h"
#include "ui/shell_services.h"
#include "ui/strings.h"
#include "map/trekbuddy.h"
#include "tools/pan_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Title for every message box the dialog shows.
QString caption()
{
    return QString::fromUtf8(Strings::AppTitle);
}
} // namespace

CDialogMakePanFile::CDialogMakePanFile(const QString& levelFolder, QWidget* parent)
    : QDialog(parent), levelFolder_(levelFolder)
{
    setWindowTitle(QStringLiteral("Make Pan Image"));
    auto* layout = new QVBoxLayout(this);
    for (const char* text :
         {"Create a pan.jpg file.  This file allows you to click on the pan image to quickly change position on the "
          "map.",
          "The pan.jpg files reside in each zoom folder that has a name that ends with with the zoom level.  The "
          "pan.jpg files have a unique size for each zoom level and can't be copied to other zoom levels.  You need "
          "to create a pan.jpg for each zoom level.",
          "Click the Create pan.jpg file button to create the pan.jpg file in the current folder.  Click OK when "
          "finished to close this dialog.",
          "With very large image tile sets this function may not work.  It works best with the 64 bit version of "
          "this program on Windows 10x64. Click the Web Help button for more information."})
        layout->addWidget(wrappedLabel(QString::fromUtf8(text), this));

    auto* infoRow = new QHBoxLayout;
    count_ = new QLabel(QStringLiteral("Tile Count"), this);
    count_->setObjectName(QStringLiteral("tileCount"));
    info_ = new QLabel(QStringLiteral("Tile info"), this);
    info_->setObjectName(QStringLiteral("tileInfo"));
    infoRow->addWidget(count_, 1);
    infoRow->addWidget(info_, 1);
    layout->addLayout(infoRow);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setTextVisible(false);
    layout->addWidget(progress_);

    // browse starts null and is used by the connect below, so pathRow must fill it and folderEdit_
    // through its reference parameters.
    QPushButton* browse = nullptr;
    layout->addLayout(pathRow(this, QStringLiteral("folderEdit"), folderEdit_, browse));
    layout->addStretch(1);

    const FolderButtonRow buttons =
        folderButtonRow(this, QStringLiteral("Create pan.jpg file"), QStringLiteral("createButton"));
    create_ = buttons.action;
    cancel_ = buttons.cancel;
    layout->addLayout(buttons.row);

    connect(browse, &QPushButton::clicked, this, &CDialogMakePanFile::OnBrowse);
    connect(buttons.webHelp, &QPushButton::clicked, this, &CDialogMakePanFile::OnWebHelp);
    connect(buttons.openFolder, &QPushButton::clicked, this, &CDialogMakePanFile::OnOpenCurrentFolder);
    connect(create_, &QPushButton::clicked, this, &CDialogMakePanFile::OnCreatePanFile);
    // OK closes only when no pan image is being made; during a run the click is ignored.
    connect(buttons.ok, &QPushButton::clicked, this, [this] {
        if (!making_)
            accept();
    });

    resizeInDialogUnits(this, 531, 313);

    folderEdit_->setText(levelFolder_);
    // Tiles are counted once, here, so the labels describe levelFolder_ as it was when the dialog
    // opened.
    const CTileCount count(levelFolder_);
    count_->setText(pan::tileCountText(count));
    info_->setText(pan::tileInfoText(count));
}

void CDialogMakePanFile::OnCreatePanFile()
{
    // A second click during a run does nothing, so only one making runs at a time.
    if (making_)
        return;
    // With no level folder there is nothing to make; the user is told and making_ stays false.
    if (levelFolder_.isEmpty()) {
        showCaptionedMessage(caption(), pan::NoLevelFolderMessage, BoxIcon::Critical, this);
        return;
    }
    making_ = true;
    // Cleared on each start so a Cancel left from an earlier run does not stop this one at once.
    cancelRequested_ = false;
    // Range 0..1 at value 0 shows an empty bar until the first progress report sets the real
    // range.
    progress_->setRange(0, 1);
    progress_->setValue(0);

    pan::Callbacks callbacks;
    // The maker gets the address of the flag that reject raises; its atomic type lets the making
    // thread read what the window thread writes.
    callbacks.cancel = &cancelRequested_;
    // Shown when the reference tile cannot be loaded; the message box goes through the window
    // thread because widgets belong to it.
    callbacks.referenceUnloadable = [this] {
        runOnWindowThread(
            [this] { showCaptionedMessage(caption(), pan::ReferenceUnloadableMessage, BoxIcon::Critical, this); });
    };
    // The bar follows the rows of squares as they are written.
    callbacks.progress = [bar = progress_](int done, int total) {
        // Only the bar pointer is captured; each report is posted to the window thread, so done 3
        // of total 12 rows gives a quarter-full bar.
        postToWindowThread([bar, done, total] {
            bar->setRange(0, total);
            bar->setValue(done);
        });
    };
    pan::Outcome outcome;
    // The work lambda captures outcome and folder by reference, and the code below reads outcome,
    // so both live on this frame past the call.
    const QString folder = levelFolder_;
    // Everything but Cancel waits while the picture is made.
    runWithControlsDisabled(
        this, [&] { outcome = pan::makePanImage(folder, callbacks); }, {cancel_, progress_});
    // Cleared before any message box, so reject and OK act normally again from here on.
    making_ = false;
    // Any result other than TooLarge or WriteFailed shows no message.
    if (outcome.result == pan::Result::TooLarge)
        showCaptionedMessage(caption(), pan::tooLargeMessage(outcome.width, outcome.height), BoxIcon::Critical,
                             this);
    else if (outcome.result == pan::Result::WriteFailed)
        showCaptionedMessage(caption(),
                             QStringLiteral("Unable to write the file pan.jpg in the folder\n%1\n\n%2")
                                 .arg(levelFolder_, outcome.error),
                             BoxIcon::Critical, this);
    // Emitted on every path past the empty-folder check, whatever the outcome.
    emit makingDone();
}

void CDialogMakePanFile::reject()
{
    // While making, Cancel stops the making; the dialog stays.
    if (making_) {
        // The maker sees this through callbacks.cancel; making_ is left for OnCreatePanFile to
        // clear once the maker returns.
        cancelRequested_ = true;
        return;
    }
    QDialog::reject();
}

void CDialogMakePanFile::OnBrowse()
{
    // An empty result leaves the edit unchanged; only the edit changes, Create still uses
    // levelFolder_.
    const QString folder = ChooseFolder();
    if (!folder.isEmpty())
        folderEdit_->setText(folder);
}

void CDialogMakePanFile::OnOpenCurrentFolder()
{
    // Opens the edit's text, cut to its first 500 characters, as a local-file URL through the
    // shell.
    openWithShell(QUrl::fromLocalFile(folderEdit_->text().left(500)));
}

void CDialogMakePanFile::OnWebHelp()
{
    openHelpPage(QStringLiteral("pan-files.html"), this);
}

void OnTrekbuddyMakepanfiles(CTrekbuddy& map, QWidget* parent, const std::function<int(QDialog&)>& runDialog,
                             const std::function<void(const QString&)>& message)
{
    // FindLevelFolder gives an optional; with none the user gets the message and no dialog is
    // built.
    const auto folder = map.FindLevelFolder();
    if (!folder) {
        message(QStringLiteral("OnTrekbuddyMakepanfiles:\nUnable to get the map folder name.\n\nAre the map folder "
                               "and zoom level set?\nTry setting the default atlas folder and the zoom."));
        return;
    }
    // The dialog lives on this frame, so runDialog must be done with it before returning; its
    // result is not used.
    CDialogMakePanFile dialog(*folder, parent);
    runDialog(dialog);
}
