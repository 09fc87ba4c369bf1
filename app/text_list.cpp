#include "app/text_list.h"

#include "app/display_state.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool present(const FieldValidity& v) { return v.origin != FieldOrigin::None; }

constexpr int kRowCapacity = 249; // characters a row can hold

} // namespace

int64_t speedKnotsToKmh(int32_t knots)
{
    const double asDouble = static_cast<double>(static_cast<uint32_t>(knots));
    const double viaFloat = static_cast<double>(static_cast<float>(asDouble));
    return static_cast<int64_t>(std::trunc(viaFloat * 1.852));
}

QString formatAircraftRow(int row, const Aircraft& a)
{
    QString s;
    s.reserve(230);
    s += QStringLiteral("Row %1, ").arg(row);
    s += QStringLiteral("Address ");
    s += (a.address & kNonIcaoMarker) ? QLatin1Char('~') : QLatin1Char(' ');
    s += QStringLiteral("%1 ").arg(a.address & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    s += QStringLiteral(", ");

    if (present(a.squawk.valid))
        s += QStringLiteral("Squawk %1, ").arg(static_cast<uint32_t>(a.squawk.value), 4, 16, QLatin1Char('0'));
    else
        s += QStringLiteral("Squawk -----, ");

    if (a.callsign.value[0] == '\0') {
        s += QStringLiteral("Callsign ------------, ");
    } else {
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

    if (s.size() > kRowCapacity)
        s.truncate(kRowCapacity);
    return s;
}

QFont textFont(const QString& faceName, int cellHeight)
{
    QFont font;
    // The named face where it is installed, else a sans-serif of similar
    // metrics rather than whatever the platform would pick.
    font.setFamilies({faceName.left(31), QString::fromUtf8(kTextFallbackFace)});
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    // The height asked for is that of the whole cell (ascent plus descent);
    // Qt's pixel size is the smaller em height. Take the largest em height
    // whose cell fits.
    const int cell = std::max(1, cellHeight);
    auto cellOf = [&font](int pixelSize) {
        font.setPixelSize(pixelSize);
        return QFontMetrics(font).height();
    };
    int size = std::max(1, cell * cell / std::max(1, cellOf(cell)));
    while (size > 1 && cellOf(size) > cell)
        --size;
    while (cellOf(size + 1) <= cell)
        ++size;
    font.setPixelSize(size);
    return font;
}

int textRowPitch(const DisplayState& state) { return std::max(state.TextLineHeight, state.TextFontHeight); }

QColor textForeground() { return QColor(200, 200, 200); }
QColor textBackground() { return QColor(50, 50, 50); }

void drawTextLine(QPainter& painter, int x, int y, const QString& text, int cellHeight)
{
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(painter.font(), painter.device());
    const QRect cell(x, y, metrics.horizontalAdvance(text), std::max(cellHeight, metrics.height()));
    painter.fillRect(cell, textBackground());
    painter.setPen(textForeground());
    painter.drawText(QPoint(x, y + metrics.ascent()), text);
}

int paintAircraftList(QPainter& painter, const std::vector<Aircraft>& aircraft, const DisplayState& state)
{
    if (aircraft.empty())
        return 0;

    painter.save();
    painter.setFont(textFont(state.TextFontName, state.TextFontHeight));

    const int first = state.ListFirstRow;
    const int pitch = textRowPitch(state);
    const int rows = static_cast<int>(std::min<size_t>(aircraft.size(), kTextListMaxRows));
    int drawn = 0;
    for (int r = 0; r < rows; ++r) {
        // Every row is formatted, also those scrolled away above the top.
        const QString text = formatAircraftRow(r, aircraft[static_cast<size_t>(r)]);
        if (r >= first) {
            drawTextLine(painter, 15, (r - first) * pitch + 5, text, state.TextFontHeight);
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
    return static_cast<long long>(firstRow) >= static_cast<long long>(rows) ? 0 : firstRow;
}
