/*
 * Draws the aircraft overlay on top of the map tiles: a sprite per aircraft, a text label beside
 * it, and for the selected aircraft a ring and its trail. Each sprite is built from one shared
 * icon, rotated into the parallelogram given by rotatedIconCorners. The result is cached per
 * heading, with its white pixels turned transparent. paintOverlay filters the aircraft, projects
 * each one through the MapProjection, places the sprite so its dot sits on the position, and picks
 * a label side from the setting and the window's edges. It writes labels through LabelWriter and
 * can report each label's rectangle to the caller.
 */
#include "map/overlay.h"

#include "ui/text_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QGlyphRun>
#include <QRawFont>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

constexpr int kBoxSize = 84;
constexpr int kIconSize = 48;
constexpr int kSpriteSize = 96;
// At most this many aircraft are looked at per paint; later entries in the list are not drawn.
constexpr int kMaxAircraft = 10000;
// Opaque white in ARGB; buildSprite turns every sprite pixel of exactly this value fully
// transparent.
constexpr QRgb kTransparentWhite = 0xFFFFFFFF;

QString addressText(uint32_t address)
{
    // Bit 24 set gives a '~' prefix, otherwise a space, followed by the low 24 bits as six
    // upper-case hex digits; 0xABC gives " 000ABC".
    return QString((address & 0x1000000) ? QLatin1Char('~') : QLatin1Char(' ')) +
           QStringLiteral("%1").arg(address & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QString callsignText(const MapAircraft& a)
{
    // strnlen stops at 8 characters, so a callsign with no terminator in its first eight bytes
    // still reads only eight. A positive field width pads on the left, so "AB" becomes six spaces
    // then "AB".
    const QString callsign = QString::fromLatin1(a.callsign.data(), static_cast<qsizetype>(strnlen(a.callsign.data(), 8)));
    return QStringLiteral("%1").arg(callsign, 8);
}

QString squawkText(const MapAircraft& a)
{
    // Written as four zero-padded hex digits of the stored value.
    return QStringLiteral("%1").arg(static_cast<uint32_t>(a.squawk), 4, 16, QLatin1Char('0'));
}

QImage buildSprite(int heading)
{
    QImage box(kBoxSize, kBoxSize, QImage::Format_RGB32);
    box.fill(Qt::white);
    {
        QPainter p(&box);
        // The outline of a white rectangle twice the box's size: only its first
        // row and column fall inside.
        p.setPen(Qt::black);
        // These two lines are the outline's first row and column, which the copy below drops
        // again.
        p.drawLine(0, 0, kBoxSize - 1, 0);
        p.drawLine(0, 0, 0, kBoxSize - 1);
        // Leader line, two pixels thick, from the dot towards the icon.
        p.drawLine(0, 0, 41, 41);
        p.drawLine(0, 1, 41, 42);
        p.setBrush(QColor(50, 50, 255));
        p.drawEllipse(QRect(0, 0, 11, 11));
        // The icon turned into its parallelogram, pixel for pixel.
        const IconCorners c = rotatedIconCorners(heading);
        // Maps the icon's unit square onto the parallelogram: the first column pair is the image x
        // direction scaled per icon pixel, the second the y direction, and the last pair is the
        // translation to the top-left corner.
        const QTransform turn((c.p1.x() - c.p0.x()) / double(kIconSize), (c.p1.y() - c.p0.y()) / double(kIconSize),
                              (c.p2.x() - c.p0.x()) / double(kIconSize), (c.p2.y() - c.p0.y()) / double(kIconSize),
                              c.p0.x(), c.p0.y());
        p.setTransform(turn);
        p.drawImage(0, 0, aircraftIcon());
    }
    // Copying from (1, 1) drops the first row and column, and the 83-pixel square is stretched to
    // 96 without smoothing. Unsmoothed scaling adds no blended edge pixels, so white stays exactly
    // white for the keying below.
    QImage sprite = box.copy(1, 1, kBoxSize - 1, kBoxSize - 1)
                        .scaled(kSpriteSize, kSpriteSize, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Every pure white pixel, including the icon's white aircraft shape, becomes 0, which is fully
    // transparent in premultiplied ARGB.
    for (int y = 0; y < sprite.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(sprite.scanLine(y));
        for (int x = 0; x < sprite.width(); ++x)
            if (line[x] == kTransparentWhite)
                line[x] = 0;
    }
    return sprite;
}

// Writes label lines in the text font's colours. Labels are plain text in
// one face: glyphs are looked up and placed by their advances, without the
// full text shaping (which costs several times more for 300 labels); a text
// with a character the face lacks goes through the painter's own text path.
class LabelWriter {
public:
    LabelWriter(QPainter& painter, const QFont& font)
        : painter_(painter), font_(font), metrics_(font, painter.device()), raw_(QRawFont::fromFont(font))
    {
    }

    // Top-left corner of the text's opaque cell at (x, y).
    void write(int x, int y, const QString& text)
    {
        if (text.isEmpty())
            return;
        const QList<quint32> glyphs = raw_.isValid() ? raw_.glyphIndexesForString(text) : QList<quint32>();
        // A glyph index of 0 means the face lacks a character, so the whole text takes the
        // painter's text path, with the same background cell.
        if (glyphs.isEmpty() || glyphs.contains(0u)) {
            painter_.fillRect(QRect(x, y, metrics_.horizontalAdvance(text), metrics_.height()), textBackground());
            painter_.drawText(QPoint(x, y + metrics_.ascent()), text);
            return;
        }
        const QList<QPointF> advances = raw_.advancesForGlyphIndexes(glyphs);
        QList<QPointF> positions;
        positions.reserve(glyphs.size());
        // Glyphs are laid on one baseline, each placed at the running sum of the previous
        // advances, so the final pen value is the text width.
        qreal pen = 0;
        for (const QPointF& advance : advances) {
            positions.append(QPointF(pen, 0));
            pen += advance.x();
        }
        QGlyphRun run;
        run.setRawFont(raw_);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        // The cell is filled before the glyphs are drawn, so the text sits on its opaque
        // background; its width is the pen position rounded up.
        painter_.fillRect(QRect(x, y, static_cast<int>(std::ceil(pen)), metrics_.height()), textBackground());
        painter_.drawGlyphRun(QPointF(x, y + metrics_.ascent()), run);
    }

private:
    QPainter& painter_;
    QFont font_;
    // Built for the painter's device, so height and ascent match the resolution the labels are
    // drawn at.
    QFontMetrics metrics_;
    QRawFont raw_;
};

} // namespace

IconCorners rotatedIconCorners(int a)
{
    switch (a) {
    // The eight multiples of 45 degrees come from this table; other headings are computed below.
    case 0: return {{8, 8}, {76, 8}, {8, 76}};
    case 45: return {{42, 0}, {84, 42}, {0, 42}};
    case 90: return {{76, 8}, {76, 76}, {8, 8}};
    case 135: return {{84, 42}, {42, 84}, {42, 0}};
    case 180: return {{76, 76}, {8, 76}, {76, 8}};
    case 225: return {{42, 84}, {0, 42}, {84, 42}};
    case 270: return {{8, 76}, {8, 8}, {76, 76}};
    case 315: return {{0, 42}, {42, 0}, {42, 84}};
    default: break;
    }
    // t is the heading's offset within its 90-degree band, measured so that u and v below give the
    // corners' offsets from the box centre.
    int t = 0;
    if (a <= 44)
        t = 45 - a;
    else if (a <= 134)
        t = a - 45;
    else if (a <= 224)
        t = a - 135;
    else if (a <= 314)
        t = a - 225;
    else
        t = a - 315;
    // u and v are 42 times the cosine and sine of t (degrees turned into radians). Every corner
    // computed below lies 42 pixels from the box centre (42, 42). For a heading of 30, t is 15, u
    // about 40.57 and v about 10.87, so the first corner is truncated to (31, 1).
    const double u = 42.0 * std::cos(t * 0.0174532925);
    const double v = 42.0 * std::sin(t * 0.0174532925);
    auto pt = [](double x, double y) { return QPoint(static_cast<int>(x), static_cast<int>(y)); };
    if (a <= 44)
        return {pt(42 - v, 42 - u), pt(42 + u, 42 - v), pt(42 - u, 42 + v)};
    if (a <= 134)
        return {pt(42 + v, 42 - u), pt(42 + u, 42 + v), pt(42 - u, 42 - v)};
    if (a <= 224)
        return {pt(42 + u, 42 + v), pt(42 - v, 42 + u), pt(42 + v, 42 - u)};
    if (a <= 314)
        return {pt(42 - v, 42 + u), pt(42 - u, 42 - v), pt(42 + u, 42 + v)};
    return {pt(42 - u, 42 - v), pt(42 + v, 42 - u), pt(42 - v, 42 + u)};
}

const QImage& aircraftIcon()
{
    // Built once on first use; later calls return the same image.
    static const QImage icon = [] {
        QImage image(kIconSize, kIconSize, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        // Hard edges only: the silhouette must stay pure white to be see-through.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 150, 160));
        // A grey disc one pixel down and right of the blue disc leaves a grey rim on the lower
        // right.
        p.drawEllipse(QPoint(25, 25), 21, 21);
        p.setBrush(QColor(30, 60, 210));
        p.drawEllipse(QPoint(24, 24), 20, 20);
        p.setBrush(Qt::white);
        const QPolygon plane({{24, 7},  {26, 10}, {26, 19}, {39, 27}, {39, 30}, {26, 26}, {26, 35}, {31, 39},
                              {31, 41}, {24, 39}, {17, 41}, {17, 39}, {22, 35}, {22, 26}, {9, 30},  {9, 27},
                              {22, 19}, {22, 10}});
        p.drawPolygon(plane);
        p.setPen(QColor(128, 0, 0));
        p.setBrush(Qt::NoBrush);
        // A one-pixel dark red border on the icon's outermost pixels.
        p.drawRect(0, 0, kIconSize - 1, kIconSize - 1);
        return image;
    }();
    return icon;
}

QImage aircraftSprite(int heading)
{
    // The sprite depends on the heading only; made once per heading.
    static std::unordered_map<int, QImage> made;
    // A heading already drawn returns the cached sprite without drawing it again.
    if (auto it = made.find(heading); it != made.end())
        return it->second;
    // Once more than 720 headings are cached, the whole cache is emptied before the new sprite is
    // added, which bounds its size.
    if (made.size() > 720)
        made.clear();
    return made.emplace(heading, buildSprite(heading)).first->second;
}

void DrawRotatePlaneBlue(QPainter& painter, int heading, int x, int y)
{
    painter.drawImage(x, y, aircraftSprite(heading));
}

QString rightLabelText(const MapAircraft& a)
{
    // Optional fields appear only when valid and in a fixed order; address, latitude and longitude
    // are always present, each followed by a space. Speed is shown after conversion by
    // speedKnotsToKmh.
    QString s = QStringLiteral(" - ") + addressText(a.address) + QLatin1Char(' ');
    if (a.squawkValid)
        s += squawkText(a) + QLatin1Char(' ');
    if (a.callsign[0] != '\0')
        s += callsignText(a) + QLatin1Char(' ');
    if (a.altitudeValid)
        s += QString::number(a.altitude) + QLatin1Char(' ');
    if (a.speedValid)
        s += QString::number(speedKnotsToKmh(a.speed)) + QStringLiteral("km ");
    if (a.headingValid)
        s += QString::number(a.heading) + QChar(0x00B0) + QLatin1Char(' ');
    s += QString::asprintf("lat %7.05f ", a.lat);
    s += QString::asprintf("lon %7.05f ", a.lon);
    return s;
}

QStringList stackedLabelLines(const MapAircraft& a)
{
    QStringList lines;
    // One line per field, in the same order as the right label; the first line is drawn nearest
    // the icon.
    lines << QStringLiteral("ICAO ") + addressText(a.address) + QLatin1Char(' ');
    if (a.squawkValid)
        lines << QStringLiteral("Squawk ") + squawkText(a) + QLatin1Char(' ');
    if (a.callsign[0] != '\0')
        lines << QStringLiteral("Callsign ") + callsignText(a) + QLatin1Char(' ');
    if (a.altitudeValid)
        lines << QStringLiteral("Alt %1 ").arg(a.altitude);
    if (a.speedValid)
        lines << QStringLiteral("Spd %1km ").arg(speedKnotsToKmh(a.speed));
    if (a.headingValid)
        lines << QStringLiteral("Dir %1").arg(a.heading) + QChar(0x00B0) + QLatin1Char(' ');
    lines << QString::asprintf("lat %7.05f ", a.lat);
    lines << QString::asprintf("lon %7.05f ", a.lon);
    return lines;
}

LabelPlace labelPlaceFor(int labelPosition, int y)
{
    // Near the top an above label would leave the window.
    if (labelPosition == 1)
        return y <= 160 ? LabelPlace::Below : LabelPlace::Above;
    return labelPosition == 2 ? LabelPlace::Below : LabelPlace::Right;
}

bool passesAltitudeFilter(const MapAircraft& a, int filter)
{
    // An aircraft with no known altitude passes every filter.
    if (!a.altitudeValid)
        return true;
    switch (filter) {
    // Filters 1 to 3 keep aircraft below 500, 3000 and 6000 feet, and filter 4 keeps those above
    // 300; any other filter value keeps all.
    case 1: return a.altitude < 500;
    case 2: return a.altitude < 3000;
    case 3: return a.altitude < 6000;
    case 4: return a.altitude > 300;
    default: return true;
    }
}

int paintOverlay(QPainter& painter, const MapProjection& projection, const std::vector<MapAircraft>& aircraft,
                 const MapPaintOptions& options, std::vector<QRect>* labelRects)
{
    // With no placed level nothing is drawn and the painter is left untouched.
    if (!projection.placed())
        return 0;
    // The font and pen set below are undone by the restore at the end.
    painter.save();
    const QFont font = textFont(options.textFontName, options.textFontHeight);
    painter.setFont(font);
    painter.setPen(textForeground());
    const QFontMetrics metrics(font, painter.device());
    LabelWriter labels(painter, font);
    const int windowWidth = projection.window().width(), windowHeight = projection.window().height();
    auto record = [&](const QRect& r) {
        if (labelRects)
            labelRects->push_back(r);
    };
    int drawn = 0;
    const size_t count = std::min<size_t>(aircraft.size(), kMaxAircraft);
    for (size_t k = 0; k < count; ++k) {
        const MapAircraft& a = aircraft[k];
        if (!passesAltitudeFilter(a, options.altitudeFilter) || !a.positionValid)
            continue;
        const std::optional<QPoint> at = projection.toWindow(a.lat, a.lon);
        if (!at)
            continue;
        // The dot's centre goes on the pixel of the drawn tiles that shows
        // the position; icon, line and label keep their places around it.
        const QPoint dot = dotCentreInView(at->x(), at->y());
        // x and y are the sprite's top-left corner, kDotCentre pixels up and left of the dot; all
        // later offsets count from here.
        const int x = dot.x() - kDotCentre, y = dot.y() - kDotCentre;
        const bool selected = options.selected && *options.selected == a.address;
        // The trail is drawn before the sprite, so the sprite covers the trail's end.
        if (selected)
            paintSelectedTrail(painter, projection, a);
        DrawRotatePlaneBlue(painter, a.heading, x, y);
        if (selected) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(255, 220, 60), 3));
            painter.setBrush(Qt::NoBrush);
            // Centred on the 96-pixel sprite's middle, with a radius of 46.
            painter.drawEllipse(QPoint(x + 48, y + 48), 46, 46);
            painter.restore();
        }
        LabelPlace place = labelPlaceFor(options.labelPosition, y);
        if (place == LabelPlace::Right) {
            const QString text = rightLabelText(a);
            const int width = metrics.horizontalAdvance(text);
            // The label starts 80 pixels right of the sprite's left edge. If it would pass the
            // right edge, it ends at the sprite's left edge instead. In a window 800 wide, a label
            // 200 wide at x 700 first starts at 780, then moves to 500.
            int labelX = std::max(0, x + 80);
            // Past the right edge: the other side of the icon.
            if (labelX + width > windowWidth)
                labelX = std::max(0, x - width);
            // The row is kept inside the window, even when the aircraft is near the top or bottom.
            int labelY = std::clamp(y + 50, 0, std::max(0, windowHeight - metrics.height()));
            labels.write(labelX, labelY, text);
            record(QRect(labelX, labelY, width, metrics.height()));
        } else {
            const QStringList lines = stackedLabelLines(a);
            int width = 0;
            for (const QString& line : lines)
                width = std::max(width, metrics.horizontalAdvance(line));
            // Lines are 20 pixels apart, so the block is 20 per extra line plus one line's height.
            const int height = 20 * int(lines.size() - 1) + metrics.height();
            // A stack that would leave the window at the top or bottom goes
            // to the icon's other side; one past the right edge ends at the
            // icon's right edge instead of starting at its left.
            if (place == LabelPlace::Above && y - 20 - 20 * int(lines.size() - 1) < 0)
                place = LabelPlace::Below;
            else if (place == LabelPlace::Below && y + 100 + height > windowHeight && y - 20 - height + metrics.height() >= 0)
                place = LabelPlace::Above;
            int labelX = std::max(0, x);
            if (labelX + width > windowWidth)
                labelX = std::max(0, std::min(x + 96, windowWidth) - width);
            // Above stacks start 20 pixels over the sprite's top and go upward; below stacks start
            // 100 pixels down, just past the 96-pixel sprite, and go downward.
            int lineY = place == LabelPlace::Above ? y - 20 : y + 100;
            const int stepY = place == LabelPlace::Above ? -20 : 20;
            int top = lineY, bottom = lineY + metrics.height();
            for (const QString& line : lines) {
                labels.write(labelX, lineY, line);
                top = std::min(top, lineY);
                bottom = std::max(bottom, lineY + metrics.height());
                lineY += stepY;
            }
            // The recorded rectangle spans every line written, whichever direction the stack grew.
            record(QRect(labelX, top, width, bottom - top));
        }
        ++drawn;
    }
    painter.restore();
    return drawn;
}

void paintSelectedTrail(QPainter& painter, const MapProjection& projection, const MapAircraft& a)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 220, 60), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    std::optional<QPointF> previous;
    auto toView = [&](double lat, double lon) -> std::optional<QPointF> {
        // toWindowF gives tile-frame coordinates; adding the tile origin turns them into view
        // pixels. A point the projection cannot place returns none.
        const auto f = projection.toWindowF(lat, lon);
        if (!f)
            return std::nullopt;
        return *f + QPointF(kTileOriginX, kTileOriginY);
    };
    for (const TrackPoint& t : a.trail) {
        const auto at = toView(t.lat, t.lon);
        // A point that starts a new segment, or one following a point that could not be placed, is
        // not joined to the previous point, which leaves a gap.
        if (at && previous && !t.newSegment)
            painter.drawLine(*previous, *at);
        previous = at;
    }
    // The last trail point is joined to the aircraft's current position unless that last point
    // starts a new segment.
    if (previous && !a.trail.empty() && !a.trail.back().newSegment)
        if (const auto now = toView(a.lat, a.lon))
            painter.drawLine(*previous, *now);
    painter.restore();
}
