/*
 * Paints the two text-page view modes. Each first fills its area black inside a grey outline, then
 * draws text: the aircraft list calls its aircraft callback on every paint and passes a selection
 * only when a selection callback was given, and the status page draws a fixed number of lines one
 * row pitch apart.
 */
#include "app/view_painters.h"

#include "ui/display_state.h"
#include "app/text_list.h"

#include <QPainter>
#include <QPen>

void drawClientRectangle(QPainter& painter, const QRect& area)
{
    painter.save();
    QPen pen(QColor(190, 190, 190));
    pen.setWidth(0);
    painter.setPen(pen);
    painter.setBrush(Qt::black);
    // Shrinking by one pixel keeps the outline inside area.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}

AircraftListPainter::AircraftListPainter(AircraftSource aircraft, SelectionSource selected)
    : aircraft_(std::move(aircraft)), selected_(std::move(selected))
{
}

void AircraftListPainter::paint(QPainter& painter, const QRect& area, const DisplayState& state) const
{
    drawClientRectangle(painter, area);
    paintAircraftList(painter, aircraft_(), state, selected_ ? selected_() : std::nullopt);
}

void RadioStatusPainter::paint(QPainter& painter, const QRect& area, const DisplayState& state) const
{
    drawClientRectangle(painter, area);
    painter.save();
    painter.setFont(textFont(state.TextFontName, state.TextFontHeight));
    const auto lines = state.radioStatusLines();
    const int pitch = textRowPitch(state);
    for (int k = 0; k < kRadioStatusLineCount; ++k)
        drawTextLine(painter, 15, 5 + k * pitch, lines[static_cast<size_t>(k)], state.TextFontHeight);
    painter.restore();
}
