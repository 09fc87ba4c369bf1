/*
 * Builds and paints the text aircraft list. formatAircraftRow turns one Aircraft into a line with
 * a fixed layout, using dashes for fields that have no origin. paintAircraftList formats every row
 * up to the cap, draws those from the display state's first row downwards and frames the row of
 * the selected address. settledListFirstRow brings a first row that lies past the end back to 0.
 * The view uses it on each refresh so the next paint shows rows again.
 */
#include "app/text_list.h"

#include "ui/display_state.h"
#include "ui/text_style.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Only the origin decides presence; a field with any origin is printed whatever its value.
bool present(const FieldValidity& v) { return v.origin != FieldOrigin::None; }

constexpr int kRowCapacity = 249; // characters a row can hold

} // namespace

QString formatAircraftRow(int row, const Aircraft& a)
{
    QString s;
    s.reserve(230);
    s += QStringLiteral("Row %1, ").arg(row);
    s += QStringLiteral("Address ");
    // Only the low 24 bits are printed, as six upper-case hex digits; an address carrying
    // kNonIcaoMarker gets a '~' in front, others a space, so the columns stay aligned.
    s += (a.address & kNonIcaoMarker) ? QLatin1Char('~') : QLatin1Char(' ');
    s += QStringLiteral("%1 ").arg(a.address & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    s += QStringLiteral(", ");

    // The squawk value is printed in base 16, zero-padded to four digits.
    if (present(a.squawk.valid))
        s += QStringLiteral("Squawk %1, ").arg(static_cast<uint32_t>(a.squawk.value), 4, 16, QLatin1Char('0'));
    else
        s += QStringLiteral("Squawk -----, ");

    if (a.callsign.value[0] == '\0') {
        s += QStringLiteral("Callsign ------------, ");
    } else {
        // strnlen caps the read at 8 bytes, so a callsign that fills all eight with no terminator
        // still ends; arg(callsign, 8) right-aligns shorter ones to width 8.
        const QString callsign = QString::fromLatin1(a.callsign.value.data(), static_cast<qsizetype>(strnlen(a.callsign.value.data(), 8)));
        s += QStringLiteral("Callsign %1, ").arg(callsign, 8);
    }
    s += QStringLiteral("     ");

    if (present(a.altitude.valid))
        s += QStringLiteral("altitude (ft) %1, ").arg(a.altitude.value);
    else
        s += QStringLiteral("altitude (ft) ------, ");
    s += QStringLiteral("      ");

    if (present(a.speed.valid))
        s += QStringLiteral("Spd (km/h) %1, ").arg(speedKnotsToKmh(a.speed.value));
    else
        s += QStringLiteral("Spd (km/h)  ----, ");
    s += QStringLiteral("      ");

    if (present(a.heading.valid))
        s += QStringLiteral("Hdg %1").arg(a.heading.value) + QChar(0x00B0) + QStringLiteral(", ");
    else
        s += QStringLiteral("Hdg -------, ");
    s += QStringLiteral("     ");

    if (present(a.position.valid)) {
        s += QString::asprintf("lat %7.05f, ", a.position.value.lat);
        s += QString::asprintf("lon %7.05f, ", a.position.value.lon);
    } else {
        s += QStringLiteral("lat  -----------, lon  -----------,");
    }
    s += QStringLiteral("     ");
    s += QStringLiteral("msgs %1, ").arg(a.messages);

    // A row longer than kRowCapacity is cut to 249 characters; the ", " ending is lost then.
    if (s.size() > kRowCapacity)
        s.truncate(kRowCapacity);
    return s;
}

int textRowPitch(const DisplayState& state) { return std::max(state.TextLineHeight, state.TextFontHeight); }

int paintAircraftList(QPainter& painter, const std::vector<Aircraft>& aircraft, const DisplayState& state,
                      std::optional<uint32_t> selected)
{
    if (aircraft.empty())
        return 0;

    painter.save();
    painter.setFont(textFont(state.TextFontName, state.TextFontHeight));

    const int first = state.ListFirstRow;
    const int pitch = textRowPitch(state);
    // The row count is capped at kTextListMaxRows, so at most 10000 rows are formatted per paint.
    const int rows = static_cast<int>(std::min<size_t>(aircraft.size(), kTextListMaxRows));
    int drawn = 0;
    for (int r = 0; r < rows; ++r) {
        // Every row is formatted, also those scrolled away above the top.
        const QString text = formatAircraftRow(r, aircraft[static_cast<size_t>(r)]);
        if (r >= first) {
            // Rows are placed relative to the first shown row: with first 3 and pitch 20, row 5 is
            // drawn at y = 2 * 20 + 5 = 45, x = 15.
            drawTextLine(painter, 15, (r - first) * pitch + 5, text, state.TextFontHeight);
            if (selected && aircraft[static_cast<size_t>(r)].address == *selected) {
                painter.save();
                painter.setPen(QPen(QColor(255, 220, 60), 2));
                painter.setBrush(Qt::NoBrush);
                // The frame starts 4 px left of and 2 px above the text, is as wide as the text's
                // advance plus 8 and one pitch high, with the font set at the top of this
                // function.
                painter.drawRect(QRect(11, (r - first) * pitch + 3,
                                       QFontMetrics(painter.font()).horizontalAdvance(text) + 8, pitch));
                painter.restore();
            }
            ++drawn;
        }
    }
    painter.restore();
    return drawn;
}

int settledListFirstRow(int firstRow, size_t aircraftCount)
{
    const size_t rows = std::min<size_t>(aircraftCount, kTextListMaxRows);
    if (rows == 0)
        return 0;
    // The comparison is done in long long so a large size cannot wrap the int. With firstRow 12
    // and 10 aircraft it gives 0; with firstRow 5 it keeps 5. A negative firstRow is returned
    // unchanged.
    return static_cast<long long>(firstRow) >= static_cast<long long>(rows) ? 0 : firstRow;
}
