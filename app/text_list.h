#pragma once
#include "tracking/aircraft.h"
#include "ui/text_style.h"

#include <QFont>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;
struct DisplayState;

// The list walks at most this many aircraft.
constexpr int kTextListMaxRows = 10000;

// One row of the aircraft list, exactly as drawn (it ends in ", ").
QString formatAircraftRow(int row, const Aircraft& aircraft);

// The pitch of the list's rows and of the status lines: the chosen row pitch,
// but never less than the font's cell, so rows never overlap.
int textRowPitch(const DisplayState& state);

// Paints the rows of the aircraft list from state.ListFirstRow on (the view
// has already drawn the background); a first row past the end draws nothing.
// Returns the number of rows drawn.
// The picked aircraft's row, when given, is framed.
int paintAircraftList(QPainter& painter, const std::vector<Aircraft>& aircraft, const DisplayState& state,
                      std::optional<uint32_t> selected = std::nullopt);

// The first row the list goes on with once a refresh has shown it: 0 when
// the table is empty or the first row lies past its end (so a list scrolled
// beyond its end shows from the top again), else the first row unchanged.
int settledListFirstRow(int firstRow, size_t aircraftCount);
