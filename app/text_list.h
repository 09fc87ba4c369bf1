#pragma once
#include "tracking/aircraft.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;
struct DisplayState;

// The list walks at most this many aircraft.
constexpr int kTextListMaxRows = 10000;

// Ground speed in knots shown in km/h: the knots pass through single
// precision before the conversion, and the result is truncated.
int64_t speedKnotsToKmh(int32_t knots);

// One row of the aircraft list, exactly as drawn (it ends in ", ").
QString formatAircraftRow(int row, const Aircraft& aircraft);

// The face used when the named text face is not installed: a sans-serif
// face of similar proportions.
inline constexpr const char* kTextFallbackFace = "DejaVu Sans";

// The text font of the list, the status page, the map labels and the map
// information page. cellHeight is the height of the whole character cell
// (ascent plus descent), which the font fills as far as whole pixels allow.
QFont textFont(const QString& faceName, int cellHeight);

// The pitch of the list's rows and of the status lines: the chosen row pitch,
// but never less than the font's cell, so rows never overlap.
int textRowPitch(const DisplayState& state);

// Colours of everything drawn in the text font.
QColor textForeground();
QColor textBackground();

// Draws one line of text with its top-left corner at (x, y) on an opaque
// background the size of the text: as tall as cellHeight when one is given
// (the text font's cell), else as the painter's font.
void drawTextLine(QPainter& painter, int x, int y, const QString& text, int cellHeight = 0);

// Paints the rows of the aircraft list from state.ListFirstRow on (the view
// has already drawn the background); a first row past the end draws nothing.
// Returns the number of rows drawn.
int paintAircraftList(QPainter& painter, const std::vector<Aircraft>& aircraft, const DisplayState& state);

// The first row the list goes on with once a refresh has shown it: 0 when
// the table is empty or the first row lies past its end (so a list scrolled
// beyond its end shows from the top again), else the first row unchanged.
int settledListFirstRow(int firstRow, size_t aircraftCount);
