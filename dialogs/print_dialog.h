#pragma once
#include "tools/print_layout.h"

#include <QDialog>
#include <QFrame>

#include <functional>
#include <memory>
#include <vector>

class CTrekbuddy;
class MapTileCache;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;

// What printing takes from the map object when the dialog opens.
struct PrintSnapshot {
    int TileWidth = 256, TileHeight = 256;
    QString LevelFolder;
    int PanX = 0, PanY = 0;
};

// One print job: a printer, a paper (a table entry or a custom size in
// millimetres), the orientation, the tiles across and the margins.
struct PrintJob {
    QString printerName;
    const printing::PaperEntry* paper = nullptr; // null: custom size
    int customWidthMm = 0, customHeightMm = 0;
    bool landscape = true;
    int slider = 5;
    uint32_t topMargin = 0, leftMargin = 0; // 1/600 inch
};

inline constexpr const char* PrintDocumentName = "Aerovane Trekbuddy map";

// Prints the level's tiles from the snapshot's pan position onto one page
// through Qt Print Support (CUPS). Progress goes to `progress` (column done,
// columns). Returns false when the printer cannot be used; safe off the
// window thread.
bool printTrekbuddyPage(const PrintSnapshot& snapshot, const PrintJob& job,
                        const std::function<void(int done, int total)>& progress = {});

// The printer's papers as table entries, matched by size, and its current one.
struct PrinterPapers {
    std::vector<int> supported; // table numbers, in the printer's order, once each
    int current = printing::DefaultPaper;
};
PrinterPapers printerPapers(const QString& printerName);

class PrintPreview : public QFrame {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&)>;
    explicit PrintPreview(QWidget* parent) : QFrame(parent) {}
    void setPainter(Painter p) { painter_ = std::move(p); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter painter_;
};

// "Print Trekbuddy map": printer, paper, orientation, scale and margins with
// a live preview; prints the level onto one page.
class CPrintDlg : public QDialog {
    Q_OBJECT
public:
    CPrintDlg(const PrintSnapshot& snapshot, QStringList printers, QString defaultPrinter, QWidget* parent = nullptr);
    ~CPrintDlg() override;

    QComboBox* printerList() const { return printers_; }
    QComboBox* paperList() const { return papers_; }
    QLabel* sizeLabel() const { return size_; }
    QRadioButton* portraitButton() const { return portrait_; }
    QRadioButton* landscapeButton() const { return landscape_; }
    QRadioButton* allPapersButton() const { return allPapers_; }
    QRadioButton* residentPapersButton() const { return residentPapers_; }
    QRadioButton* customButton() const { return custom_; }
    QLineEdit* customWidthEdit() const { return customWidth_; }
    QLineEdit* customHeightEdit() const { return customHeight_; }
    QPushButton* customApplyButton() const { return customApply_; }
    QSlider* slider() const { return slider_; }
    QLineEdit* scaleEdit() const { return scaleEdit_; }
    QPushButton* scaleApplyButton() const { return scaleApply_; }
    QLineEdit* topMarginEdit() const { return top_; }
    QLineEdit* leftMarginEdit() const { return left_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* printButton() const { return print_; }
    PrintPreview* preview() const { return preview_; }
    int currentPaper() const { return currentPaper_; }
    int chosenPaper() const { return chosenPaper_; }

    // The job the controls describe now.
    PrintJob job() const;
    void OnPrint();

signals:
    void printDone();

public slots:
    void reject() override;

private:
    void onPrinterChanged();
    void onAllPapers();
    void onResidentPapers();
    void updatePreviewBox();
    void paintPreview(QPainter& painter);
    void selectCurrentPaper();

    PrintSnapshot snapshot_;
    std::unique_ptr<MapTileCache> tiles_;
    int currentPaper_ = printing::DefaultPaper;
    int chosenPaper_ = 0;
    std::vector<int> listed_; // paper numbers in list order
    bool busy_ = false;

    QComboBox* printers_;
    QRadioButton* portrait_;
    QRadioButton* landscape_;
    QRadioButton* allPapers_;
    QRadioButton* residentPapers_;
    QRadioButton* custom_;
    QComboBox* papers_;
    QLabel* size_;
    PrintPreview* preview_;
    QLineEdit* customWidth_;
    QLineEdit* customHeight_;
    QPushButton* customApply_;
    QSlider* slider_;
    QLineEdit* scaleEdit_;
    QPushButton* scaleApply_;
    QLineEdit* top_;
    QLineEdit* left_;
    QProgressBar* progress_;
    QPushButton* print_;
};

// What the dialog takes from the map object when it opens.
PrintSnapshot printSnapshotOf(CTrekbuddy& map);

// The "Print current zoom level" command: the dialog for the map's level with
// the installed printers, run by `runDialog`.
void OnTrekbuddyPrintZoomLevel(CTrekbuddy& map, QWidget* parent, const std::function<int(QDialog&)>& runDialog);
