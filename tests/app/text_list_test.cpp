/*
 * Checks the aircraft text list: the exact text formatAircraftRow gives for each field, and how
 * paintAircraftList lays rows out on an image. After each paint the fixture applies
 * settledListFirstRow, as the view's next refresh does. The fixture owns a DisplayState and a
 * 1600×400 black image. Its helpers sample pixels from x = 15 at y = 5 + slot × pitch to tell
 * which row cells were drawn and whether they hold text. The font tests check that textFont picks
 * the largest pixel size that fits the cell, and that it falls back when a face is missing.
 */
#include "ui/display_state.h"
#include "app/text_list.h"

#include <QImage>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A validity with an origin other than None, so formatAircraftRow shows the field's value rather
// than dashes.
FieldValidity fresh() { return FieldValidity{FieldOrigin::Adsb, 1000, 61000, 71000}; }

// An aircraft with only its address and message count set. Every other field is value-initialised,
// so its validity is absent and the row shows dashes.
Aircraft bare(uint32_t address, int32_t messages)
{
    Aircraft a{};
    a.address = address;
    a.messages = messages;
    return a;
}

// Every shown field is marked valid. Squawk is stored as 0x7000 and printed as the hex digits
// "7000".
Aircraft fullyKnown()
{
    Aircraft a = bare(0x4CA2D6, 1234);
    a.squawk.valid = fresh();
    a.squawk.value = 0x7000;
    a.callsign.valid = fresh();
    std::strcpy(a.callsign.value.data(), "ABC123");
    a.altitude.valid = fresh();
    a.altitude.value = 37000;
    a.speed.valid = fresh();
    a.speed.value = 450;
    a.heading.valid = fresh();
    a.heading.value = 93;
    a.position.valid = fresh();
    a.position.value.lat = 53.12345;
    a.position.value.lon = -2.5;
    return a;
}

} // namespace

TEST(AircraftRow, ExampleRowsCharacterForCharacter)
{
    // Speed 450 kn becomes 833 km/h: 450 × 1.852 = 833.4, truncated.
    EXPECT_EQ(formatAircraftRow(0, fullyKnown()),
              QString::fromUtf8("Row 0, Address  4CA2D6 , Squawk 7000, Callsign   ABC123,      altitude (ft) 37000,"
                                "       Spd (km/h) 833,       Hdg 93\u00B0,      lat 53.12345, lon -2.50000,      msgs 1234, "));
    // Address 0x1123456 does not fit in six hex digits. It shows as "~" and its low six digits,
    // 123456.
    EXPECT_EQ(formatAircraftRow(1, bare(0x1123456, 1)),
              QStringLiteral("Row 1, Address ~123456 , Squawk -----, Callsign ------------,      altitude (ft) ------,"
                             "       Spd (km/h)  ----,       Hdg -------,      lat  -----------, lon  -----------,"
                             "     msgs 1, "));
}

// Each case starts from fullyKnown, changes one field and looks for one fragment of the row. The
// other fields stay valid, so only the changed fragment is tested.
TEST(AircraftRow, FieldEdgeCases)
{
    struct Case {
        const char* name;
        void (*change)(Aircraft&);
        const char* expectedPart;
    };
    // The speed cases show truncation: 100 kn × 1.852 = 185.2 → 185. The memcpy case leaves no
    // terminator in the stored nine characters, and only eight are shown.
    const Case cases[] = {
        {"eight-character callsign shown whole", [](Aircraft& a) { std::strcpy(a.callsign.value.data(), "KLM1234X"); },
         "Callsign KLM1234X, "},
        {"empty callsign with a present validity", [](Aircraft& a) { a.callsign.value[0] = '\0'; },
         "Callsign ------------, "},
        {"callsign of nine stored characters cut to eight",
         [](Aircraft& a) { std::memcpy(a.callsign.value.data(), "ABCDEFGHI", 9); }, "Callsign ABCDEFGH, "},
        {"emergency squawk", [](Aircraft& a) { a.squawk.value = 0x7700; }, "Squawk 7700, "},
        {"squawk with leading zero and hex letters", [](Aircraft& a) { a.squawk.value = 0x0a1; }, "Squawk 00a1, "},
        {"zero knots", [](Aircraft& a) { a.speed.value = 0; }, "Spd (km/h) 0, "},
        {"100 knots", [](Aircraft& a) { a.speed.value = 100; }, "Spd (km/h) 185, "},
        {"250 knots", [](Aircraft& a) { a.speed.value = 250; }, "Spd (km/h) 463, "},
        {"southern latitude", [](Aircraft& a) { a.position.value.lat = -33.5; }, "lat -33.50000, "},
        {"negative altitude", [](Aircraft& a) { a.altitude.value = -300; }, "altitude (ft) -300, "},
        {"absent speed with a stale value left in place",
         [](Aircraft& a) { a.speed.valid.origin = FieldOrigin::None; }, "Spd (km/h)  ----, "},
        {"address with lower-case-prone digits", [](Aircraft& a) { a.address = 0x00abcd; }, "Address  00ABCD , "},
    };
    for (const Case& c : cases) {
        Aircraft a = fullyKnown();
        c.change(a);
        const QString row = formatAircraftRow(0, a);
        EXPECT_TRUE(row.contains(QString::fromUtf8(c.expectedPart))) << c.name << ": " << row.toStdString();
    }
}

// The knots value passes through float before the multiply, so the result is the truncated product
// of the rounded float. 1 kn gives 1.852, which truncates to 1.
TEST(AircraftRow, SpeedPassesThroughSinglePrecision)
{
    // 16777217 is not representable as a float and becomes 16777216.
    EXPECT_EQ(speedKnotsToKmh(16777217), static_cast<int64_t>(16777216.0 * 1.852));
    EXPECT_EQ(speedKnotsToKmh(1), 1);
}

class TextListPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's own state, not the view's: 12 px cells at a 20 px pitch, which the helpers
        // below assume.
        displayState().TextFontHeight = 12;
        displayState().TextLineHeight = 20;
        image = QImage(1600, 400, QImage::Format_RGB32);
        image.fill(Qt::black);
    }
    // Paints, then settles the first row as the view's next refresh does.
    int paint(const std::vector<Aircraft>& aircraft)
    {
        QPainter painter(&image);
        const int drawn = paintAircraftList(painter, aircraft, state);
        // The same settling the view applies at a refresh: a first row at or past the end goes
        // back to 0.
        state.ListFirstRow = settledListFirstRow(state.ListFirstRow, aircraft.size());
        return drawn;
    }
    DisplayState& displayState() { return state; }
    // Row slot s starts at y = 5 + s * 20; its top-left corner is background.
    bool rowDrawnAt(int slot) const
    {
        // (50, 50, 50) is the row cell's grey. The pixel at x = 15 on the slot's top line is
        // background, not glyph ink.
        return image.pixelColor(15, 5 + slot * 20) == QColor(50, 50, 50);
    }
    bool textInRow(int slot) const
    {
        // Scans only the 12 px cell height. Any pixel brighter than grey 100 counts as text.
        for (int y = 5 + slot * 20; y < 5 + slot * 20 + 12; ++y)
            for (int x = 15; x < 300; ++x)
                if (qGray(image.pixel(x, y)) > 100)
                    return true;
        return false;
    }
    static std::vector<Aircraft> table(int n)
    {
        std::vector<Aircraft> v;
        // Addresses differ by one so each row's text differs.
        for (int i = 0; i < n; ++i)
            v.push_back(bare(0x100000 + static_cast<uint32_t>(i), 2));
        return v;
    }
    DisplayState state;
    QImage image;
};

TEST_F(TextListPaint, RowsOnGreyAtTheirPitchAndBlackElsewhere)
{
    EXPECT_EQ(paint(table(3)), 3);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_TRUE(rowDrawnAt(slot)) << slot;
        EXPECT_TRUE(textInRow(slot)) << slot;
    }
    // Slot 3 stays black, so rows are drawn only for the three entries.
    EXPECT_FALSE(rowDrawnAt(3));
    EXPECT_EQ(image.pixelColor(14, 5), QColor(Qt::black)); // left of x = 15
    EXPECT_EQ(image.pixelColor(15, 4), QColor(Qt::black)); // above y = 5
    EXPECT_EQ(image.pixelColor(1590, 5), QColor(Qt::black)); // right of the text
    EXPECT_EQ(displayState().ListFirstRow, 0);
}

// Starts from first row 7 to show that settling resets it even when nothing is drawn. The whole
// image must stay black.
TEST_F(TextListPaint, EmptyTableDrawsNothingAndResetsFirstRow)
{
    displayState().ListFirstRow = 7;
    EXPECT_EQ(paint({}), 0);
    EXPECT_EQ(displayState().ListFirstRow, 0);
    QImage black(image.size(), image.format());
    black.fill(Qt::black);
    EXPECT_EQ(image, black);
}

TEST_F(TextListPaint, FirstRowBeyondTheEndDrawsNothingAndResets)
{
    displayState().ListFirstRow = 5;
    // Three entries from first row 5 leave nothing to draw. The refresh then resets to 0.
    EXPECT_EQ(paint(table(3)), 0);
    EXPECT_FALSE(rowDrawnAt(0));
    EXPECT_EQ(displayState().ListFirstRow, 0);
}

TEST_F(TextListPaint, FirstRowShiftsRowsUpAndKeepsTheirNumbers)
{
    displayState().ListFirstRow = 2;
    // Entries 2 and 3 fill slots 0 and 1. The row numbers printed are still 2 and 3, not 0 and 1.
    EXPECT_EQ(paint(table(4)), 2);
    EXPECT_TRUE(rowDrawnAt(0));
    EXPECT_TRUE(rowDrawnAt(1));
    EXPECT_FALSE(rowDrawnAt(2));
    EXPECT_EQ(displayState().ListFirstRow, 2);

    // Row 2 drawn at the top is the same picture as row 2 drawn alone at the top.
    QImage shifted = image.copy(0, 5, 1600, 20);
    // Repaints row 2 alone at the top, with the same font and position, to compare pixel for pixel
    // with the shifted copy.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(textFont(displayState().TextFontName, displayState().TextFontHeight));
        drawTextLine(painter, 15, 5, formatAircraftRow(2, table(4)[2]), displayState().TextFontHeight);
    }
    EXPECT_EQ(shifted, image.copy(0, 5, 1600, 20));
}

// With 10001 entries, first row 10000 draws none and resets, while 9999 draws one. So only the
// first 10000 entries are walked.
TEST_F(TextListPaint, AtMostTenThousandRowsAreWalked)
{
    displayState().ListFirstRow = 10000;
    EXPECT_EQ(paint(table(10001)), 0);
    EXPECT_EQ(displayState().ListFirstRow, 0);

    displayState().ListFirstRow = 9999;
    EXPECT_EQ(paint(table(10001)), 1);
    EXPECT_EQ(displayState().ListFirstRow, 9999);
}

namespace {
// The runs of non-black pixels down one column, as (first y, length).
std::vector<std::pair<int, int>> columnRuns(const QImage& image, int x)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) == QColor(Qt::black))
            continue;
        // A non-black pixel right after the last run extends that run. Otherwise it starts a new
        // one.
        if (!runs.empty() && runs.back().first + runs.back().second == y)
            ++runs.back().second;
        else
            runs.push_back({y, 1});
    }
    return runs;
}
} // namespace

// Column x = 16 crosses the cells but not the text. The runs show each cell's height and pitch.
// When the font height reaches the line height, the pitch grows to the cell: 72 px cells give one
// run of 216.
TEST_F(TextListPaint, OpaqueCellIsTheFontHeightAndRowsNeverOverlap)
{
    struct Case {
        int fontHeight;
        int lineHeight;
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {12, 24, {{5, 12}, {29, 12}, {53, 12}}},
        {18, 24, {{5, 18}, {29, 18}, {53, 18}}},
        {20, 24, {{5, 20}, {29, 20}, {53, 20}}},
        {24, 24, {{5, 72}}},        // cells touching
        {72, 24, {{5, 3 * 72}}},    // keypad plus at its top: the cell sets the pitch
        {20, 30, {{5, 20}, {35, 20}, {65, 20}}}, // a wider chosen pitch stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontHeight);
        displayState().TextFontHeight = c.fontHeight;
        displayState().TextLineHeight = c.lineHeight;
        image.fill(Qt::black);
        paint(table(3));
        EXPECT_EQ(columnRuns(image, 16), c.runs);
        // The font fills the cell as far as whole pixels allow.
        const QFont font = textFont(displayState().TextFontName, c.fontHeight);
        // The font's metric height fits the cell, and one more pixel of size would not. So
        // textFont picks the largest pixel size that fits.
        EXPECT_LE(QFontMetrics(font).height(), c.fontHeight);
        QFont larger = font;
        larger.setPixelSize(font.pixelSize() + 1);
        EXPECT_GT(QFontMetrics(larger).height(), c.fontHeight);
    }
}

TEST(TextFont, MissingFaceFallsBackToASansSerifOfSimilarMetrics)
{
    const QString missing = QStringLiteral("Trebuchet MS");
    // The fallback can only be seen when the named face is absent, so the test is skipped where it
    // is installed.
    if (QFontDatabase::hasFamily(missing))
        GTEST_SKIP() << "Trebuchet MS is installed here";
    EXPECT_EQ(QFontInfo(textFont(missing, 20)).family(), QString::fromUtf8(kTextFallbackFace));
    // An installed face is used as named.
    EXPECT_EQ(QFontInfo(textFont(QStringLiteral("DejaVu Serif"), 20)).family(), QStringLiteral("DejaVu Serif"));
}
