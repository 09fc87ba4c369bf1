/*
 * Prints a block of map tiles from the current pan position onto one page, and hosts the dialog
 * that sets such a print up. printerPapers matches a printer's page sizes to the paper table by
 * size; CPrintDlg fills its paper list from that or from the whole table, keeps listed_ in step
 * with the combo box, and tracks currentPaper_ (the printer's default) and chosenPaper_ (the paper
 * last picked). Preview and page both place tiles through the printing helpers and fetch them
 * through tileFor from a MapTileCache. OnPrint turns the controls into a PrintJob with job() and
 * runs printTrekbuddyPage with progress posted back to the bar.
 */
#include "dialogs/print_dialog.h"

#include "widgets/background_work.h"
#include "widgets/dialog_support.h"
#include "ui/shell_services.h"
#include "map/map_paint.h"
#include "map/trekbuddy.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace printing;

namespace {

// A paper of the printer as a table entry: its size in tenths of a
// millimetre, portrait first, then as given.
const PaperEntry* entryFor(const QPageSize& size)
{
    // A page size Qt cannot describe matches nothing.
    if (!size.isValid())
        return nullptr;
    const QSizeF mm = size.size(QPageSize::Millimeter);
    // Millimetres are rounded to tenths, e.g. 210 x 297 mm gives 2100 x 2970.
    const int w = qRound(mm.width() * 10), h = qRound(mm.height() * 10);
    // The short-side-first form is tried first so a size given in landscape still matches a
    // portrait entry; the size as given is the fallback.
    if (const PaperEntry* p = paperBySize(std::min(w, h), std::max(w, h)))
        return p;
    return paperBySize(w, h);
}

// Returns a null image when the snapshot has no level folder or no tile covers the spot.
QImage tileFor(MapTileCache& tiles, const PrintSnapshot& s, int column, int row)
{
    if (s.LevelFolder.isEmpty())
        return {};
    // Tiles are looked up in the set subfolder of the level folder.
    const QString folder = s.LevelFolder + QStringLiteral("/set");
    // Tile indexes become pixel offsets in the level, in 64 bits: PanX 10, column 2 and width 256
    // ask for x = 12 * 256 = 3072.
    const auto name = tiles.findTile(folder, int64_t(s.PanX + column) * s.TileWidth, int64_t(s.PanY + row) * s.TileHeight);
    if (!name)
        return {};
    return tiles.tile(folder + QLatin1Char('/') + *name);
}

} // namespace

PrinterPapers printerPapers(const QString& printerName)
{
    PrinterPapers papers;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    // An unknown printer gives an empty supported list and the default current paper.
    if (info.isNull())
        return papers;
    for (const QPageSize& size : info.supportedPageSizes()) {
        const PaperEntry* p = entryFor(size);
        // Several Qt page sizes can map to one table entry; each number is kept once, in
        // first-seen order.
        if (p && std::find(papers.supported.begin(), papers.supported.end(), p->number) == papers.supported.end())
            papers.supported.push_back(p->number);
    }
    const PaperEntry* current = entryFor(info.defaultPageSize());
    // 0 marks a default page size with no table entry.
    papers.current = current ? current->number : 0;
    return papers;
}

bool printTrekbuddyPage(const PrintSnapshot& snapshot, const PrintJob& job,
                        const std::function<void(int, int)>& progress)
{
    // Returns false early for an empty printer name, a printer Qt rejects, or a painter that will
    // not start.
    if (job.printerName.isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(job.printerName);
    if (!printer.isValid())
        return false;
    printer.setDocName(QString::fromLatin1(PrintDocumentName));
    // A table paper is stored in tenths of a millimetre and converted here; a custom size, in
    // whole millimetres, asks for an exact match so Qt does not snap it to a near standard size.
    if (job.paper)
        printer.setPageSize(QPageSize(QSizeF(job.paper->width / 10.0, job.paper->height / 10.0), QPageSize::Millimeter,
                                      QString::fromLatin1(job.paper->name)));
    else
        printer.setPageSize(QPageSize(QSizeF(job.customWidthMm, job.customHeightMm), QPageSize::Millimeter,
                                      QStringLiteral("Custom"), QPageSize::ExactMatch));
    printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);

    QPainter page;
    if (!page.begin(&printer))
        return false;
    // The printable area, in device dots, with the painter's origin at its
    // top-left corner.
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    // printGeometry works in device dots of the printable area; slider and margins come straight
    // from the job.
    PrintInput in;
    in.width = area.width();
    in.height = area.height();
    in.dpiX = printer.logicalDpiX();
    in.dpiY = printer.logicalDpiY();
    in.slider = job.slider;
    in.topMargin = job.topMargin;
    in.leftMargin = job.leftMargin;
    const PrintGeometry g = printGeometry(in);

    page.fillRect(QRect(0, 0, area.width(), area.height()), Qt::white);
    // The tiles go straight onto the page where a full-page buffer would
    // have put them (the buffer is copied to (3, 3) from its (1, 1)); a
    // buffer of a whole page at printer resolution would take hundreds of MB.
    page.setClipRect(QRect(3, 3, std::max(0, g.innerWidth - 1), std::max(0, g.innerHeight - 1)));
    // Tiles are scaled into their place rects, so smooth filtering is asked for.
    page.setRenderHint(QPainter::SmoothPixmapTransform);
    MapTileCache tiles;
    // A cache local to this call, set not to keep decoded tiles.
    tiles.setKeepDecoded(false);
    // Starting at -1 makes the first place always report progress.
    int column = -1;
    for (const TilePlace& place : g.places) {
        // Progress is reported whenever the column differs from the previous place's, as (column,
        // columns); a final (columns, columns) follows the loop.
        if (place.column != column) {
            column = place.column;
            if (progress)
                progress(column, g.columns);
        }
        const QImage tile = tileFor(tiles, snapshot, place.column, place.row);
        if (!tile.isNull())
            page.drawImage(place.rect.translated(2, 2), tile);
    }
    if (progress)
        progress(g.columns, g.columns);
    // The result of end() is the call's result, so a failed finish returns false.
    return page.end();
}

void PrintPreview::paintEvent(QPaintEvent* event)
{
    // The frame border is drawn first, then whatever the callback paints.
    QFrame::paintEvent(event);
    QPainter painter(this);
    if (painter_)
        painter_(painter);
}

// Lays out the controls in a left column and the preview to the right, wires them, then fills the
// printers and sets starting values.
CPrintDlg::CPrintDlg(const PrintSnapshot& snapshot, QStringList printers, QString defaultPrinter, QWidget* parent)
    : QDialog(parent), snapshot_(snapshot), tiles_(std::make_unique<MapTileCache>())
{
    setWindowTitle(QStringLiteral("Print Trekbuddy map"));
    auto* layout = new QHBoxLayout(this);
    auto* controls = new QVBoxLayout;
    layout->addLayout(controls, 1);

    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("printerList"));
    controls->addWidget(printers_);

    auto* orientation = new QGroupBox(QStringLiteral("Paper Orientation"), this);
    auto* orientationLayout = new QHBoxLayout(orientation);
    portrait_ = new QRadioButton(QStringLiteral("Portrait"), orientation);
    landscape_ = new QRadioButton(QStringLiteral("Landscape"), orientation);
    orientationLayout->addWidget(portrait_);
    orientationLayout->addWidget(landscape_);
    controls->addWidget(orientation);

    auto* standard = new QGroupBox(QStringLiteral("Standard paper sizes"), this);
    auto* standardLayout = new QVBoxLayout(standard);
    allPapers_ = new QRadioButton(QStringLiteral("All paper sizes"), standard);
    residentPapers_ = new QRadioButton(QStringLiteral("Printer resident paper sizes"), standard);
    papers_ = new QComboBox(standard);
    papers_->setObjectName(QStringLiteral("paperList"));
    size_ = new QLabel(QStringLiteral("Size"), standard);
    size_->setObjectName(QStringLiteral("paperSize"));
    standardLayout->addWidget(allPapers_);
    standardLayout->addWidget(residentPapers_);
    standardLayout->addWidget(papers_);
    standardLayout->addWidget(size_);
    controls->addWidget(standard);

    auto* customBox = new QGroupBox(QStringLiteral("Custom paper size width and height in mm"), this);
    auto* customLayout = new QHBoxLayout(customBox);
    custom_ = new QRadioButton(QStringLiteral("Custom paper size"), customBox);
    customWidth_ = new QLineEdit(customBox);
    customWidth_->setObjectName(QStringLiteral("customWidth"));
    customHeight_ = new QLineEdit(customBox);
    customHeight_->setObjectName(QStringLiteral("customHeight"));
    customApply_ = button(QStringLiteral("Apply"), customBox, QStringLiteral("customApply"));
    customLayout->addWidget(custom_);
    customLayout->addWidget(customWidth_);
    customLayout->addWidget(new QLabel(QStringLiteral("by"), customBox));
    customLayout->addWidget(customHeight_);
    customLayout->addWidget(customApply_);
    controls->addWidget(customBox);

    // One group makes the all, resident and custom paper choices exclusive.
    auto* paperGroup = new QButtonGroup(this);
    paperGroup->addButton(allPapers_);
    paperGroup->addButton(residentPapers_);
    paperGroup->addButton(custom_);

    controls->addWidget(new QLabel(QStringLiteral("Drawing dimensions"), this));
    auto* scaling = new QGroupBox(QStringLiteral("Scaling"), this);
    auto* scalingLayout = new QGridLayout(scaling);
    slider_ = new QSlider(Qt::Horizontal, scaling);
    slider_->setRange(1, 20);
    slider_->setTickInterval(4);
    slider_->setTickPosition(QSlider::TicksBelow);
    scaleEdit_ = new QLineEdit(scaling);
    scaleEdit_->setObjectName(QStringLiteral("scaleEdit"));
    scaleApply_ = button(QStringLiteral("Apply"), scaling, QStringLiteral("scaleApply"));
    top_ = new QLineEdit(scaling);
    top_->setObjectName(QStringLiteral("topMargin"));
    left_ = new QLineEdit(scaling);
    left_->setObjectName(QStringLiteral("leftMargin"));
    scalingLayout->addWidget(slider_, 0, 0, 1, 2);
    scalingLayout->addWidget(scaleEdit_, 0, 2);
    scalingLayout->addWidget(scaleApply_, 0, 3);
    scalingLayout->addWidget(new QLabel(QStringLiteral("Top margin"), scaling), 1, 0);
    scalingLayout->addWidget(top_, 1, 1);
    scalingLayout->addWidget(new QLabel(QStringLiteral("Left margin"), scaling), 2, 0);
    scalingLayout->addWidget(left_, 2, 1);
    controls->addWidget(scaling);

    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    controls->addWidget(progress_);
    controls->addStretch(1);
    auto* buttons = new QHBoxLayout;
    print_ = button(QStringLiteral("Print"), this, QStringLiteral("printButton"));
    auto [ok, cancel] = okCancelButtons(this);
    buttons->addWidget(print_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    controls->addLayout(buttons);

    auto* previewColumn = new QVBoxLayout;
    preview_ = new PrintPreview(this);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setFrameShape(QFrame::Box);
    // The preview paints through this callback, so its drawing reads the dialog's current
    // controls.
    preview_->setPainter([this](QPainter& p) { paintPreview(p); });
    previewColumn->addWidget(preview_, 0, Qt::AlignLeft | Qt::AlignTop);
    previewColumn->addStretch(1);
    layout->addLayout(previewColumn);
    // Hidden until updatePreviewBox first computes a non-empty box.
    preview_->hide();

    connect(printers_, &QComboBox::currentIndexChanged, this, [this] { onPrinterChanged(); });
    connect(residentPapers_, &QRadioButton::clicked, this, &CPrintDlg::onResidentPapers);
    connect(allPapers_, &QRadioButton::clicked, this, &CPrintDlg::onAllPapers);
    // activated fires only on user picks, not on setCurrentIndex, so selectCurrentPaper does not
    // resize the preview through here.
    connect(papers_, &QComboBox::activated, this, [this] { updatePreviewBox(); });
    connect(portrait_, &QRadioButton::clicked, this, [this] { updatePreviewBox(); });
    connect(landscape_, &QRadioButton::clicked, this, [this] { updatePreviewBox(); });
    // Apply also switches to the custom option before resizing the preview.
    connect(customApply_, &QPushButton::clicked, this, [this] {
        custom_->setChecked(true);
        updatePreviewBox();
    });
    // The slider mirrors its value into the edit; scale Apply goes the other way through
    // sliderFromText.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        scaleEdit_->setText(QString::number(v));
        preview_->update();
    });
    connect(scaleApply_, &QPushButton::clicked, this, [this] {
        slider_->setValue(sliderFromText(dialogTextToInt(scaleEdit_->text())));
        preview_->update();
    });
    for (QLineEdit* margin : {top_, left_})
        connect(margin, &QLineEdit::textChanged, preview_, qOverload<>(&QWidget::update));
    connect(print_, &QPushButton::clicked, this, &CPrintDlg::OnPrint);
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!busy_)
            accept();
    });

    resizeInDialogUnits(this, 639, 389);

    // Dialog start.
    {
        // Signals are blocked while filling so onPrinterChanged does not run before the other
        // controls have their starting state; it is called once, below.
        const QSignalBlocker block(printers_);
        printers_->addItems(printers);
        int selected = printers.isEmpty() ? -1 : 0;
        // The default printer is matched case-insensitively; with no match the first printer is
        // chosen, with no printers none.
        for (int i = 0; i < printers.size(); ++i)
            if (printers[i].compare(defaultPrinter, Qt::CaseInsensitive) == 0) {
                selected = i;
                break;
            }
        printers_->setCurrentIndex(selected);
    }
    landscape_->setChecked(true);
    slider_->setValue(5);
    scaleEdit_->setText(QStringLiteral("5"));
    // Must be checked before onPrinterChanged, which returns early otherwise.
    residentPapers_->setChecked(true);
    onPrinterChanged();
    top_->setText(QStringLiteral("0"));
    left_->setText(QStringLiteral("0"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
}

// Defined here, where MapTileCache is complete, as the unique_ptr member needs.
CPrintDlg::~CPrintDlg() = default;

// Selects currentPaper_ in the list, or the first row when it is not listed, and makes that
// chosenPaper_; an empty list clears the selection and sets chosenPaper_ to 0.
void CPrintDlg::selectCurrentPaper()
{
    int index = 0;
    for (size_t i = 0; i < listed_.size(); ++i)
        if (listed_[i] == currentPaper_) {
            index = int(i);
            break;
        }
    papers_->setCurrentIndex(listed_.empty() ? -1 : index);
    chosenPaper_ = listed_.empty() ? 0 : listed_[size_t(index)];
    // A number with no table entry leaves the size label as it was.
    if (const PaperEntry* p = paperByNumber(chosenPaper_))
        size_->setText(sizeText(p->width / 10.0, p->height / 10.0));
}

void CPrintDlg::onPrinterChanged()
{
    // Only resident mode rebuilds the list; in all or custom mode a printer change leaves it
    // alone.
    if (!residentPapers_->isChecked())
        return;
    papers_->clear();
    listed_.clear();
    if (printers_->currentIndex() < 0)
        return;
    const QString name = printers_->currentText();
    if (name.isEmpty()) {
        showAppMessage(QStringLiteral("Cant get the printer name from the list control"), this);
        return;
    }
    // A name Qt does not know leaves the list empty, with no message.
    if (QPrinterInfo::printerInfo(name).isNull())
        return;
    const PrinterPapers papers = printerPapers(name);
    currentPaper_ = papers.current;
    for (int number : papers.supported) {
        listed_.push_back(number);
        // printerPapers only returns numbers it took from table entries, so this lookup finds one.
        papers_->addItem(QString::fromLatin1(paperByNumber(number)->name));
    }
    // The printer's default paper becomes the selection, then the preview box is sized to it.
    selectCurrentPaper();
    updatePreviewBox();
}

void CPrintDlg::onResidentPapers()
{
    residentPapers_->setChecked(true);
    onPrinterChanged();
}

void CPrintDlg::onAllPapers()
{
    // Lists the whole table with currentPaper_ selected when it is in it; the preview box is not
    // resized here.
    allPapers_->setChecked(true);
    papers_->clear();
    listed_.clear();
    for (const PaperEntry& p : paperTable()) {
        listed_.push_back(p.number);
        papers_->addItem(QString::fromLatin1(p.name));
    }
    selectCurrentPaper();
}

void CPrintDlg::updatePreviewBox()
{
    double width = 0, height = 0;
    if (custom_->isChecked()) {
        width = customWidth_->text().toDouble();
        height = customHeight_->text().toDouble();
    } else {
        const int index = papers_->currentIndex();
        const PaperEntry* p = nullptr;
        if (index >= 0)
            p = allPapers_->isChecked() ? paperByNumber(listed_[size_t(index)]) : paperByName(papers_->currentText());
        // With no paper found the label says so and the preview keeps its previous size.
        if (!p) {
            size_->setText(QStringLiteral("Unable to get paper size"));
            return;
        }
        chosenPaper_ = p->number;
        size_->setText(sizeText(p->width / 10.0, p->height / 10.0));
        width = p->width;
        height = p->height;
    }
    const QSize box = previewBox(width, height, landscape_->isChecked());
    // An empty box, e.g. from a zero custom width, leaves the preview as it was.
    if (box.isEmpty())
        return;
    preview_->setFixedSize(box);
    preview_->show();
    update();
    preview_->update();
}

void CPrintDlg::paintPreview(QPainter& painter)
{
    PreviewInput in;
    // The frame's 3-pixel border on each side is taken off the drawing area.
    in.innerWidth = preview_->width() - 6;
    in.innerHeight = preview_->height() - 6;
    in.slider = slider_->value();
    if (custom_->isChecked()) {
        in.paperWidthMm = dialogTextToInt(customWidth_->text());
        in.paperHeightMm = dialogTextToInt(customHeight_->text());
    } else if (const PaperEntry* p = paperByNumber(chosenPaper_)) {
        // Integer division turns tenths into whole millimetres, e.g. 2970 becomes 297.
        in.paperWidthMm = p->width / 10;
        in.paperHeightMm = p->height / 10;
    }
    in.leftMargin = uint32_t(dialogTextToInt(left_->text()));
    in.topMargin = uint32_t(dialogTextToInt(top_->text()));
    // A frame too small to hold anything draws nothing.
    if (in.innerWidth <= 0 || in.innerHeight <= 0)
        return;
    // Places without a tile stay black.
    QImage buffer(in.innerWidth, in.innerHeight, QImage::Format_RGB32);
    buffer.fill(Qt::black);
    {
        QPainter p(&buffer);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const TilePlace& place : previewPlaces(in)) {
            const QImage tile = tileFor(*tiles_, snapshot_, place.column, place.row);
            if (!tile.isNull())
                p.drawImage(place.rect, tile);
        }
    }
    painter.drawImage(0, 3, buffer);
}

PrintJob CPrintDlg::job() const
{
    PrintJob job;
    job.printerName = printers_->currentIndex() >= 0 ? printers_->currentText() : QString();
    if (custom_->isChecked()) {
        job.customWidthMm = dialogTextToInt(customWidth_->text());
        job.customHeightMm = dialogTextToInt(customHeight_->text());
    } else {
        job.paper = paperByNumber(chosenPaper_);
        // With no entry for chosenPaper_ the printer's default is used; if that fails too, paper
        // stays null and the custom sizes apply.
        if (!job.paper)
            job.paper = paperByNumber(currentPaper_);
    }
    job.landscape = landscape_->isChecked();
    job.slider = slider_->value();
    job.topMargin = uint32_t(dialogTextToInt(top_->text()));
    job.leftMargin = uint32_t(dialogTextToInt(left_->text()));
    return job;
}

void CPrintDlg::OnPrint()
{
    // Ignored during a print or with no printer selected.
    if (busy_ || printers_->currentIndex() < 0)
        return;
    const PrintJob printJob = job();
    // A job with neither a table paper nor positive custom sizes is dropped without a message.
    if (!printJob.paper && (printJob.customWidthMm <= 0 || printJob.customHeightMm <= 0))
        return;
    busy_ = true;
    QProgressBar* bar = progress_;
    // The work lambda captures by reference, so these copies and printJob live on this frame past
    // the call.
    const PrintSnapshot snapshot = snapshot_;
    runWithControlsDisabled(this, [&] {
        printTrekbuddyPage(snapshot, printJob, [bar](int done, int total) {
            postToWindowThread([bar, done, total] {
                // Keeping the range and value at least 1 avoids the busy indicator a 0..0 range
                // shows and gives some fill once printing starts.
                bar->setRange(0, std::max(1, total));
                bar->setValue(std::max(done, 1));
            });
        });
    }, {progress_});
    busy_ = false;
    // Emitted after every started print.
    emit printDone();
}

void CPrintDlg::reject()
{
    // Cancel and Escape do nothing while printing.
    if (!busy_)
        QDialog::reject();
}

PrintSnapshot printSnapshotOf(CTrekbuddy& map)
{
    PrintSnapshot snapshot;
    snapshot.TileWidth = map.TileWidth();
    snapshot.TileHeight = map.TileHeight();
    // A missing level folder becomes an empty string, which tileFor treats as no tiles.
    snapshot.LevelFolder = map.FindLevelFolder().value_or(QString());
    snapshot.PanX = map.PanX();
    snapshot.PanY = map.PanY();
    return snapshot;
}

void OnTrekbuddyPrintZoomLevel(CTrekbuddy& map, QWidget* parent, const std::function<int(QDialog&)>& runDialog)
{
    // Printers and the default come from Qt's printer info when the command runs.
    CPrintDlg dialog(printSnapshotOf(map), QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName(),
                     parent);
    runDialog(dialog);
}
