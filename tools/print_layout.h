#pragma once
// The arithmetic of map printing, without a printer: the paper table, the
// preview box and its tiles, and the placing of tiles on the printed page.
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace printing {

struct PaperEntry {
    int number;       // the standard printer paper number
    const char* name;
    int width, height; // tenths of a millimetre
};

// A1 and A0 have no standard number; the program lists them under these.
inline constexpr int A1Number = 1001;
inline constexpr int A0Number = 1000;
// Paper number until a printer has been read (A4).
inline constexpr int DefaultPaper = 9;

// Every entry, in number order (A1 and A0 last).
std::span<const PaperEntry> paperTable();
const PaperEntry* paperByNumber(int number);
const PaperEntry* paperByName(const QString& name);
// The table entry a printer's paper of this size (tenths of a millimetre,
// width first) stands for, or none.
const PaperEntry* paperBySize(int width, int height);

// The "Size" line: " %.2f mm X %.2f mm".
QString sizeText(double widthMm, double heightMm);

// The preview box for a paper of width x height (any one unit).
QSize previewBox(double width, double height, bool landscape);

struct TilePlace {
    int column, row; // offsets from the pan position
    QRect rect;      // where the tile goes in the buffer
};

struct PreviewInput {
    int innerWidth = 0, innerHeight = 0; // the preview box less 6 pixels
    int slider = 5;
    int paperWidthMm = 0, paperHeightMm = 0;
    uint32_t leftMargin = 0, topMargin = 0; // 1/600 inch, as entered (taken as unsigned)
};
std::vector<TilePlace> previewPlaces(const PreviewInput& in);

struct PrintInput {
    int width = 0, height = 0; // printable area in dots
    int dpiX = 600, dpiY = 600;
    int slider = 5;
    uint32_t leftMargin = 0, topMargin = 0; // 1/600 inch, taken as unsigned
};
struct PrintGeometry {
    int innerWidth = 0, innerHeight = 0; // W - 6, H - 6: the buffer
    float tileWidth = 0, tileHeight = 0;
    int columns = 0, rows = 0;
    std::vector<TilePlace> places; // column by column
};
PrintGeometry printGeometry(const PrintInput& in);

// The scaling edit's number as a slider position: 1 to 20.
int sliderFromText(int value);

} // namespace printing
