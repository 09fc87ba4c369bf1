#include "ui/text_style.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

int64_t speedKnotsToKmh(int32_t knots)
{
    const double asDouble = static_cast<double>(static_cast<uint32_t>(knots));
    const double viaFloat = static_cast<double>(static_cast<float>(asDouble));
    return static_cast<int64_t>(std::trunc(viaFloat * 1.852));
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
