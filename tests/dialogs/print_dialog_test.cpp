// The print dialog driven with QTest, and a real print through the CUPS PDF
// queue that scripts/start-cups.sh sets up, checked by rasterising the PDF.
#include "ui/shell_services.h"
#include "support/gui_test_support.h"
#include "dialogs/print_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Colour of the level's tile at column c, row r: (c * 3 + r) % 9 makes horizontal neighbours
// differ by 3 and vertical ones by 1 modulo 9, so adjacent tiles never share a colour; for example
// (1, 1) gives index 4, cyan. Tiles (3, 0) and (0, 0) both give index 0 and share red, because
// there are 12 tiles and 9 colours.
QColor tileColour(int c, int r)
{
    static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta,
                                     QColor(255, 128, 0), QColor(128, 0, 255), QColor(0, 128, 128)};
    return colours[(c * 3 + r) % 9];
}

// True when each of red, green and blue differs by less than tolerance, a strict bound that
// defaults to 40.
bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

// Builds a level of 4 columns by 3 rows of solid 64-pixel tiles in a temporary folder, fills the
// print snapshot with its folder and tile size, and collects messages through the hook.
class PrintDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ShellHooks::setMessageHook([this](const QString& text) { messages.append(text); });
        // A level of 4 x 3 solid tiles of 64 pixels.
        snapshot.LevelFolder = dir.filePath(QStringLiteral("Level 05"));
        snapshot.TileWidth = snapshot.TileHeight = 64;
        QDir().mkpath(snapshot.LevelFolder + QStringLiteral("/set"));
        QImage tile(64, 64, QImage::Format_RGB32);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r) {
                tile.fill(tileColour(c, r));
                // Tile files are named by their pixel offsets, so column 1, row 2 is saved as
                // set/t_64_128.png.
                tile.save(snapshot.LevelFolder + QStringLiteral("/set/t_%1_%2.png").arg(c * 64).arg(r * 64));
            }
    }
    void TearDown() override { restoreDefaultTestHooks(); }

    QTemporaryDir dir;
    QStringList messages;
    PrintSnapshot snapshot;
};

} // namespace

TEST_F(PrintDialogTest, StartPapersPreviewAndScaling)
{
    // The requested printer "hall" selects the list entry "Hall", so the printer name is matched
    // without regard to case.
    CPrintDlg dialog(snapshot, {QStringLiteral("Office"), QStringLiteral("Hall")}, QStringLiteral("hall"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Print Trekbuddy map"));
    EXPECT_EQ(dialog.printerList()->currentText(), QStringLiteral("Hall"));
    EXPECT_TRUE(dialog.landscapeButton()->isChecked());
    EXPECT_TRUE(dialog.residentPapersButton()->isChecked());
    EXPECT_EQ(dialog.slider()->value(), 5);
    EXPECT_EQ(dialog.topMarginEdit()->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog.leftMarginEdit()->text(), QStringLiteral("0"));

    // No such printer was read: "All paper sizes" selects A4.
    QTest::mouseClick(dialog.allPapersButton(), Qt::LeftButton);
    // Without paper sizes read from a printer, "All paper sizes" fills the list with 118 entries.
    EXPECT_EQ(dialog.paperList()->count(), 118);
    EXPECT_EQ(dialog.paperList()->currentText(), QStringLiteral("A4 sheet 210 x 297 mm"));
    EXPECT_EQ(dialog.sizeLabel()->text(), QStringLiteral(" 210.00 mm X 297.00 mm"));

    // Choosing it sizes the preview box for landscape A4.
    emit dialog.paperList()->activated(dialog.paperList()->currentIndex());
    // The box is 250 high and scaled to the paper's width over height: 250 × 297 / 210 = 353.6,
    // cut to 353.
    EXPECT_EQ(dialog.preview()->size(), QSize(353, 250));
    dialog.show();
    // The short wait lets the preview paint before it is grabbed.
    QTest::qWait(20);
    const QImage shown = dialog.preview()->grab().toImage();
    // Slider 5: 347 / 5 = 69.4-pixel squares from the pan position, drawn
    // 3 pixels down; squares beyond the level stay black.
    EXPECT_TRUE(near(shown.pixelColor(30, 3 + 30), tileColour(0, 0), 10));
    EXPECT_TRUE(near(shown.pixelColor(69 + 30, 3 + 69 + 30), tileColour(1, 1), 10));
    EXPECT_TRUE(near(shown.pixelColor(4 * 69 + 30, 3 + 30), Qt::black, 10));
    if (const QString folder = qEnvironmentVariable("AEROVANE_SCREENSHOT_DIR"); !folder.isEmpty())
        dialog.grab().save(QDir(folder).filePath(QStringLiteral("print_dialog.png")));

    // Custom sizes.
    struct Case {
        const char* w;
        const char* h;
        bool landscape;
        QSize box;
    };
    // The box stays 250 high unless it would be wider than 420: portrait 100 × 150 gives 250 × 100
    // / 150 = 166, landscape gives 250 × 150 / 100 = 375, and landscape 100 × 300 would be 750
    // wide, so it is capped at 420 by 420 × 100 / 300 = 140.
    for (const Case& c : {Case{"100", "150", false, QSize(166, 250)}, Case{"100", "150", true, QSize(375, 250)},
                          Case{"100", "300", true, QSize(420, 140)}}) {
        dialog.customWidthEdit()->setText(QString::fromLatin1(c.w));
        dialog.customHeightEdit()->setText(QString::fromLatin1(c.h));
        (c.landscape ? dialog.landscapeButton() : dialog.portraitButton())->click();
        dialog.customApplyButton()->click();
        EXPECT_TRUE(dialog.customButton()->isChecked());
        EXPECT_EQ(dialog.preview()->size(), c.box) << c.w << "x" << c.h;
    }

    // Scaling "Apply" clamps to 1..20 and the edit follows the slider.
    for (const auto& [text, position] : {std::pair{"35", 20}, {"0", 1}, {"7", 7}}) {
        dialog.scaleEdit()->setText(QString::fromLatin1(text));
        QTest::mouseClick(dialog.scaleApplyButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.slider()->value(), position);
        EXPECT_EQ(dialog.scaleEdit()->text(), QString::number(position));
    }

    // No paper in the list: said in the size line.
    CPrintDlg empty(snapshot, {}, QString());
    // With an empty printer list there is no paper at index 0, and the size line says so instead
    // of showing a message.
    emit empty.paperList()->activated(0);
    EXPECT_EQ(empty.sizeLabel()->text(), QStringLiteral("Unable to get paper size"));
    EXPECT_TRUE(messages.isEmpty());
}

namespace {

// The PDF queue of scripts/start-cups.sh, or why it is not there.
QString pdfQueueProblem(QString& queue, QString& outputDir)
{
    // Environment variables can point at another queue or output folder.
    queue = qEnvironmentVariable("AEROVANE_PDF_QUEUE", QStringLiteral("AerovanePDF"));
    outputDir = qEnvironmentVariable("AEROVANE_PDF_DIR", QStringLiteral("/var/spool/aerovane-pdf"));
    // An empty return means pdftoppm, the queue and a writable output folder are all present;
    // otherwise the text is the reason for skipping.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        return QStringLiteral("pdftoppm is not installed (scripts/install-deps.sh installs poppler-utils)");
    if (QPrinterInfo::printerInfo(queue).isNull())
        return QStringLiteral("no CUPS queue '%1': run scripts/start-cups.sh as root (scripts/test.sh does)").arg(queue);
    if (!QFileInfo(outputDir).isWritable())
        return QStringLiteral("the queue's output folder %1 is not ours to read").arg(outputDir);
    return {};
}

} // namespace

TEST_F(PrintDialogTest, PrintsThroughARealCupsPdfQueue)
{
    QString queue, outputDir;
    if (const QString problem = pdfQueueProblem(queue, outputDir); !problem.isEmpty())
        GTEST_SKIP() << qPrintable(problem);
    // Old PDFs from earlier runs are removed so that the wait below finds only this print.
    for (const QString& old : QDir(outputDir).entryList({QStringLiteral("Aerovane_Trekbuddy_map*.pdf")}))
        QFile::remove(QDir(outputDir).filePath(old));

    snapshot.PanX = 1; // starts with the level's second column
    CPrintDlg dialog(snapshot, QPrinterInfo::availablePrinterNames(), queue);
    // The queue has to appear in the printers CUPS lists for the dialog to select it.
    ASSERT_EQ(dialog.printerList()->currentText(), queue);
    QTest::mouseClick(dialog.allPapersButton(), Qt::LeftButton);
    ASSERT_EQ(dialog.paperList()->currentText(), QStringLiteral("A4 sheet 210 x 297 mm"));
    EXPECT_TRUE(dialog.landscapeButton()->isChecked());
    dialog.scaleEdit()->setText(QStringLiteral("8"));
    QTest::mouseClick(dialog.scaleApplyButton(), Qt::LeftButton);
    dialog.leftMarginEdit()->setText(QStringLiteral("600")); // one inch
    dialog.topMarginEdit()->setText(QStringLiteral("300"));  // half an inch (scaled with the width's dots)

    // What the page should hold, from the printer's own printable area.
    QPrinter reference(QPrinter::HighResolution);
    reference.setPrinterName(queue);
    reference.setPageSize(QPageSize(QPageSize::A4));
    reference.setPageOrientation(QPageLayout::Landscape);
    const QRect area = reference.pageLayout().paintRectPixels(reference.resolution());
    const double dpi = reference.resolution();
    printing::PrintInput in;
    in.width = area.width();
    in.height = area.height();
    in.dpiX = in.dpiY = reference.resolution();
    in.slider = 8;
    in.leftMargin = 600;
    in.topMargin = 300;
    const printing::PrintGeometry g = printing::printGeometry(in);
    // At least three columns, so the checks cover squares away from the paper's edges.
    ASSERT_GE(g.columns, 3);

    QTest::mouseClick(dialog.printButton(), Qt::LeftButton);
    // Printing finishes inside the click, so the progress bar is already full when it returns.
    EXPECT_EQ(dialog.progressBar()->value(), dialog.progressBar()->maximum());

    QString pdf;
    QElapsedTimer waited;
    waited.start();
    // Polls for up to 60 seconds; a file is taken only when its size is nonzero and has not
    // changed over 300 ms, so a PDF the spooler is still writing is not read.
    while (pdf.isEmpty() && waited.elapsed() < 60000) {
        const QStringList found = QDir(outputDir).entryList({QStringLiteral("Aerovane_Trekbuddy_map*.pdf")});
        if (!found.isEmpty()) {
            const QString candidate = QDir(outputDir).filePath(found.first());
            const qint64 size = QFileInfo(candidate).size();
            QThread::msleep(300);
            if (size > 0 && QFileInfo(candidate).size() == size)
                pdf = candidate;
        } else {
            QThread::msleep(100);
        }
    }
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF from queue " << qPrintable(queue) << " in " << qPrintable(outputDir);

    const int rasterDpi = 50;
    const QString png = dir.filePath(QStringLiteral("page"));
    // With -singlefile, pdftoppm writes one image named after the given prefix with ".png" added,
    // hence the suffix on the next line.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(rasterDpi),
                                 QStringLiteral("-singlefile"), pdf, png}),
              0);
    QImage sheet(png + QStringLiteral(".png"));
    ASSERT_FALSE(sheet.isNull());
    // An A4 sheet, which the spooler hands on as it goes through a printer:
    // upright, with the landscape page turned a quarter anticlockwise on it.
    EXPECT_NEAR(sheet.width(), 210 / 25.4 * rasterDpi, 2);
    EXPECT_NEAR(sheet.height(), 297 / 25.4 * rasterDpi, 2);
    // Rotating a quarter turn clockwise undoes the quarter turn anticlockwise described above,
    // giving the landscape page in the printer's coordinates.
    const QImage page = sheet.transformed(QTransform().rotate(90));

    // Every placed tile at its place and scale, in the level's order from the
    // pan position; paper without a tile stays white.
    const double scale = rasterDpi / dpi;
    for (const printing::TilePlace& place : g.places) {
        // The place is relative to the printable area, so the area's origin is added before
        // scaling to the raster.
        const QRectF r(QPointF(area.left() + place.rect.left() + 2, area.top() + place.rect.top() + 2) * scale,
                       QSizeF(place.rect.size()) * scale);
        // place.column counts from the pan position, so adding PanX gives the level's column;
        // beyond column 3 or row 2 there is no tile and the paper should be white.
        const int column = snapshot.PanX + place.column, row = place.row;
        const QColor expected = column < 4 && row < 3 ? tileColour(column, row) : QColor(Qt::white);
        // Only the part of the square inside the printed inner area counts, starting 3 dots in
        // from the area's corner.
        const QRectF visible = r.intersected(QRectF(area.left() * scale + 3 * scale, area.top() * scale + 3 * scale,
                                                    (g.innerWidth - 1) * scale, (g.innerHeight - 1) * scale));
        // A square clipped to less than 6 raster pixels either way has its centre too near an edge
        // to sample reliably.
        if (visible.width() < 6 || visible.height() < 6)
            continue;
        EXPECT_TRUE(near(page.pixelColor(visible.center().toPoint()), expected))
            << "tile " << place.column << "," << place.row << " at " << visible.center().x() << ","
            << visible.center().y();
        // The square's edges are where the arithmetic puts them.
        if (column < 4 && row < 3) {
            // Two pixels inside the square's left edge show its colour and two pixels outside do
            // not: the neighbour to the left has a different colour, or is margin or paper.
            EXPECT_TRUE(near(page.pixelColor(QPoint(int(r.left() + 2), int(visible.center().y()))), expected));
            EXPECT_FALSE(near(page.pixelColor(QPoint(int(r.left() - 2), int(visible.center().y()))), expected));
        }
    }
    // The margin is white.
    EXPECT_TRUE(near(page.pixelColor(int((area.left() + 300) * scale), int((area.top() + 600) * scale)), Qt::white));
}
