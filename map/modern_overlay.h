#pragma once
#include "map/overlay.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QPainter;

// The colour of an altitude on the modern style's one continuous scale
// (grey without an altitude).
QColor altitudeColour(std::optional<int32_t> feet);

// The short label of the modern style: callsign (else address); altitude
// (flight level from 18000 ft, with an up or down arrow when climbing or
// descending at kLevelFlightFpm or more) and ground speed with their units;
// the description as a further line when asked for and known.
constexpr int kLevelFlightFpm = 250;
QStringList modernLabelLines(const MapAircraft& aircraft, bool withDescription);

// The range rings drawn around the receiver, in the chosen unit.
constexpr int kRangeRings[] = {50, 100, 150, 200};

// What a modern paint drew.
struct ModernPaintResult {
    int symbols = 0;
    int labelsShown = 0;
    int labelsHidden = 0; // crowded out: symbols are never hidden
    std::vector<QRect> labelRects;
    std::vector<QRect> symbolRects;
};

// The modern style over the tiles: graticule and scale bar over the whole
// window, range rings round the receiver, trails coloured by altitude,
// symbols centred on the positions and turned to the track, labels placed
// clear of each other and of the symbols (with a leader line when moved
// away; hidden when there is no room), and the altitude legend. `area` is
// the view's client area (the strip takes its top 32 rows).
ModernPaintResult paintModernOverlay(QPainter& painter, const MapProjection& projection,
                                     const std::vector<MapAircraft>& aircraft, const MapPaintOptions& options);

// The symbol of an aircraft kind, pointing north, in a square of `size`.
QImage aircraftSymbol(AircraftKind kind, const QColor& fill, int heading, bool faded, bool selected);
// The symbol's size in pixels.
constexpr int kSymbolSize = 24;
// A position older than this is drawn faded.
constexpr uint64_t kStalePositionMs = 30000;
