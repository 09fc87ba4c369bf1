#pragma once
#include <QByteArray>
#include <QPointF>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

// How a level's picture is laid over the earth.
enum class LevelProjection {
    Mercator, // Web Mercator: y follows ln(tan(45° + lat/2))
    LatLon,   // plate carrée: y follows the latitude
};

// One calibration point: where on the level's picture (when the file says)
// a latitude and longitude lie.
struct CalibrationPoint {
    std::optional<double> x, y;
    double lat = 0, lon = 0;
};

// What a calibration file says about the level, read in full precision.
struct LevelCalibration {
    bool projectionNamed = false; // a "Map Projection" line was there
    LevelProjection projection = LevelProjection::Mercator;
    std::vector<CalibrationPoint> points; // those with both a latitude and a longitude
};
LevelCalibration readLevelCalibration(const QByteArray& text);

// Where positions lie on a level's picture: x = (lon - west) * xScale with
// the longitude taken round the earth so that the level's own span comes
// out in one piece (a level across the antimeridian keeps both sides);
// y = (north - v(lat)) * yScale, v being the latitude or its Mercator value
// in radians.
struct LevelPlacement {
    bool placed = false;
    LevelProjection projection = LevelProjection::Mercator;
    double west = 0, north = 0;
    double xScale = 0, yScale = 0; // picture pixels per unit
    QSize picture;                 // the level's picture, in pixels (0: unknown)

    // Continuous picture coordinates of a position (pixel (i, j) covers
    // [i, i + 1) x [j, j + 1)); none when nothing is placed.
    std::optional<QPointF> picturePoint(double lat, double lon) const;
    // The position at picture coordinates.
    void position(QPointF point, double* lat, double* lon) const;
};

// The placement of a level at zoom `zoom` with tiles of `tile` pixels and a
// picture of `picture` pixels. A Mercator level is taken from the global
// tile grid at its zoom (its north-west corner on a tile edge) unless its
// calibration points lie elsewhere on its picture; then, and for other
// projections, the points place it.
LevelPlacement placeLevel(const LevelCalibration& calibration, uint32_t zoom, QSize tile, QSize picture);

// The Mercator value of a latitude (radians of the projected y) and back.
double mercatorOfLatitude(double lat);
double latitudeOfMercator(double v);
