/*
 * Paints the modern overlay over the tiles: graticule, range rings round the receiver, aircraft
 * trails, scale bar and legend, symbols and decluttered labels. paintModernOverlay keeps only
 * aircraft that have a position, pass the altitude filter and land in the projection's window. It
 * draws their trails batched by altitude colour, then the symbols with emergencies on top, then
 * labels, each put at the first candidate spot clear of a grid of taken rectangles. Function-level
 * statics carry symbol, label and halo pictures, ring outlines and trail picture points from one
 * paint to the next, shared by every call. Counts and rectangles of what was drawn are returned.
 */
#include "map/modern_overlay.h"

#include "ui/text_style.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

constexpr int kSymbolBox = 32; // the symbol's image; the symbol fills about 24 of it
constexpr int kColourSteps = 64;
constexpr int kTopFeet = 40000;
constexpr int kMaxAircraft = 10000;
constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371008.8;
const QColor kEmergencyFill(230, 30, 30);
const QColor kEmergencyLabel(170, 10, 10, 230);

// Maps altitude onto 64 bands of 625 ft: 10 000 ft gives 10000 * 64 / 40000 = 16. 40 000 ft and
// above give step 63 and anything below zero step 0; no altitude is the extra step 64.
int colourStep(std::optional<int32_t> feet)
{
    if (!feet)
        return kColourSteps; // the grey of no altitude
    return std::clamp(*feet * kColourSteps / kTopFeet, 0, kColourSteps - 1);
}

// Hue starts at 0.08 and spans 0.78 of the wheel, sampled at the middle of each step: step 0 has f
// = 0.5 / 64, a hue of about 0.086, and step 63 about 0.854.
QColor colourOfStep(int step)
{
    if (step >= kColourSteps)
        return QColor(150, 150, 150);
    // Orange near the ground through green and blue to magenta at the top.
    const double f = (step + 0.5) / kColourSteps;
    return QColor::fromHslF(static_cast<float>(std::fmod(0.08 + f * 0.78, 1.0)), 0.85f, 0.52f);
}

QFont labelFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QPolygonF polygon(std::initializer_list<QPointF> points, double scale = 1.0)
{
    // Each point is multiplied by `scale` about the origin.
    QPolygonF p;
    for (const QPointF& q : points)
        p << q * scale;
    return p;
}

QPainterPath symbolPath(AircraftKind kind)
{
    // Every outline is drawn about (0, 0), nose toward negative y, within about 12 pixels. Heavy
    // is the jet outline at 1.2 times; Large and Unknown use the jet as it is.
    QPainterPath path;
    const auto jet = {QPointF(0, -11),   QPointF(1.6, -8),  QPointF(1.6, -3),   QPointF(10, 2),     QPointF(10, 4),
                      QPointF(1.6, 1.5), QPointF(1.2, 7),   QPointF(4.5, 10),   QPointF(4.5, 11.2), QPointF(0, 10),
                      QPointF(-4.5, 11.2), QPointF(-4.5, 10), QPointF(-1.2, 7), QPointF(-1.6, 1.5), QPointF(-10, 4),
                      QPointF(-10, 2),   QPointF(-1.6, -3), QPointF(-1.6, -8)};
    switch (kind) {
    case AircraftKind::Heavy:
        path.addPolygon(polygon(jet, 1.2));
        break;
    case AircraftKind::Light:
        path.addPolygon(polygon({{0, -9},  {1.3, -7}, {1.3, -4},  {9, -3.5},    {9, -1.5},  {1.3, -1},
                                 {0.9, 5}, {3.5, 6},  {3.5, 7.5}, {0, 7},       {-3.5, 7.5}, {-3.5, 6},
                                 {-0.9, 5}, {-1.3, -1}, {-9, -1.5}, {-9, -3.5}, {-1.3, -4}, {-1.3, -7}}));
        break;
    case AircraftKind::Glider:
        path.addPolygon(polygon({{0, -7},   {0.8, -5},   {0.8, -2},  {11.5, -1.2}, {11.5, 0},  {0.8, 0.2},
                                 {0.6, 8},  {2.5, 8.5},  {2.5, 9.5}, {0, 9.2},     {-2.5, 9.5}, {-2.5, 8.5},
                                 {-0.6, 8}, {-0.8, 0.2}, {-11.5, 0}, {-11.5, -1.2}, {-0.8, -2}, {-0.8, -5}}));
        break;
    case AircraftKind::Rotorcraft:
        path.addEllipse(QRectF(-3.5, -6, 7, 11));
        path.addRect(QRectF(-0.8, 4, 1.6, 7));
        path.addRect(QRectF(-3, 10, 6, 1.5));
        path.addPolygon(polygon({{-8, -9}, {-7, -10}, {8, 5}, {7, 6}}));
        path.addPolygon(polygon({{8, -9}, {7, -10}, {-8, 5}, {-7, 6}}));
        break;
    case AircraftKind::Balloon:
        path.addEllipse(QRectF(-7, -10, 14, 15));
        path.addRect(QRectF(-2.5, 7, 5, 4));
        break;
    case AircraftKind::Ground:
        path.addRoundedRect(QRectF(-5, -7, 10, 14), 2.5, 2.5);
        path.addRect(QRectF(-3, -10, 6, 3));
        break;
    case AircraftKind::Unknown:
    case AircraftKind::Large:
        path.addPolygon(polygon(jet));
        break;
    }
    // Winding fill makes the overlapping parts, such as the crossed rotor blades over the body,
    // fill solid instead of cancelling into holes.
    path.setFillRule(Qt::WindingFill);
    return path;
}

// Rectangles by the cells of a grid over the window, to find overlaps
// without looking at every rectangle. Its storage is kept between paints.
class RectGrid {
public:
    static constexpr int kCell = 64;

    void reset(QSize window)
    {
        // Three extra cells per axis: column and row are offset by one so there is a cell before
        // the window, plus the partial cell and one past the far edge. A 640 x 480 window gives 13
        // x 10 cells.
        columns_ = window.width() / kCell + 3;
        rows_ = window.height() / kCell + 3;
        rects_.clear();
        // Cells grow but never shrink, and are emptied rather than freed, so their storage is
        // reused from paint to paint.
        if (cells_.size() < size_t(columns_ * rows_))
            cells_.resize(size_t(columns_ * rows_));
        for (std::vector<int>& cell : cells_)
            cell.clear();
    }
    void add(const QRect& r)
    {
        const int index = static_cast<int>(rects_.size());
        rects_.push_back(r);
        // A rectangle is entered in every cell it touches, so a query only looks in its own cells.
        forCells(r, [&](std::vector<int>& cell) { cell.push_back(index); });
    }
    bool hits(const QRect& r)
    {
        bool hit = false;
        forCells(r, [&](std::vector<int>& cell) {
            // Stops within a cell at the first intersection; cells after it are still visited but
            // skip their loops once hit is set.
            for (int i = 0; i < int(cell.size()) && !hit; ++i)
                hit = rects_[size_t(cell[size_t(i)])].intersects(r);
        });
        return hit;
    }

private:
    // Cells outside the window fold onto its border cells.
    int column(int x) const { return std::clamp(x / kCell + 1, 0, columns_ - 1); }
    int row(int y) const { return std::clamp(y / kCell + 1, 0, rows_ - 1); }
    template <class F>
    void forCells(const QRect& r, F&& f)
    {
        for (int cy = row(r.top()); cy <= row(r.bottom()); ++cy)
            for (int cx = column(r.left()); cx <= column(r.right()); ++cx)
                f(cells_[size_t(cy * columns_ + cx)]);
    }
    int columns_ = 0, rows_ = 0;
    std::vector<QRect> rects_;
    std::vector<std::vector<int>> cells_;
};

// Decoded symbol and label pictures are kept: few aircraft change their
// picture between paints.
template <class Key>
class PictureCache {
public:
    template <class Make>
    const QImage& get(const Key& key, Make&& make)
    {
        // A returned reference lasts until the cache is next cleared.
        if (auto it = images_.find(key); it != images_.end())
            return it->second;
        // Past 4000 pictures, the whole set is dropped before the next one is made.
        if (images_.size() > 4000)
            images_.clear();
        return images_.emplace(key, make()).first->second;
    }

private:
    std::unordered_map<Key, QImage> images_;
};

QImage labelPicture(const QStringList& lines, bool selected, bool emergency)
{
    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int lineHeight = metrics.height();
    // The widest line plus 4 pixels each side across, and the stacked line heights plus 2 pixels
    // top and bottom.
    QImage image(width + 8, lineHeight * int(lines.size()) + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(selected ? QPen(QColor(255, 220, 60), 1.5) : Qt::NoPen);
    p.setBrush(emergency ? kEmergencyLabel : QColor(18, 22, 30, 205));
    // Inset by 0.75 so the 1.5-pixel selection rim stays inside the image.
    p.drawRoundedRect(QRectF(0.75, 0.75, image.width() - 1.5, image.height() - 1.5), 3, 3);
    p.setFont(font);
    for (int k = 0; k < lines.size(); ++k) {
        // The first line is white, any later line a dimmer grey.
        p.setPen(k == 0 ? QColor(255, 255, 255) : QColor(200, 210, 220));
        p.drawText(QPoint(4, 2 + k * lineHeight + metrics.ascent()), lines[k]);
    }
    return image;
}

QString addressText(uint32_t address)
{
    // Six upper-case hex digits of the low 24 bits, with a '~' in front when bit 0x1000000 is set:
    // 0x1ABCDEF shows as "~ABCDEF".
    return ((address & 0x1000000) ? QStringLiteral("~") : QString()) +
           QStringLiteral("%1").arg(address & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// The point `metres` from (lat, lon) on the initial bearing `bearing`.
void destination(double lat, double lon, double bearing, double metres, double* outLat, double* outLon)
{
    // Great-circle destination on a sphere of radius kEarthRadiusM: the distance becomes an angle
    // d = metres / radius, and the bearing and coordinates become radians.
    const double d = metres / kEarthRadiusM, b = bearing * kPi / 180;
    const double p1 = lat * kPi / 180, l1 = lon * kPi / 180;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
    const double l2 = l1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    *outLat = p2 * 180 / kPi;
    *outLon = std::remainder(l2 * 180 / kPi, 360.0);
}

double niceStep(double atLeast)
{
    // Returns the smallest of 1, 2, 5 or 10 times the power of ten at or below `atLeast` that
    // reaches it: 37 gives 50, and 0.003 gives 0.005. `atLeast` must be positive for the
    // logarithm.
    const double base = std::pow(10.0, std::floor(std::log10(atLeast)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * base >= atLeast)
            return m * base;
    return 10 * base;
}

QString degreesText(double value, bool latitude)
{
    const char hemisphere = latitude ? (value < 0 ? 'S' : 'N') : (value < 0 ? 'W' : 'E');
    const double a = std::fabs(value);
    // Whole values print as integers, values exact to two decimals with two places, and the rest
    // with three: 51.5 gives "51.50°N", and a longitude of -0.125 gives "0.125°W".
    const QString number = std::fabs(a - std::round(a)) < 1e-9 ? QString::number(std::lround(a))
                                                                : QString::number(a, 'f', a * 100 == std::round(a * 100) ? 2 : 3);
    return number + QChar(0x00B0) + QLatin1Char(hemisphere);
}

// Text readable on land and sea alike: light on a dark outline, drawn once
// per text and kept (the graticule and ring labels repeat at every paint).
void haloText(QPainter& p, QPointF at, const QString& text, const QColor& colour)
{
    // Each image is keyed by text, colour and font key, and is drawn once and reused; past 500
    // kept images the whole set is cleared.
    static std::unordered_map<QString, QImage> made;
    const QString key = text + QLatin1Char('\n') + colour.name() + QLatin1Char('\n') + p.font().key();
    auto it = made.find(key);
    if (it == made.end()) {
        if (made.size() > 500)
            made.clear();
        const QFontMetrics metrics(p.font());
        QImage image(metrics.horizontalAdvance(text) + 6, metrics.height() + 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter q(&image);
        q.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addText(QPointF(3, 2 + metrics.ascent()), p.font(), text);
        // A dark 3-pixel stroke goes down first and the fill over it, so only the outer half of
        // the stroke shows, as a halo.
        q.setPen(QPen(QColor(10, 14, 20, 210), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        q.drawPath(path);
        q.setPen(Qt::NoPen);
        q.setBrush(colour);
        q.drawPath(path);
        q.end();
        it = made.emplace(key, image).first;
    }
    const QFontMetrics metrics(p.font());
    // The text sits at (3, 2 + ascent) in its image, so taking that off puts the baseline at `at`.
    p.drawImage(QPointF(at.x() - 3, at.y() - 2 - metrics.ascent()), it->second);
}

class ModernPainter {
public:
    ModernPainter(QPainter& painter, const MapProjection& projection, const MapPaintOptions& options)
        : p_(painter), projection_(projection), options_(options),
          window_(projection.window().width(), projection.window().height())
    {
    }

    std::optional<QPointF> toView(double lat, double lon) const
    {
        // The projection's window coordinates are shifted by the tile origin, (-1, 32), into view
        // coordinates; atView takes the same shift off.
        const auto f = projection_.toWindowF(lat, lon);
        if (!f)
            return std::nullopt;
        return *f + QPointF(kTileOriginX, kTileOriginY);
    }
    MapPosition atView(QPointF view) const { return projection_.toPositionF(view - QPointF(kTileOriginX, kTileOriginY)); }
    // The map area starts at the tile origin's row and runs to the bottom of the window.
    QRect mapArea() const { return QRect(0, kTileOriginY, window_.width(), window_.height() - kTileOriginY); }

    void graticule();
    void rings();
    // Each returns the rectangle it covers.
    QRect scaleBar();
    QRect legend();

    QPainter& p_;
    const MapProjection& projection_;
    const MapPaintOptions& options_;
    QSize window_;
};

void ModernPainter::graticule()
{
    const QRect area = mapArea();
    const MapPosition topLeft = atView(area.topLeft()), bottomRight = atView(area.bottomRight());
    const double pixelsPerDegree = projection_.placement().xScale;
    // A scale that is zero, negative or NaN draws nothing; the negated test also catches NaN.
    if (!(pixelsPerDegree > 0))
        return;
    // Lines come about 150 pixels apart on a round step, never more than 30 degrees: at 40 pixels
    // per degree, 150 / 40 = 3.75 gives a 5-degree step.
    const double step = std::min(30.0, niceStep(150.0 / pixelsPerDegree));
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setPen(QPen(QColor(255, 255, 255, 70), 1));
    QFont font = labelFont();
    font.setPixelSize(10);
    p_.setFont(font);
    // The east edge is the west edge plus the width in degrees, so the loop runs on unwrapped
    // longitudes, and remainder brings each into -180..180 for placing and labelling.
    const double west = topLeft.lon, east = west + area.width() / pixelsPerDegree;
    for (double lon = std::ceil(west / step) * step; lon <= east; lon += step) {
        // Meridians are placed at the view's middle latitude, and each is drawn as a vertical line
        // at that x.
        const auto at = toView((topLeft.lat + bottomRight.lat) / 2, std::remainder(lon, 360.0));
        if (!at)
            continue;
        const int x = static_cast<int>(std::floor(at->x()));
        p_.setPen(QPen(QColor(255, 255, 255, 70), 1));
        p_.drawLine(x, area.top(), x, area.bottom());
        haloText(p_, QPointF(x + 3, area.top() + 12), degreesText(std::remainder(lon, 360.0), false),
                 QColor(235, 240, 245));
    }
    // Parallels stop at 89 degrees north and south.
    const double north = std::min(89.0, double(topLeft.lat)), south = std::max(-89.0, double(bottomRight.lat));
    for (double lat = std::ceil(south / step) * step; lat <= north; lat += step) {
        const auto at = toView(lat, topLeft.lon);
        if (!at)
            continue;
        const int y = static_cast<int>(std::floor(at->y()));
        p_.setPen(QPen(QColor(255, 255, 255, 70), 1));
        p_.drawLine(area.left(), y, area.right(), y);
        haloText(p_, QPointF(area.left() + 3, y - 3), degreesText(lat, true), QColor(235, 240, 245));
    }
    p_.restore();
}

void ModernPainter::rings()
{
    if (!options_.receiver)
        return;
    const ReceiverLocation& r = *options_.receiver;
    const auto centre = toView(r.lat, r.lon);
    if (!centre)
        return;
    const double unit = options_.kilometres ? 1000.0 : kMetresPerNauticalMile;
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    QFont font = labelFont();
    font.setPixelSize(10);
    p_.setFont(font);
    // The rings' outlines on the level's picture, kept while the receiver,
    // the unit and the level stay.
    static struct {
        double lat = 0, lon = 0, unit = 0;
        LevelPlacement placement;
        std::vector<QPolygonF> outlines;
    } kept;
    const LevelPlacement& placement = projection_.placement();
    if (kept.lat != r.lat || kept.lon != r.lon || kept.unit != unit || kept.placement.west != placement.west ||
        kept.placement.north != placement.north || kept.placement.xScale != placement.xScale ||
        kept.placement.yScale != placement.yScale || kept.placement.projection != placement.projection ||
        kept.outlines.empty()) {
        kept.lat = r.lat;
        kept.lon = r.lon;
        kept.unit = unit;
        kept.placement = placement;
        kept.outlines.clear();
        for (const int ring : kRangeRings) {
            QPolygonF outline;
            // Each ring is 121 points, one every 3 degrees of bearing from 0 to 360 inclusive, so
            // it closes on itself. Points with no place on the picture are left out.
            for (int b = 0; b <= 360; b += 3) {
                double lat, lon;
                destination(r.lat, r.lon, b, ring * unit, &lat, &lon);
                if (const auto at = placement.picturePoint(lat, lon))
                    outline << *at;
            }
            kept.outlines.push_back(outline);
        }
    }
    // The outlines are in level-picture pixels: taking off the pan and adding the tile origin
    // moves them into the view, so a drag reuses them unchanged.
    const QPointF shift = QPointF(kTileOriginX, kTileOriginY) - projection_.panPixels();
    for (size_t k = 0; k < std::size(kRangeRings); ++k) {
        const int ring = kRangeRings[k];
        const QPolygonF outline = kept.outlines[k].translated(shift);
        p_.setPen(QPen(QColor(120, 200, 255, 170), 1.3));
        p_.setBrush(Qt::NoBrush);
        p_.drawPolyline(outline);
        // The label goes at the ring's first kept point, which is due north when that point has a
        // place on the picture.
        if (!outline.isEmpty()) {
            haloText(p_, outline.first() + QPointF(3, -3),
                     QString::number(ring) + (options_.kilometres ? QStringLiteral(" km") : QStringLiteral(" nm")),
                     QColor(170, 225, 255));
        }
    }
    // The receiver: a small white square with a dark rim.
    p_.setPen(QPen(QColor(20, 20, 20), 1.5));
    p_.setBrush(QColor(255, 255, 255));
    p_.drawRect(QRectF(centre->x() - 4, centre->y() - 4, 8, 8));
    if (!r.name.empty()) {
        haloText(p_, *centre + QPointF(8, 14), QString::fromStdString(r.name), QColor(255, 255, 255));
    }
    p_.restore();
}

QRect ModernPainter::scaleBar()
{
    const QRect area = mapArea();
    const MapPosition middle = atView(area.center());
    // The scale is taken at the latitude of the map area's middle.
    const double perMetre = projection_.pixelsPerMetre(middle.lat);
    if (!(perMetre > 0))
        return {};
    const double unit = options_.kilometres ? 1000.0 : kMetresPerNauticalMile;
    // Picks a round length of about 100 pixels: at 0.03 pixels per metre in kilometres, 100 / 30 =
    // 3.33 gives 5 km, drawn 5 * 1000 * 0.03 = 150 pixels long.
    const double length = niceStep(100.0 / (perMetre * unit));
    const int pixels = static_cast<int>(std::lround(length * unit * perMetre));
    const int x = 12, y = area.bottom() - 14;
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, false);
    // The box leaves 60 pixels after the bar for the length text.
    const QRect box(x - 6, y - 16, pixels + 12 + 60, 26);
    p_.fillRect(box, QColor(18, 22, 30, 170));
    p_.setPen(QPen(QColor(255, 255, 255), 2));
    p_.drawLine(x, y, x + pixels, y);
    p_.drawLine(x, y - 5, x, y + 3);
    p_.drawLine(x + pixels, y - 5, x + pixels, y + 3);
    QFont font = labelFont();
    p_.setFont(font);
    p_.drawText(x + pixels + 6, y + 4,
                QString::number(length, 'g', 3) + (options_.kilometres ? QStringLiteral(" km") : QStringLiteral(" nm")));
    p_.restore();
    return box;
}

QRect ModernPainter::legend()
{
    const QRect area = mapArea();
    const int width = 180, x = area.right() - width - 16, y = area.bottom() - 30;
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, false);
    const QRect box(x - 8, y - 16, width + 16, 40);
    p_.fillRect(box, QColor(18, 22, 30, 170));
    // Single-pixel columns over 180 pixels run through steps 0 to 63: column 90 is step 32.
    for (int k = 0; k < width; ++k)
        p_.fillRect(QRect(x + k, y, 1, 8), colourOfStep(k * kColourSteps / width));
    QFont font = labelFont();
    font.setPixelSize(10);
    p_.setFont(font);
    p_.setPen(QColor(230, 230, 230));
    p_.drawText(x, y - 4, QStringLiteral("Altitude (ft)"));
    // Ticks every 10 000 ft from 0 to 40k; the last label gets a '+' and moves further left to
    // stay in the box.
    for (int feet = 0; feet <= kTopFeet; feet += 10000) {
        const int at = x + feet * width / kTopFeet;
        p_.drawLine(at, y + 8, at, y + 11);
        const QString text = feet == 0 ? QStringLiteral("0") : QString::number(feet / 1000) + QLatin1Char('k');
        p_.drawText(at - (feet == kTopFeet ? 16 : 3), y + 21, text + (feet == kTopFeet ? QStringLiteral("+") : QString()));
    }
    p_.restore();
    return box;
}

// The picture coordinates of each aircraft's trail, kept between paints:
// a trail changes by a point at its ends, and a drag moves only the pan.
class TrailPictures {
public:
    // The picture points of `trail` on `placement`.
    const std::vector<QPointF>& of(uint32_t address, const std::vector<TrackPoint>& trail, const LevelPlacement& placement)
    {
        // operator[] makes an entry for an address not seen before, and the generation stamp marks
        // it as used in this paint.
        Entry& e = entries_[address];
        e.generation = generation_;
        // A placement change drops every kept point, as all picture positions change with it.
        if (!samePlacement(e.placement, placement)) {
            e.placement = placement;
            e.source.clear();
            e.picture.clear();
        }
        // Where the trail's first point is in what was kept (points drop off
        // the front as they age), and how much after it is unchanged.
        size_t from = 0;
        // Kept points before the trail's first point are dropped. With A B C D kept and a trail of
        // B C D E, `from` is 1 and `kept` 3, leaving B C D and appending E. When the trail's first
        // point is nowhere in the kept ones, everything is recomputed.
        while (from < e.source.size() && !(trail.size() > 0 && same(e.source[from], trail[0])))
            ++from;
        size_t kept = 0;
        while (from + kept < e.source.size() && kept < trail.size() && same(e.source[from + kept], trail[kept]))
            ++kept;
        e.source.erase(e.source.begin(), e.source.begin() + std::ptrdiff_t(from));
        e.picture.erase(e.picture.begin(), e.picture.begin() + std::ptrdiff_t(from));
        e.source.resize(kept);
        e.picture.resize(kept);
        for (size_t k = kept; k < trail.size(); ++k) {
            e.source.push_back(trail[k]);
            // A point with no picture position is stored as NaN so the indexes still match the
            // trail; lines that touch it are skipped.
            e.picture.push_back(placement.picturePoint(trail[k].lat, trail[k].lon).value_or(QPointF(qQNaN(), qQNaN())));
        }
        return e.picture;
    }
    // Forgets the trails of aircraft no longer drawn.
    void endPaint()
    {
        // Entries not stamped in this paint are erased, and the generation then moves on.
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->second.generation != generation_ ? entries_.erase(it) : std::next(it);
        ++generation_;
    }

private:
    struct Entry {
        LevelPlacement placement;
        std::vector<TrackPoint> source;
        std::vector<QPointF> picture;
        uint32_t generation = 0;
    };
    // Points are compared bytewise with memcmp over the whole struct.
    static bool same(const TrackPoint& a, const TrackPoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
    static bool samePlacement(const LevelPlacement& a, const LevelPlacement& b)
    {
        return a.placed == b.placed && a.projection == b.projection && a.west == b.west && a.north == b.north &&
               a.xScale == b.xScale && a.yScale == b.yScale && a.picture == b.picture;
    }
    std::unordered_map<uint32_t, Entry> entries_;
    uint32_t generation_ = 1;
};

} // namespace

QColor altitudeColour(std::optional<int32_t> feet) { return colourOfStep(colourStep(feet)); }

QStringList modernLabelLines(const MapAircraft& a, bool withDescription)
{
    QStringList lines;
    // The callsign is read up to 8 bytes or its first zero, then trimmed; an empty one gives way
    // to the hex address.
    const QString callsign =
        QString::fromLatin1(a.callsign.data(), static_cast<qsizetype>(strnlen(a.callsign.data(), 8))).trimmed();
    lines << (callsign.isEmpty() ? addressText(a.address) : callsign);
    QStringList second;
    if (a.altitudeValid) {
        // From 18 000 ft up, altitude shows as a three-digit flight level in hundreds of feet: 18
        // 500 ft gives "FL185"; below that it is in feet.
        QString altitude = a.altitude >= 18000 ? QStringLiteral("FL%1").arg(a.altitude / 100, 3, 10, QLatin1Char('0'))
                                               : QStringLiteral("%1 ft").arg(a.altitude);
        // An arrow is added only when the vertical rate's size reaches kLevelFlightFpm: up for a
        // climb, down for a descent.
        if (a.verticalRateValid && std::abs(a.verticalRate) >= kLevelFlightFpm)
            altitude += a.verticalRate > 0 ? QChar(0x2191) : QChar(0x2193);
        second << altitude;
    }
    if (a.speedValid)
        second << QStringLiteral("%1 kt").arg(a.speed);
    if (!second.isEmpty())
        lines << second.join(QStringLiteral("  "));
    if (withDescription && !a.description.isEmpty())
        lines << a.description;
    return lines;
}

QImage aircraftSymbol(AircraftKind kind, const QColor& fill, int heading, bool faded, bool selected)
{
    QImage image(kSymbolBox, kSymbolBox, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The symbol's centre on the centre of the image's middle pixel, which
    // goes on the pixel showing the position.
    p.translate(kSymbolBox / 2.0 + 0.5, kSymbolBox / 2.0 + 0.5);
    // The selection ring is drawn before the rotation; its 14.5 radius plus half its pen stays
    // inside the 32-pixel image.
    if (selected) {
        p.setPen(QPen(QColor(255, 220, 60), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0, 0), 14.5, 14.5);
    }
    p.rotate(heading);
    // Fading lowers the opacity for the symbol only, since the ring is already drawn.
    if (faded)
        p.setOpacity(0.45);
    p.setPen(QPen(QColor(10, 10, 10, 220), 1.0));
    p.setBrush(fill);
    p.drawPath(symbolPath(kind));
    return image;
}

ModernPaintResult paintModernOverlay(QPainter& painter, const MapProjection& projection,
                                     const std::vector<MapAircraft>& aircraft, const MapPaintOptions& options)
{
    ModernPaintResult result;
    // Without a placement nothing is drawn and the result stays empty.
    if (!projection.placed())
        return result;
    // Shared by every call: symbols keyed by a packed number, labels by their text.
    static PictureCache<uint32_t> symbols;
    static PictureCache<QString> labels;

    painter.save();
    // Clipped below the top strip, to the same area mapArea returns.
    painter.setClipRect(QRect(0, kTileOriginY, projection.window().width(), projection.window().height() - kTileOriginY));
    ModernPainter m(painter, projection, options);
    m.graticule();
    m.rings();

    struct Shown {
        const MapAircraft* a;
        QPoint centre;
        int step;
    };
    std::vector<Shown> shown;
    // At most 10 000 aircraft are considered, in the table's order.
    const size_t count = std::min<size_t>(aircraft.size(), kMaxAircraft);
    shown.reserve(count);
    for (size_t k = 0; k < count; ++k) {
        const MapAircraft& a = aircraft[k];
        if (!a.positionValid || !passesAltitudeFilter(a, options.altitudeFilter))
            continue;
        const auto at = projection.toWindow(a.lat, a.lon);
        if (!at)
            continue;
        // Each kept aircraft's centre pixel and colour step are worked out once and used by
        // trails, symbols and labels.
        shown.push_back({&a, dotCentreInView(at->x(), at->y()),
                         colourStep(a.altitudeValid ? std::optional<int32_t>(a.altitude) : std::nullopt)});
    }

    // Trails, one batch of lines per colour.
    // Runs of one colour as polylines: far fewer calls than single lines.
    std::array<std::vector<QPolygonF>, kColourSteps + 1> batches;
    std::vector<QLineF> selectedTrail;
    std::vector<int> selectedSteps;
    static TrailPictures trailPictures;
    // The same shift as the rings: picture pixels, minus the pan, plus the tile origin.
    const QPointF toView = QPointF(kTileOriginX, kTileOriginY) - projection.panPixels();
    // The window grown by 4 pixels each side, for the off-window test.
    const QRectF visible = QRectF(QPointF(0, 0), QSizeF(projection.window())).adjusted(-4, -4, 4, 4);
    for (const Shown& s : shown) {
        const bool selected = options.selected && *options.selected == s.a->address;
        auto addLine = [&](QPointF from, QPointF to, int step) {
            // Lines wholly off one side of the window are left out.
            if ((from.x() < visible.left() && to.x() < visible.left()) ||
                (from.x() > visible.right() && to.x() > visible.right()) ||
                (from.y() < visible.top() && to.y() < visible.top()) ||
                (from.y() > visible.bottom() && to.y() > visible.bottom()))
                return;
            std::vector<QPolygonF>& runs = batches[size_t(step)];
            // A line extends the last run of its colour only when it starts where that run ends;
            // otherwise it starts a new run. Consecutive segments in one altitude band thus become
            // a single polyline.
            if (runs.empty() || runs.back().isEmpty() || runs.back().last() != from)
                runs.emplace_back(QPolygonF{from});
            runs.back() << to;
            if (selected) {
                selectedTrail.emplace_back(from, to);
                selectedSteps.push_back(step);
            }
        };
        const std::vector<TrackPoint>& trail = s.a->trail;
        const std::vector<QPointF>& pictures = trailPictures.of(s.a->address, trail, projection.placement());
        for (size_t k = 1; k < trail.size(); ++k) {
            const TrackPoint& t = trail[k];
            // A point that starts a new segment has no line back to the one before, and a NaN
            // point on either end breaks the trail.
            if (t.newSegment || qIsNaN(pictures[k].x()) || qIsNaN(pictures[k - 1].x()))
                continue;
            const int step = colourStep(t.altitude == kTrailNoAltitude ? std::nullopt : std::optional<int32_t>(t.altitude));
            addLine(pictures[k - 1] + toView, pictures[k] + toView, step);
        }
        // The last trail point is joined to the middle of the symbol's centre pixel, in the
        // aircraft's current colour.
        if (!trail.empty() && !trail.back().newSegment && !qIsNaN(pictures.back().x()))
            addLine(pictures.back() + toView, QPointF(s.centre) + QPointF(0.5, 0.5), s.step);
    }
    // Runs after every shown aircraft has asked for its trail, so only aircraft not drawn in this
    // paint lose theirs.
    trailPictures.endPaint();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int step = 0; step <= kColourSteps; ++step) {
        if (batches[size_t(step)].empty())
            continue;
        QColor colour = colourOfStep(step);
        colour.setAlpha(200);
        // Two pixels wide as two one-pixel passes: a wide pen costs the
        // stroker several times as much for thousands of short lines.
        painter.setPen(QPen(colour, 0));
        // The second pass is one pixel down and to the right; while moving only the first is
        // drawn.
        for (const int shift : {0, 1}) {
            if (shift == 1 && options.moving)
                break;
            painter.translate(shift, shift);
            for (const QPolygonF& run : batches[size_t(step)])
                painter.drawPolyline(run);
        }
        // Undoes the passes' shift: 1 after two passes, 0 after one.
        painter.translate(options.moving ? 0 : -1, options.moving ? 0 : -1);
    }
    // The selected aircraft's trail is drawn again over all the others, antialiased and 4 pixels
    // wide with round caps.
    if (!selectedTrail.empty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (size_t k = 0; k < selectedTrail.size(); ++k) {
            painter.setPen(QPen(colourOfStep(selectedSteps[k]), 4, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(selectedTrail[k]);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    // The scale and the legend lie under the symbols, and labels keep clear of them.
    const QRect scaleBox = m.scaleBar(), legendBox = m.legend();

    // Symbols: never hidden.
    static RectGrid obstacles;
    // The obstacles are rebuilt each paint from the scale bar, the legend and the receiver, then
    // each symbol's box. Labels keep clear of them on their first pass.
    obstacles.reset(projection.window());
    obstacles.add(scaleBox);
    obstacles.add(legendBox);
    // The receiver's mark and name stay readable too.
    if (options.receiver)
        if (const auto at = m.toView(options.receiver->lat, options.receiver->lon)) {
            const QFontMetrics metrics(labelFont());
            // An 11 x 11 box round the receiver's 8-pixel square, and a box for its name at about
            // where rings() writes it.
            obstacles.add(QRect(at->toPoint() - QPoint(5, 5), QSize(11, 11)));
            if (!options.receiver->name.empty())
                obstacles.add(QRect(at->toPoint() + QPoint(6, 2),
                                    QSize(metrics.horizontalAdvance(QString::fromStdString(options.receiver->name)) + 6,
                                          metrics.height() + 2)));
        }
    // Aircraft in emergency go first: their labels find room before any
    // other's, and their symbols are drawn last, on top.
    std::stable_partition(shown.begin(), shown.end(), [](const Shown& s) { return s.a->emergency; });
    // Stable, so table order holds within each group. With emergencies now first, the draw order
    // puts the ordinary aircraft before them, so emergency symbols end up on top.
    const auto firstOrdinary = std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return !s.a->emergency; });
    std::vector<const Shown*> drawOrder;
    drawOrder.reserve(shown.size());
    for (auto it = firstOrdinary; it != shown.end(); ++it)
        drawOrder.push_back(&*it);
    for (auto it = shown.begin(); it != firstOrdinary; ++it)
        drawOrder.push_back(&*it);
    for (const Shown* drawn : drawOrder) {
        const Shown& s = *drawn;
        const bool selected = options.selected && *options.selected == s.a->address;
        const bool faded = s.a->positionAgeMs > kStalePositionMs;
        // The heading is brought into 0..359 even when negative: -90 gives 270; without a heading
        // the symbol points up.
        const int heading = s.a->headingValid ? ((s.a->heading % 360) + 360) % 360 : 0;
        // The key packs kind in bits 0-3, step 0..64 in bits 4-11, heading 0..359 in bits 12-21,
        // and the faded, selected and emergency flags in bits 22-24, so each distinct picture has
        // its own key.
        const uint32_t key = uint32_t(s.a->kind) | uint32_t(s.step) << 4 | uint32_t(heading) << 12 |
                             uint32_t(faded) << 22 | uint32_t(selected) << 23 | uint32_t(s.a->emergency) << 24;
        const QImage& symbol = symbols.get(key, [&] {
            return aircraftSymbol(s.a->kind, s.a->emergency ? kEmergencyFill : colourOfStep(s.step), heading, faded, selected);
        });
        painter.drawImage(s.centre - QPoint(kSymbolBox / 2, kSymbolBox / 2), symbol);
        // The box for hit areas and obstacles is kSymbolSize across, about the centre, not the
        // 32-pixel image.
        const QRect box(s.centre - QPoint(kSymbolSize / 2, kSymbolSize / 2), QSize(kSymbolSize, kSymbolSize));
        obstacles.add(box);
        result.symbolRects.push_back(box);
        ++result.symbols;
    }

    // Labels: those in emergency first, then the selected one, then in the
    // table's order; each at the first place clear of every other label and
    // symbol, else hidden.
    std::vector<size_t> order(shown.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // The selected aircraft moves first; the emergency partition then moves ahead of it, both
    // stable, giving emergencies, then the selected one, then the rest in table order.
    if (options.selected)
        std::stable_partition(order.begin(), order.end(),
                              [&](size_t k) { return shown[k].a->address == *options.selected; });
    std::stable_partition(order.begin(), order.end(), [&](size_t k) { return shown[k].a->emergency; });
    const QRect inside(0, kTileOriginY, projection.window().width(), projection.window().height() - kTileOriginY);
    static RectGrid placed;
    placed.reset(projection.window());
    for (const size_t k : order) {
        const Shown& s = shown[k];
        const bool selected = options.selected && *options.selected == s.a->address;
        const QStringList lines = modernLabelLines(*s.a, options.descriptionsInLabels);
        const bool emergency = s.a->emergency;
        // Selection and emergency are part of the key, since they change the picture.
        const QString key = lines.join(QLatin1Char('\n')) + (selected ? QStringLiteral("\n*") : QString()) +
                            (emergency ? QStringLiteral("\n!") : QString());
        const QImage& picture = labels.get(key, [&] { return labelPicture(lines, selected, emergency); });
        const int w = picture.width(), h = picture.height();
        const QPoint c = s.centre;
        // The eight near spots come first (right, left, the four diagonals, above, below), then
        // eight farther ones.
        const QPoint candidates[] = {
            {c.x() + 14, c.y() - h / 2},      {c.x() - 14 - w, c.y() - h / 2}, {c.x() + 10, c.y() - 10 - h},
            {c.x() + 10, c.y() + 10},         {c.x() - 10 - w, c.y() - 10 - h}, {c.x() - 10 - w, c.y() + 10},
            {c.x() - w / 2, c.y() - 15 - h},  {c.x() - w / 2, c.y() + 15},
            // Further away, with a leader line back to the symbol.
            {c.x() + 40, c.y() - h / 2},      {c.x() - 40 - w, c.y() - h / 2}, {c.x() - w / 2, c.y() - 40 - h},
            {c.x() - w / 2, c.y() + 40},      {c.x() + 30, c.y() - 30 - h},    {c.x() + 30, c.y() + 30},
            {c.x() - 30 - w, c.y() - 30 - h}, {c.x() - 30 - w, c.y() + 30},
        };
        constexpr int kNear = 8;
        bool done = false;
        // An emergency's label shows even in a knot: when no place is clear
        // of the symbols, it goes over them (still clear of other labels).
        const int passes = emergency ? 2 : 1;
        for (int pass = 0; pass < passes && !done; ++pass) {
            for (int i = 0; i < int(std::size(candidates)) && !done; ++i) {
                const QRect rect(candidates[i], QSize(w, h));
                // A spot must lie wholly in the map area and clear of every placed label; on the
                // first pass it must also miss the symbols and boxes.
                if (!inside.contains(rect) || placed.hits(rect) || (pass == 0 && obstacles.hits(rect)))
                    continue;
                // A far spot gets a leader from 12 pixels out toward the label's nearest point:
                // when that point is 40 pixels to the right, the line runs from 12 pixels right of
                // the centre to it.
                if (i >= kNear) {
                    const QPointF to(std::clamp(c.x(), rect.left(), rect.right()), std::clamp(c.y(), rect.top(), rect.bottom()));
                    const QPointF from = QPointF(c) + (to - QPointF(c)) * (12.0 / std::max(12.0, std::hypot(to.x() - c.x(), to.y() - c.y())));
                    painter.setPen(QPen(QColor(25, 30, 40, 220), 1));
                    painter.drawLine(from, to);
                }
                painter.drawImage(rect.topLeft(), picture);
                placed.add(rect);
                result.labelRects.push_back(rect);
                ++result.labelsShown;
                done = true;
            }
        }
        // A label with no spot is counted as hidden and is not drawn.
        if (!done)
            ++result.labelsHidden;
    }

    painter.setClipping(false);
    // restore gives back the caller's painter state, clip and render hints included.
    painter.restore();
    return result;
}
