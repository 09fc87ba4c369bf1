#include "map/placement.h"

#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Web Mercator reaches this far north and south.
constexpr double kMercatorLimit = 85.0511287798066;
// How far (pixels) a calibration point may lie from where the tile grid puts
// it: makers write the far corners at the last pixel or one past it.
constexpr double kGridAgreement = 3.0;
// A corner within this share of a tile below an edge is on the edge (six
// decimals of minutes leave an edge a hair short).
constexpr double kTileEdgeTolerance = 0.01;

bool blank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimmed(const QByteArray& field)
{
    qsizetype a = 0, b = field.size();
    while (a < b && blank(field[a]))
        ++a;
    while (b > a && blank(field[b - 1]))
        --b;
    return field.mid(a, b - a);
}

std::optional<double> number(const QByteArray& field)
{
    const QByteArray text = trimmed(field);
    if (text.isEmpty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '.'))
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Degrees, minutes and hemisphere, with the digit rule of the point lines.
std::optional<double> coordinate(const QList<QByteArray>& fields, int first, char negative)
{
    if (fields.size() <= first + 2)
        return std::nullopt;
    const QByteArray d = trimmed(fields[first]), m = trimmed(fields[first + 1]);
    if (d.isEmpty() || m.isEmpty() || d[0] < '0' || d[0] > '9' || m[0] < '0' || m[0] > '9')
        return std::nullopt;
    const auto degrees = number(d), minutes = number(m);
    if (!degrees || !minutes)
        return std::nullopt;
    double value = *degrees + *minutes / 60.0;
    const QByteArray hemisphere = trimmed(fields[first + 2]);
    if (!hemisphere.isEmpty() && hemisphere[0] == negative)
        value = -value;
    return value;
}

double floorToEdge(double value)
{
    const double below = std::floor(value);
    return (below + 1.0 - value) < kTileEdgeTolerance ? below + 1.0 : below;
}

double vOf(LevelProjection projection, double lat)
{
    return projection == LevelProjection::Mercator ? mercatorOfLatitude(lat) : lat;
}

// The placement when its numbers make one (finite, with positive scales).
std::optional<LevelPlacement> usable(LevelPlacement p)
{
    if (!std::isfinite(p.xScale) || !std::isfinite(p.yScale) || !std::isfinite(p.north) || !std::isfinite(p.west) ||
        p.xScale <= 0 || p.yScale <= 0)
        return std::nullopt;
    p.placed = true;
    return p;
}

// Placement from the points that say where they lie on the picture: the two
// furthest apart across for x, and down for y.
std::optional<LevelPlacement> fitted(const LevelCalibration& c, LevelProjection projection, QSize picture)
{
    const CalibrationPoint *left = nullptr, *right = nullptr, *top = nullptr, *bottom = nullptr;
    for (const CalibrationPoint& p : c.points) {
        if (!p.x || !p.y)
            continue;
        if (!left || *p.x < *left->x)
            left = &p;
        if (!right || *p.x > *right->x)
            right = &p;
        if (!top || *p.y < *top->y)
            top = &p;
        if (!bottom || *p.y > *bottom->y)
            bottom = &p;
    }
    if (!left || *right->x - *left->x < 1 || *bottom->y - *top->y < 1)
        return std::nullopt;
    double lonSpan = right->lon - left->lon;
    if (lonSpan <= 0)
        lonSpan += 360; // across the antimeridian
    const double vTop = vOf(projection, top->lat), vBottom = vOf(projection, bottom->lat);
    LevelPlacement p;
    p.projection = projection;
    p.xScale = (*right->x - *left->x) / lonSpan;
    p.west = left->lon - *left->x / p.xScale;
    p.yScale = (*bottom->y - *top->y) / (vTop - vBottom);
    p.north = vTop + *top->y / p.yScale;
    p.picture = picture;
    return usable(p);
}

// Placement between the extreme latitudes and longitudes over the whole picture.
std::optional<LevelPlacement> betweenCorners(const LevelCalibration& c, LevelProjection projection, QSize picture)
{
    if (c.points.empty() || picture.isEmpty())
        return std::nullopt;
    double north = -90, south = 90, west = 180, east = -180;
    for (const CalibrationPoint& p : c.points) {
        north = std::max(north, p.lat);
        south = std::min(south, p.lat);
        west = std::min(west, p.lon);
        east = std::max(east, p.lon);
    }
    LevelPlacement p;
    p.projection = projection;
    p.west = west;
    p.north = vOf(projection, north);
    p.xScale = picture.width() / (east - west);
    p.yScale = picture.height() / (p.north - vOf(projection, south));
    p.picture = picture;
    return usable(p);
}

} // namespace

double mercatorOfLatitude(double lat)
{
    const double phi = lat * kPi / 180.0;
    return std::log(std::tan(phi) + 1.0 / std::cos(phi));
}

double latitudeOfMercator(double v) { return std::atan(std::sinh(v)) * 180.0 / kPi; }

LevelCalibration readLevelCalibration(const QByteArray& text)
{
    LevelCalibration c;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("Map Projection")) {
            const QList<QByteArray> fields = line.split(',');
            const QByteArray name = fields.size() > 1 ? trimmed(fields[1]).toLower() : QByteArray();
            c.projectionNamed = !name.isEmpty();
            c.projection = name.contains("mercator") || name.isEmpty() ? LevelProjection::Mercator
                                                                       : LevelProjection::LatLon;
            continue;
        }
        if (line.size() < 5 || !line.contains("Point"))
            continue;
        const QList<QByteArray> fields = line.split(',');
        const auto lat = coordinate(fields, 6, 'S');
        const auto lon = coordinate(fields, 9, 'W');
        if (!lat || !lon)
            continue;
        CalibrationPoint p;
        p.lat = *lat;
        p.lon = *lon;
        if (fields.size() > 3) {
            p.x = number(fields[2]);
            p.y = number(fields[3]);
        }
        c.points.push_back(p);
    }
    return c;
}

std::optional<QPointF> LevelPlacement::picturePoint(double lat, double lon) const
{
    if (!placed)
        return std::nullopt;
    // The level's longitudes in one piece: from half a turn before its
    // middle to half a turn after.
    const double middle = picture.width() > 0 ? picture.width() / xScale / 2 : 0;
    double d = lon - west;
    d = std::fmod(d - middle + 540.0, 360.0);
    if (d < 0)
        d += 360.0;
    d += middle - 180.0;
    const double v = projection == LevelProjection::Mercator ? mercatorOfLatitude(lat) : lat;
    const QPointF at(d * xScale, (north - v) * yScale);
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
        return std::nullopt;
    return at;
}

void LevelPlacement::position(QPointF point, double* lat, double* lon) const
{
    double x = west + point.x() / xScale;
    x = std::fmod(x + 540.0, 360.0);
    if (x < 0)
        x += 360.0;
    *lon = x - 180.0;
    const double v = north - point.y() / yScale;
    *lat = projection == LevelProjection::Mercator ? latitudeOfMercator(v) : v;
}

LevelPlacement placeLevel(const LevelCalibration& c, uint32_t zoom, QSize tile, QSize picture)
{
    if (c.points.empty())
        return {};
    LevelProjection projection = c.projection;
    if (!c.projectionNamed) {
        // Without a projection line, a level reaching past Mercator's limit
        // can only be a latitude/longitude one.
        for (const CalibrationPoint& p : c.points)
            if (std::fabs(p.lat) > kMercatorLimit + 1e-6)
                projection = LevelProjection::LatLon;
    }
    if (projection == LevelProjection::Mercator && tile.width() > 0 && tile.height() > 0 && zoom < 64) {
        // The north-west corner: the point nearest the picture's top-left
        // when the points say where they lie, else the extremes.
        const CalibrationPoint* corner = nullptr;
        double north = -90, west = 180;
        for (const CalibrationPoint& p : c.points) {
            north = std::max(north, p.lat);
            west = std::min(west, p.lon);
            if (p.x && p.y && (!corner || *p.x + *p.y < *corner->x + *corner->y))
                corner = &p;
        }
        if (corner) {
            north = corner->lat;
            west = corner->lon;
        }
        const double n = std::ldexp(1.0, static_cast<int>(zoom));
        const double tx = floorToEdge((west + 180.0) / 360.0 * n);
        const double ty = floorToEdge((1.0 - mercatorOfLatitude(std::min(north, kMercatorLimit)) / kPi) * 0.5 * n);
        LevelPlacement grid;
        grid.placed = true;
        grid.projection = LevelProjection::Mercator;
        grid.west = tx / n * 360.0 - 180.0;
        grid.xScale = n * tile.width() / 360.0;
        grid.north = kPi - ty * 2.0 * kPi / n;
        grid.yScale = n * tile.height() / (2.0 * kPi);
        grid.picture = picture;
        bool agrees = std::isfinite(grid.north);
        for (const CalibrationPoint& p : c.points) {
            if (!p.x || !p.y || !agrees)
                continue;
            const auto at = grid.picturePoint(p.lat, p.lon);
            // Across: a level as wide as the world has its east edge on its west one.
            const double world = n * tile.width();
            const double dx = at ? std::fabs(std::remainder(at->x() - *p.x, world)) : 0;
            agrees = at && dx <= kGridAgreement && std::fabs(at->y() - *p.y) <= kGridAgreement;
        }
        if (agrees)
            return grid;
    }
    if (auto p = fitted(c, projection, picture))
        return *p;
    if (auto p = betweenCorners(c, projection, picture))
        return *p;
    return {};
}
