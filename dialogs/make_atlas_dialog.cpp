/*
 * Gathers an atlas request (folder, name, bounding box, zoom range, tile source, format) and runs
 * makeAtlas on a QThread. The worker writes its progress into the atomic done_ and watches the
 * atomic cancelRequested_. A 100 ms timer on the window thread turns done_ and total_ into the
 * progress bar and status text. When the thread finishes, OnFinished copies result_ under
 * resultLock_, reports the outcome and may make the atlas the default folder. Cancel, Escape,
 * closing and destruction only set cancelRequested_ and never stop the thread directly.
 */
#include "dialogs/make_atlas_dialog.h"
#include "ui/settings.h"
#include "ui/shell_services.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Four decimals give steps of 0.0001 degree.
QDoubleSpinBox* degreeBox(double min, double max, double value, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(min, max);
    box->setDecimals(4);
    box->setValue(value);
    return box;
}
} // namespace

CDialogMakeAtlas::CDialogMakeAtlas(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Make atlas"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    auto* folderRow = new QHBoxLayout;
    folderEdit_ = new QLineEdit(QDir::home().filePath(QStringLiteral("atlas")), this);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    folderRow->addWidget(folderEdit_);
    folderRow->addWidget(browse);
    form->addRow(QStringLiteral("Atlas folder"), folderRow);
    nameEdit_ = new QLineEdit(QStringLiteral("Atlas"), this);
    form->addRow(QStringLiteral("Name"), nameEdit_);

    // London and its approaches by default: a busy sky.
    north_ = degreeBox(-85, 85, 52.2, this);
    south_ = degreeBox(-85, 85, 50.8, this);
    west_ = degreeBox(-180, 180, -2.0, this);
    east_ = degreeBox(-180, 180, 1.5, this);
    auto* area = new QHBoxLayout;
    // One row shows the four edges as label-box pairs, in N, S, W, E order.
    for (auto [label, box] : {std::pair{"N", north_}, {"S", south_}, {"W", west_}, {"E", east_}}) {
        area->addWidget(new QLabel(QString::fromLatin1(label), this));
        area->addWidget(box);
    }
    form->addRow(QStringLiteral("Area (degrees)"), area);

    zoomFrom_ = new QSpinBox(this);
    zoomTo_ = new QSpinBox(this);
    // Both ends are bounded by kMaxZoom; the dialog's widgets do not tie the lower end to the
    // upper.
    zoomFrom_->setRange(0, kMaxZoom);
    zoomTo_->setRange(0, kMaxZoom);
    zoomFrom_->setValue(6);
    zoomTo_->setValue(10);
    auto* zooms = new QHBoxLayout;
    zooms->addWidget(zoomFrom_);
    zooms->addWidget(new QLabel(QStringLiteral("to"), this));
    zooms->addWidget(zoomTo_);
    zooms->addStretch();
    form->addRow(QStringLiteral("Zoom levels"), zooms);

    offline_ = new QRadioButton(QStringLiteral("Draw offline from the built-in map data (no network)"), this);
    fromServer_ = new QRadioButton(QStringLiteral("Fetch from a tile server:"), this);
    offline_->setChecked(true);
    sourceEdit_ = new QLineEdit(this);
    sourceEdit_->setPlaceholderText(QStringLiteral("https://host/{z}/{x}/{y}.png"));
    sourceEdit_->setEnabled(false);
    // toggled carries the new checked state, so the URL field is enabled exactly while the server
    // option is chosen.
    connect(fromServer_, &QRadioButton::toggled, sourceEdit_, &QLineEdit::setEnabled);
    form->addRow(QStringLiteral("Tiles"), offline_);
    form->addRow(QString(), fromServer_);
    form->addRow(QString(), sourceEdit_);
    format_ = new QComboBox(this);
    format_->addItems({QStringLiteral("png"), QStringLiteral("jpg")});
    form->addRow(QStringLiteral("Format"), format_);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(progress_);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    make_ = new QPushButton(QStringLiteral("Make"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    make_->setDefault(true);
    buttons->addWidget(make_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    poll_ = new QTimer(this);
    poll_->setInterval(100);
    // Each tick turns the counters into a percentage, e.g. 250 of 1000 tiles gives 25. The product
    // is taken in qint64, and a total of 0 shows 0.
    connect(poll_, &QTimer::timeout, this, [this] {
        const qint64 total = total_.load();
        progress_->setValue(total > 0 ? int(done_.load() * 100 / total) : 0);
        status_->setText(QStringLiteral("%1 of %2 tiles").arg(done_.load()).arg(total));
    });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString folder = ChooseFolder();
        if (!folder.isEmpty())
            folderEdit_->setText(folder);
    });
    connect(make_, &QPushButton::clicked, this, &CDialogMakeAtlas::OnMake);
    connect(cancel_, &QPushButton::clicked, this, &CDialogMakeAtlas::OnCancel);
}

// If a worker still runs, it is asked to cancel, and the destructor blocks until it ends, because
// the worker's lambda uses this dialog's atomics and result.
CDialogMakeAtlas::~CDialogMakeAtlas()
{
    if (worker_) {
        cancelRequested_ = true;
        worker_->wait();
    }
}

AtlasRequest CDialogMakeAtlas::request() const
{
    AtlasRequest r;
    r.outDir = folderEdit_->text().trimmed();
    r.name = nameEdit_->text().trimmed();
    r.north = north_->value();
    r.south = south_->value();
    r.west = west_->value();
    r.east = east_->value();
    r.zoomFrom = zoomFrom_->value();
    r.zoomTo = zoomTo_->value();
    // The URL template is filled only when the server option is chosen; offline requests leave it
    // at its default.
    if (fromServer_->isChecked())
        r.sourceTemplate = sourceEdit_->text().trimmed();
    r.format = format_->currentText();
    return r;
}

void CDialogMakeAtlas::OnMake()
{
    // Only one atlas is made at a time; the Make button is disabled as well while a worker runs.
    if (worker_)
        return;
    running_ = request();
    // This is checked before validation because an empty template with the server option chosen
    // would otherwise read like an offline request.
    if (running_.sourceTemplate.isEmpty() && fromServer_->isChecked()) {
        showAppMessage(QStringLiteral("Enter the tile server's URL template."), this);
        return;
    }
    if (const QString problem = validateAtlasRequest(running_); !problem.isEmpty()) {
        showAppMessage(problem, this);
        return;
    }
    cancelRequested_ = false;
    done_ = 0;
    // The total is computed before the thread starts, so the first poll already has a denominator.
    total_ = atlasTileCount(running_);
    make_->setEnabled(false);
    progress_->setValue(0);
    // The worker keeps to its own copies and the atomics; the window thread
    // reads the result only after the thread has ended.
    worker_ = QThread::create([this, request = running_] {
        AtlasResult result = makeAtlas(
            request, [this](const AtlasProgress& p) { done_ = p.done; }, &cancelRequested_);
        const std::lock_guard<std::mutex> lock(resultLock_);
        result_ = std::move(result);
    });
    // finished is emitted on the worker thread, so this connection queues OnFinished onto the
    // window thread.
    connect(worker_, &QThread::finished, this, &CDialogMakeAtlas::OnFinished);
    poll_->start();
    worker_->start();
}

// While a worker runs, Cancel only raises the flag and the dialog stays open until OnFinished.
// With no worker, it closes the dialog.
void CDialogMakeAtlas::OnCancel()
{
    if (worker_) {
        cancelRequested_ = true;
        status_->setText(QStringLiteral("Cancelling..."));
        return;
    }
    QDialog::reject();
}

void CDialogMakeAtlas::reject()
{
    // Escape or closing the window while the atlas is made cancels it first.
    OnCancel();
}

void CDialogMakeAtlas::OnFinished()
{
    // Waiting makes sure the thread has fully ended. deleteLater is used because this slot runs
    // from that thread's own finished signal.
    worker_->wait();
    worker_->deleteLater();
    worker_ = nullptr;
    AtlasResult result;
    {
        const std::lock_guard<std::mutex> lock(resultLock_);
        // The result is copied under the lock, as the worker wrote it under the same lock.
        result = result_;
    }
    poll_->stop();
    make_->setEnabled(true);
    const qint64 total = total_.load();
    // On failure the bar shows how far the work got; with a total of 0 it shows 100.
    progress_->setValue(total > 0 ? int(done_.load() * 100 / total) : 100);
    if (!result.ok) {
        status_->setText(result.error);
        // A failure caused by cancelling is shown only in the status line, without a message box.
        if (!cancelRequested_.load())
            showAppMessage(result.error, this);
        return;
    }
    progress_->setValue(100);
    status_->setText(QStringLiteral("Done: %1 tiles made, %2 already there.").arg(result.written).arg(result.kept));
    const QString folder = QDir(running_.outDir).absolutePath();
    if (askAppQuestion(QStringLiteral("The atlas is ready in\n%1\n\nMake it the default atlas folder?").arg(folder), this)) {
        Settings::writeString(QStringLiteral("AtlasFolder"), folder);
        // The map opens on a level the atlas has.
        const std::optional<uint32_t> zoom = Settings::readDword(QStringLiteral("AtlasZoom"));
        // A stored zoom inside the atlas's range is kept; otherwise the lowest level is stored.
        // For example, with levels 6–10, a stored 12 becomes 6.
        if (!zoom || int(*zoom) < running_.zoomFrom || int(*zoom) > running_.zoomTo)
            Settings::writeDword(QStringLiteral("AtlasZoom"), uint32_t(running_.zoomFrom));
        // The dialog closes only if the user agrees; otherwise it stays open for another atlas.
        accept();
    }
}
