#include "tools/print_layout.h"

#include <gtest/gtest.h>

using namespace printing;

TEST(PrintLayout, PaperTable)
{
    const auto table = paperTable();
    EXPECT_EQ(table.size(), 116u + 2u);
    for (int missing : {0, 48, 49, 119, 256})
        EXPECT_EQ(paperByNumber(missing), nullptr) << missing;
    struct Case {
        int number;
        const char* name;
        int width, height;
    };
    const Case cases[] = {
        {1, "Letter 8 1/2 x 11 in", 2159, 2794},     {7, "Executive 7 1/4 x 10 1/2 in", 1842, 2667},
        {9, "A4 sheet 210 x 297 mm", 2100, 2970},     {47, "Envelope Invite 220 x 220 mm", 2200, 2200},
        {50, "Letter Extra 9 1/2 x 12 in", 2413, 3048}, {56, "Letter Extra Transverse 9.275 x 12 in", 2356, 3048},
        {57, "SuperA/SuperA/A4 227 x 356 mm", 2270, 3560}, {71, "Japanese Envelope Kaku #2", 2400, 3320},
        {86, "Japanese Envelope Chou #3 Rotated", 2350, 1200}, {92, "Japanese Envelope You #4 Rotated", 1050, 2350},
        {106, "PRC 16K Rotated", 2150, 1460},        {108, "PRC 32K(Big) Rotated", 1510, 970},
        {118, "PRC Envelope #10 Rotated 458 x 324 mm", 4580, 3240},
        {A1Number, "A1 sheet, 594 x 841 mm", 5940, 8410}, {A0Number, "A0 sheet, 841 x 1189 mm", 8410, 11888},
    };
    for (const auto& c : cases) {
        const PaperEntry* p = paperByNumber(c.number);
        ASSERT_NE(p, nullptr) << c.number;
        EXPECT_STREQ(p->name, c.name);
        EXPECT_EQ(p->width, c.width) << c.name;
        EXPECT_EQ(p->height, c.height) << c.name;
        EXPECT_EQ(paperByName(QString::fromLatin1(c.name)), p);
    }
    // Sizes as a spooler gives them (points turned into millimetres) find
    // the first entry of that size.
    EXPECT_EQ(paperBySize(2099, 2970)->number, 9);  // A4, 595 x 842 pt
    EXPECT_EQ(paperBySize(2159, 2794)->number, 1);  // Letter
    EXPECT_EQ(paperBySize(2970, 2100)->number, 77); // A4 rotated
    EXPECT_EQ(paperBySize(8410, 11890)->number, A0Number);
    EXPECT_EQ(paperBySize(1234, 1234), nullptr);
    EXPECT_EQ(sizeText(210, 297), QStringLiteral(" 210.00 mm X 297.00 mm"));
}

TEST(PrintLayout, PreviewBoxAndTiles)
{
    EXPECT_EQ(previewBox(2100, 2970, true), QSize(353, 250));
    EXPECT_EQ(previewBox(2100, 2970, false), QSize(176, 250));
    EXPECT_EQ(previewBox(100, 150, false), QSize(166, 250));
    EXPECT_EQ(previewBox(100, 150, true), QSize(375, 250));
    EXPECT_EQ(previewBox(100, 300, true), QSize(420, 140));
    EXPECT_EQ(previewBox(0, 300, true), QSize());

    // A4 landscape, slider 5: 347 / 5 = 69.4-pixel tiles, 5 columns, 3 rows.
    PreviewInput in;
    in.innerWidth = 347;
    in.innerHeight = 244;
    in.slider = 5;
    in.paperWidthMm = 210;
    in.paperHeightMm = 297;
    auto places = previewPlaces(in);
    ASSERT_EQ(places.size(), 15u);
    EXPECT_EQ(places[0].rect, QRect(0, 0, 69, 69));
    EXPECT_EQ(places[4].column, 1);
    EXPECT_EQ(places[4].rect.topLeft(), QPoint(69, 69));
    // A left margin of one inch starts 25.4 / 210 x 347 = 41.97 pixels in,
    // with the paper's width whatever the orientation; the last column no
    // longer starts inside.
    in.leftMargin = 600;
    places = previewPlaces(in);
    EXPECT_EQ(places[0].rect.left(), 41);
    EXPECT_EQ(places.back().column, 4);
    in.leftMargin = 3000; // five inches: 209.9 pixels, only 3 columns start inside
    places = previewPlaces(in);
    EXPECT_EQ(places.back().column, 1);
    // A negative top margin, taken as unsigned, leaves nothing.
    in.leftMargin = 0;
    in.topMargin = uint32_t(-600);
    EXPECT_TRUE(previewPlaces(in).empty());
}

TEST(PrintLayout, PageArithmetic)
{
    PrintInput in;
    in.width = 4800;
    in.height = 6600;
    PrintGeometry g = printGeometry(in);
    EXPECT_EQ(g.innerWidth, 4794);
    EXPECT_FLOAT_EQ(g.tileWidth, 958.8f);
    EXPECT_FLOAT_EQ(g.tileHeight, 958.8f);
    EXPECT_EQ(g.columns, 5);
    EXPECT_EQ(g.rows, 6);
    ASSERT_EQ(g.places.size(), 30u);
    EXPECT_EQ(g.places[7].rect, QRect(958, 958, 958, 958));   // column 1, row 1
    EXPECT_EQ(g.places[29].rect, QRect(3835, 4794, 958, 958)); // accumulated in single precision

    in.width = 9600;
    in.height = 13200;
    in.dpiX = in.dpiY = 1200;
    g = printGeometry(in);
    EXPECT_FLOAT_EQ(g.tileWidth, 3837.6f);
    EXPECT_EQ(g.columns, 2);

    // One inch of left margin at 600 dots per inch: 600 dots in.
    in = PrintInput{};
    in.width = 4800;
    in.height = 6600;
    in.leftMargin = 600;
    in.topMargin = 300;
    g = printGeometry(in);
    EXPECT_EQ(g.places[0].rect.topLeft(), QPoint(600, 300));
    EXPECT_EQ(g.places.back().column, 4); // 4 x 958.8 + 600 <= 4794

    EXPECT_EQ(sliderFromText(35), 20);
    EXPECT_EQ(sliderFromText(0), 1);
    EXPECT_EQ(sliderFromText(-3), 1);
    EXPECT_EQ(sliderFromText(7), 7);
}
