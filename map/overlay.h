#pragma once
#include "map/map_paint.h"
#include "tracking/trail.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

class QPainter;

// The kind of aircraft the replies say it is (the emitter category), as
// far as the map's symbols tell kinds apart.
enum class AircraftKind { Unknown, Light, Large, Heavy, Rotorcraft, Glider, Balloon, Ground };

// What the map shows of one aircraft. Built from the aircraft table's record
// by mapAircraftFrom() (map_aircraft.h), the one place that reads the record.
struct MapAircraft {
    uint32_t address = 0; // bit 24 marks an address that is not an ICAO one
    std::array<char, 9> callsign{}; // empty when unknown
    bool altitudeValid = false;
    int32_t altitude = 0; // feet
    bool speedValid = false;
    int32_t speed = 0; // knots
    bool headingValid = false;
    int32_t heading = 0; // degrees; drawn whether or not it is valid
    bool squawkValid = false;
    int32_t squawk = 0;
    bool positionValid = false;
    double lat = 0, lon = 0;

    // For the modern style, the details and the selection.
    AircraftKind kind = AircraftKind::Unknown;
    std::vector<TrackPoint> trail; // oldest first
    uint64_t positionAgeMs = 0;    // how long ago the position was decoded
    QString description;           // model and operator, empty when unknown
    // Climbing positive, ft/min; and whether the aircraft is in emergency
    // (squawk 7500/7600/7700 or an emergency/priority status).
    bool verticalRateValid = false;
    int32_t verticalRate = 0;
    bool emergency = false;
};

// The parallelogram the 48 x 48 icon is copied into inside the 84 x 84 box:
// where its top-left, top-right and bottom-left corners go.
struct IconCorners {
    QPoint p0, p1, p2;
};
IconCorners rotatedIconCorners(int heading);

// The aircraft icon: a blue disc with a white aircraft pointing north, on white.
const QImage& aircraftIcon();
// One aircraft as drawn: 96 x 96, white transparent, position dot near the
// top-left corner (see kDotCentre).
QImage aircraftSprite(int heading);
// The centre of the position dot inside the sprite, in pixels from its
// top-left corner along both axes.
constexpr int kDotCentre = 6;

// Draws the sprite with its top-left corner at (x, y).
void DrawRotatePlaneBlue(QPainter& painter, int heading, int x, int y);

// The label texts: the one line of the right label, and the lines of the
// above and below labels from the icon outwards.
QString rightLabelText(const MapAircraft& aircraft);
QStringList stackedLabelLines(const MapAircraft& aircraft);

// Where an aircraft's label goes for the label position setting, given the
// top of the aircraft's drawing at y.
enum class LabelPlace { Right, Above, Below };
LabelPlace labelPlaceFor(int labelPosition, int y);

// Whether the altitude filter lets the aircraft through.
bool passesAltitudeFilter(const MapAircraft& aircraft, int filter);

// Draws every aircraft inside the area the projection shows over the map
// (CTrekbuddy::projection() for the view's client size). Returns the number drawn.
// Labels that would run past the window's right or bottom edge go to the
// other side of the icon; `labelRects`, when given, receives every label's
// cell. The selected aircraft (options.selected) gets a ring and its trail.
int paintOverlay(QPainter& painter, const MapProjection& projection, const std::vector<MapAircraft>& aircraft,
                 const MapPaintOptions& options, std::vector<QRect>* labelRects = nullptr);

// The trail of the picked aircraft, highlighted.
void paintSelectedTrail(QPainter& painter, const MapProjection& projection, const MapAircraft& aircraft);

// Where the overlay puts the centre of the position dot for a point that
// MapProjection::toWindow placed at (x, y): on the pixel of the drawn tiles
// that shows that point.
inline QPoint dotCentreInView(int x, int y) { return {x + kTileOriginX, y + kTileOriginY}; }
