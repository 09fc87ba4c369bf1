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

    if (present(a.squawkValid))
        s += QStringLiteral("Squawk %1, ").arg(static_cast<uint32_t>(a.squawk), 4, 16, QLatin1Char('0'));
    else
        s += QStringLiteral("Squawk -----, ");

    if (a.callsign[0] == '\0') {
        s += QStringLiteral("Callsign ------------, ");
    } else {
        const QString callsign = QString::fromLatin1(a.callsign, static_cast<qsizetype>(strnlen(a.callsign, 8)));
        s += QStringLiteral("Callsign %1, ").arg(callsign, 8);
    }
    s += QStringLiteral("     ");

    if (present(a.altitudeValid))
        s += QStringLiteral("altitude (ft) %1, ").arg(a.altitude);
    else
        s += QStringLiteral("altitude (ft) ------, ");
    s += QStringLiteral("      ");

    if (present(a.speedValid))
        s += QStringLiteral("Spd (km/h) %1, ").arg(speedKnotsToKmh(a.speed));
    else
        s += QStringLiteral("Spd (km/h)  ----, ");
    s += QStringLiteral("      ");

    if (present(a.headingValid))
        s += QStringLiteral("Hdg %1").arg(a.heading) + QChar(0x00B0) + QStringLiteral(", ");
    else
        s += QStringLiteral("Hdg -------, ");
    s += QStringLiteral("     ");

    if (present(a.positionValid)) {
        s += QString::asprintf("lat %7.05f, ", a.lat);
        s += QString::asprintf("lon %7.05f, ", a.lon);
    } else {
        s += QStringLiteral("lat  -----------, lon  -----------,");
    }
    s += QStringLiteral("     ");
    s += QStringLiteral("msgs %1, ").arg(a.messages);

    if (s.size() > kRowCapacity)
        s.truncate(kRowCapacity);
    return s;
}

QFont textFont(const QString& faceName, int pixelHeight)
{
    QFont font(faceName.left(31));
    font.setPixelSize(std::max(1, pixelHeight));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    // Fixed pitch, serif family: only a hint for the fallback when the face is not installed.
    font.setStyleHint(QFont::Serif, QFont::PreferQuality);
    font.setFixedPitch(true);
    // The height is that of the whole character cell (ascent plus descent),
    // as the row pitch assumes; Qt's pixel size is the smaller em height.
    const int cell = QFontMetrics(font).height();
    if (pixelHeight > 1 && cell > pixelHeight)
        font.setPixelSize(std::max(1, pixelHeight * pixelHeight / cell));
    return font;
}

QColor textForeground() { return QColor(200, 200, 200); }
QColor textBackground() { return QColor(50, 50, 50); }

void drawTextLine(QPainter& painter, int x, int y, const QString& text)
{
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(painter.font(), painter.device());
    const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.height());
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
    const int rows = static_cast<int>(std::min<size_t>(aircraft.size(), kTextListMaxRows));
    int drawn = 0;
    for (int r = 0; r < rows; ++r) {
        // Every row is formatted, also those scrolled away above the top.
        const QString text = formatAircraftRow(r, aircraft[static_cast<size_t>(r)]);
        if (r >= first) {
            drawTextLine(painter, 15, (r - first) * state.TextLineHeight + 5, text);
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
