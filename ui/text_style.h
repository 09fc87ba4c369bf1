#pragma once
#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QPainter;

// How the program draws text and shows speeds: shared by the list, the
// status page, the map labels and the map information page.

// Ground speed in knots shown in km/h: the knots pass through single
// precision before the conversion, and the result is truncated.
int64_t speedKnotsToKmh(int32_t knots);

// The face used when the named text face is not installed: a sans-serif
// face of similar proportions.
inline constexpr const char* kTextFallbackFace = "DejaVu Sans";

// The text font of the list, the status page, the map labels and the map
// information page. cellHeight is the height of the whole character cell
// (ascent plus descent), which the font fills as far as whole pixels allow.
QFont textFont(const QString& faceName, int cellHeight);

// Colours of everything drawn in the text font.
QColor textForeground();
QColor textBackground();

// Draws one line of text with its top-left corner at (x, y) on an opaque
// background the size of the text: as tall as cellHeight when one is given
// (the text font's cell), else as the painter's font.
void drawTextLine(QPainter& painter, int x, int y, const QString& text, int cellHeight = 0);
