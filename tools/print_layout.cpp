/*
 * Holds the printer paper table and the pixel arithmetic of map printing. The lookups search the
 * one table linearly, so an entry's position decides which of several equal sizes is found first.
 * previewBox sizes the on-screen page. previewPlaces fills that box, less its border, with square
 * tiles whose count follows the scaling slider. printGeometry does the same in the printer's dots,
 * scaling from the 600 dots per inch that the margins are given in.
 */
#include "tools/print_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace printing {
namespace {

// Number, name, width and height in tenths of a millimetre, in number order.
const PaperEntry kPapers[] = {
    {1, "Letter 8 1/2 x 11 in", 2159, 2794},
    {2, "Letter Small 8 1/2 x 11 in", 2159, 2794},
    {3, "Tabloid 11 x 17 in", 2794, 4318},
    {4, "Ledger 17 x 11 in", 4318, 2794},
    {5, "Legal 8 1/2 x 14 in", 2159, 3556},
    {6, "Statement 5 1/2 x 8 1/2 in", 1397, 2159},
    {7, "Executive 7 1/4 x 10 1/2 in", 1842, 2667},
    {8, "A3 sheet 297 x 420 mm", 2970, 4200},
    {9, "A4 sheet 210 x 297 mm", 2100, 2970},
    {10, "A4 small sheet 210 x 297 mm", 2100, 2970},
    {11, "A5 sheet 148 x 210 mm", 1480, 2100},
    {12, "B4 sheet 250 x 354 mm", 2500, 3540},
    {13, "B5 sheet 182 x 257 millimeter", 1820, 2570},
    {14, "Folio 8 1/2 x 13 in", 2159, 3302},
    {15, "Quarto 215 x 275 mm", 2150, 2750},
    {16, "10 x 14 in", 2540, 3556},
    {17, "11 x 17 in", 2794, 4318},
    {18, "Note 8 1/2 x 11 in", 2159, 2794},
    {19, "#9 Envelope 3 7/8 x 8 7/8 in", 984, 2254},
    {20, "#10 Envelope 4 1/8 x 9 1/2 in", 1048, 2413},
    {21, "#11 Envelope 4 1/2 x 10 3/8 in", 1143, 2635},
    {22, "#12 Envelope 4 3/4 x 11 in", 1207, 2794},
    {23, "#14 Envelope 5 x 11 1/2 in", 1270, 2921},
    {24, "C sheet 17 x 22 in", 4318, 5588},
    {25, "D sheet 22 x 34 in", 5588, 8636},
    {26, "E sheet 34 x 44 in", 8636, 11176},
    {27, "DL Envelope 110 x 220 mm", 1100, 2200},
    {28, "C5 Envelope 162 x 229 mm", 1620, 2290},
    {29, "C3 Envelope 324 x 458 mm", 3240, 4580},
    {30, "C4 Envelope 229 x 324 mm", 2290, 3240},
    {31, "C6 Envelope 114 x 162 mm", 1140, 1620},
    {32, "C65 Envelope 114 x 229 mm", 1140, 2290},
    {33, "B4 Envelope 250 x 353 mm", 2500, 3530},
    {34, "B5 Envelope 176 x 250 mm", 1760, 2500},
    {35, "B6 Envelope 176 x 125 mm", 1760, 1250},
    {36, "Italy Envelope 110 x 230 mm", 1100, 2300},
    {37, "Monarch Envelope 3 7/8 x 7 1/2 in", 984, 1905},
    {38, "6 3/4 Envelope 3 5/8 x 6 1/2 in", 921, 1651},
    {39, "US Std Fanfold 14 7/8 x 11 in", 3778, 2794},
    {40, "German Std Fanfold 8 1/2 x 12 in", 2159, 3048},
    {41, "German Legal Fanfold 8 1/2 x 13 in", 2159, 3302},
    {42, "B4 (ISO) 250 x 353 mm", 2500, 3530},
    {43, "Japanese Postcard 100 x 148 mm", 1000, 1480},
    {44, "9 x 11 in", 2286, 2794},
    {45, "10 x 11 in", 2540, 2794},
    {46, "15 x 11 in", 3810, 2794},
    {47, "Envelope Invite 220 x 220 mm", 2200, 2200},
    {50, "Letter Extra 9 1/2 x 12 in", 2413, 3048},
    {51, "Legal Extra 9 1/2 x 15 in", 2413, 3810},
    {52, "Tabloid Extra 11.69 x 18 in", 2969, 4572},
    {53, "A4 Extra 9.27 x 12.69 in", 2355, 3223},
    {54, "Letter Transverse 8 1/2 x 11 in", 2159, 2794},
    {55, "A4 Transverse 210 x 297 mm", 2100, 2970},
    {56, "Letter Extra Transverse 9.275 x 12 in", 2356, 3048},
    {57, "SuperA/SuperA/A4 227 x 356 mm", 2270, 3560},
    {58, "SuperB/SuperB/A3 305 x 487 mm", 3050, 4870},
    {59, "Letter Plus 8 1/2 x 12.69 in", 2159, 3223},
    {60, "A4 Plus 210 x 330 mm", 2100, 3300},
    {61, "A5 Transverse 148 x 210 mm", 1480, 2100},
    {62, "B5 (JIS) Transverse 182 x 257 mm", 1820, 2570},
    {63, "A3 Extra 322 x 445 mm", 3220, 4450},
    {64, "A5 Extra 174 x 235 mm", 1740, 2350},
    {65, "B5 (ISO) Extra 201 x 276 mm", 2010, 2760},
    {66, "A2 420 x 594 mm", 4200, 5940},
    {67, "A3 Transverse 297 x 420 mm", 2970, 4200},
    {68, "A3 Extra Transverse 322 x 445 mm", 3220, 4450},
    {69, "Japanese Double Postcard 200 x 148 mm", 2000, 1480},
    {70, "A6 105 x 148 mm", 1050, 1480},
    {71, "Japanese Envelope Kaku #2", 2400, 3320},
    {72, "Japanese Envelope Kaku #3", 2160, 2770},
    {73, "Japanese Envelope Chou #3", 1200, 2350},
    {74, "Japanese Envelope Chou #4", 900, 2050},
    {75, "Letter Rotated 11 x 8 1/2 in", 2794, 2159},
    {76, "A3 Rotated 420 x 297 mm", 4200, 2970},
    {77, "A4 Rotated 297 x 210 mm", 2970, 2100},
    {78, "A5 Rotated 210 x 148 mm", 2100, 1480},
    {79, "B4 (JIS) Rotated 364 x 257 mm", 3640, 2570},
    {80, "B5 (JIS) Rotated 257 x 182 mm", 2570, 1820},
    {81, "Japanese Postcard Rotated 148 x 100 mm", 1480, 1000},
    {82, "Double Japanese Postcard Rotated 148 x 200 mm", 1480, 2000},
    {83, "A6 Rotated 148 x 105 mm", 1480, 1050},
    {84, "Japanese Envelope Kaku #2 Rotated", 3320, 2400},
    {85, "Japanese Envelope Kaku #3 Rotated", 2770, 2160},
    {86, "Japanese Envelope Chou #3 Rotated", 2350, 1200},
    {87, "Japanese Envelope Chou #4 Rotated", 2050, 900},
    {88, "B6 (JIS) 128 x 182 mm", 1280, 1820},
    {89, "B6 (JIS) Rotated 182 x 128 mm", 1820, 1280},
    {90, "12 x 11 in", 3048, 2794},
    {91, "Japanese Envelope You #4", 2350, 1050},
    {92, "Japanese Envelope You #4 Rotated", 1050, 2350},
    {93, "PRC 16K 146 x 215 mm", 1460, 2150},
    {94, "PRC 32K 97 x 151 mm", 970, 1510},
    {95, "PRC 32K(Big) 97 x 151 mm", 970, 1510},
    {96, "PRC Envelope #1 102 x 165 mm", 1020, 1650},
    {97, "PRC Envelope #2 102 x 176 mm", 1020, 1760},
    {98, "PRC Envelope #3 125 x 176 mm", 1250, 1760},
    {99, "PRC Envelope #4 110 x 208 mm", 1100, 2080},
    {100, "PRC Envelope #5 110 x 220 mm", 1100, 2200},
    {101, "PRC Envelope #6 120 x 230 mm", 1200, 2300},
    {102, "PRC Envelope #7 160 x 230 mm", 1600, 2300},
    {103, "PRC Envelope #8 120 x 309 mm", 1200, 3090},
    {104, "PRC Envelope #9 229 x 324 mm", 2290, 3240},
    {105, "PRC Envelope #10 324 x 458 mm", 3240, 4580},
    {106, "PRC 16K Rotated", 2150, 1460},
    {107, "PRC 32K Rotated", 1510, 970},
    {108, "PRC 32K(Big) Rotated", 1510, 970},
    {109, "PRC Envelope #1 Rotated 165 x 102 mm", 1650, 1020},
    {110, "PRC Envelope #2 Rotated 176 x 102 mm", 1760, 1020},
    {111, "PRC Envelope #3 Rotated 176 x 125 mm", 1760, 1250},
    {112, "PRC Envelope #4 Rotated 208 x 110 mm", 2080, 1100},
    {113, "PRC Envelope #5 Rotated 220 x 110 mm", 2200, 1100},
    {114, "PRC Envelope #6 Rotated 230 x 120 mm", 2300, 1200},
    {115, "PRC Envelope #7 Rotated 230 x 160 mm", 2300, 1600},
    {116, "PRC Envelope #8 Rotated 309 x 120 mm", 3090, 1200},
    {117, "PRC Envelope #9 Rotated 324 x 229 mm", 3240, 2290},
    {118, "PRC Envelope #10 Rotated 458 x 324 mm", 4580, 3240},
    // Two sheets with no number in the standard list, under numbers of the
    // program's own.
    {A1Number, "A1 sheet, 594 x 841 mm", 5940, 8410},
    {A0Number, "A0 sheet, 841 x 1189 mm", 8410, 11888},
};

} // namespace

std::span<const PaperEntry> paperTable()
{
    // The array converts to a span over all its entries in table order: 1 to 118 with 48 and 49
    // absent, then A1Number and A0Number.
    return kPapers;
}

const PaperEntry* paperByNumber(int number)
{
    for (const auto& p : kPapers)
        if (p.number == number)
            return &p;
    return nullptr;
}

const PaperEntry* paperByName(const QString& name)
{
    // An exact, case-sensitive match against the whole listed name, so "A4" alone finds nothing,
    // while "A4 sheet 210 x 297 mm" finds 9.
    for (const auto& p : kPapers)
        if (name == QLatin1String(p.name))
            return &p;
    return nullptr;
}

// Width and height are not swapped: 2970 x 2100 finds 77, A4 Rotated, rather than 9. Equal sizes
// resolve to the lowest number, so 2159 x 2794 gives 1 although 2 and 18 have the same size.
const PaperEntry* paperBySize(int width, int height)
{
    // The first entry in number order within half a millimetre each way:
    // spoolers give sizes in points, which land within a few tenths of the
    // millimetre sizes (A4 is 595 x 842 points, 209.9 x 297.0 mm).
    for (const auto& p : kPapers)
        if (std::abs(p.width - width) <= 5 && std::abs(p.height - height) <= 5)
            return &p;
    return nullptr;
}

QString sizeText(double widthMm, double heightMm)
{
    return QString::asprintf(" %.2f mm X %.2f mm", widthMm, heightMm);
}

QSize previewBox(double width, double height, bool landscape)
{
    // A zero or negative side would divide by zero below, so it yields an empty size instead.
    if (width <= 0 || height <= 0)
        return {};
    // The height is held at 250 pixels and the width follows the paper's proportions, swapped for
    // landscape: A4 portrait (210 x 297) gives 250 x 210 / 297 = 176.8, so 176 x 250; in landscape
    // it gives 353 x 250.
    double w = landscape ? 250.0 * height / width : 250.0 * width / height;
    double h = 250;
    // A page too wide for 420 pixels is fitted by width instead: a landscape page of 100 x 300
    // would be 750 wide, so it becomes 420 x 140.
    if (w > 420) {
        w = 420;
        h = landscape ? 420.0 * width / height : 420.0 * height / width;
    }
    return QSize(int(w), int(h));
}

std::vector<TilePlace> previewPlaces(const PreviewInput& in)
{
    std::vector<TilePlace> places;
    // A slider below 1 or an empty box gives no tiles rather than a division by zero.
    if (in.slider < 1 || in.innerWidth <= 0 || in.innerHeight <= 0)
        return places;
    // The tile side b is the box width split into slider parts: a 170 x 244 box at slider 5 gives
    // b = 34, 5 columns and int(244 / 34) = 7 rows.
    const float b = float(in.innerWidth) / float(in.slider);
    const int columns = int(float(in.innerWidth) / b);
    const int rows = int(float(in.innerHeight) / b);
    // The margin converts from 1/600 inch to millimetres, then to the same share of the box as of
    // the paper: 600 (25.4 mm) on 210 mm paper in a 170 pixel box gives 20.6 pixels. A margin of 0
    // or an unknown paper width gives no offset.
    const float left = in.leftMargin < 1 || in.paperWidthMm <= 0
                           ? 0.0f
                           : float((double(in.leftMargin) / 600.0 * 25.4) / in.paperWidthMm * in.innerWidth);
    const float top = in.topMargin < 1 || in.paperHeightMm <= 0
                          ? 0.0f
                          : float((double(in.topMargin) / 600.0 * 25.4) / in.paperHeightMm * in.innerHeight);
    // The margin shifts the tiles without reducing their count; a tile is kept while its top-left
    // corner is inside the box, so the last one may run past the edge. Tiles come column by
    // column.
    for (int i = 0; i < columns && float(i) * b + left <= float(in.innerWidth); ++i)
        for (int j = 0; j < rows && float(j) * b + top <= float(in.innerHeight); ++j)
            places.push_back({i, j, QRect(int(float(i) * b + left), int(float(j) * b + top), int(b), int(b))});
    return places;
}

PrintGeometry printGeometry(const PrintInput& in)
{
    PrintGeometry g;
    g.innerWidth = in.width - 6;
    g.innerHeight = in.height - 6;
    if (in.slider < 1 || g.innerWidth <= 0 || g.innerHeight <= 0)
        return g;
    const float sx = float(in.dpiX) / 600.0f;
    const float sy = float(in.dpiY) / 600.0f;
    // Both tile sides are taken from innerWidth: at 600 dpi a 4960 dot buffer at slider 5 gives
    // 992 dot tiles and 5 columns; at 300 dpi a 2480 dot buffer gives 248 dot tiles and 10
    // columns.
    g.tileWidth = sx * float(g.innerWidth) / float(in.slider);
    g.tileHeight = sy * float(g.innerWidth) / float(in.slider);
    g.columns = int(float(g.innerWidth) / g.tileWidth);
    g.rows = int(float(g.innerHeight) / g.tileHeight);
    // The margins, given in 1/600 inch, become dots by the same factor; both use the horizontal
    // factor sx, so a margin of 600 at 300 dpi is 300 dots.
    const float tm = float(in.topMargin) * sx;
    const float lm = float(in.leftMargin) * sx;
    float x = lm;
    // x and y advance by the float tile size and are truncated only per rectangle, so rounding
    // does not build up across tiles; a tile that starts inside the buffer is kept even if it runs
    // past the edge.
    for (int i = 0; i < g.columns && float(i) * g.tileWidth + lm <= float(g.innerWidth); ++i, x += g.tileWidth) {
        float y = tm;
        for (int j = 0; j < g.rows && float(j) * g.tileHeight + tm <= float(g.innerHeight); ++j, y += g.tileHeight)
            g.places.push_back({i, j, QRect(int(x), int(y), int(g.tileWidth), int(g.tileHeight))});
    }
    return g;
}

int sliderFromText(int value)
{
    // Values outside the slider's range are pulled to its ends: 0 gives 1 and 35 gives 20.
    return std::clamp(value, 1, 20);
}

} // namespace printing
