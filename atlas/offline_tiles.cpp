/*
 * Draws 256-pixel Web Mercator map tiles without a network, from country outlines embedded as
 * TopoJSON and from the shared basemap Data. The constructor decodes the country rings into
 * unit-square paths, copying parts that cross the 180th meridian to the other edge. labels() lays
 * out every label of a zoom over the whole world at once, most important first, and caches the
 * result per zoom and label-layer choice under a mutex. renderTile paints in a fixed order (sea,
 * land, lakes and rivers, coasts and borders, graticule, runways, airport symbols, labels) and
 * draws the cached labels that touch its tile, so labels crossing tile edges match on both sides.
 */
#include "atlas/offline_tiles.h"
#include "atlas/basemap_data.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <QHash>

#include <cmath>
#include <tuple>
#include <unordered_map>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxLat = 85.05112877980659;

// Quantised TopoJSON arcs decoded to longitude and latitude.
QVector<QVector<QPointF>> decodeArcs(const QJsonObject& topo)
{
    // Without a transform the scale defaults to 1 and the translation to 0, so the arcs are used
    // as they stand.
    const QJsonObject transform = topo.value(QStringLiteral("transform")).toObject();
    const QJsonArray scale = transform.value(QStringLiteral("scale")).toArray();
    const QJsonArray translate = transform.value(QStringLiteral("translate")).toArray();
    const double sx = scale.at(0).toDouble(1), sy = scale.at(1).toDouble(1);
    const double tx = translate.at(0).toDouble(), ty = translate.at(1).toDouble();
    const QJsonArray arcs = topo.value(QStringLiteral("arcs")).toArray();
    QVector<QVector<QPointF>> out;
    out.reserve(arcs.size());
    for (const QJsonValue& arcValue : arcs) {
        QVector<QPointF> points;
        // Positions restart at zero for each arc, because each arc is encoded separately.
        double x = 0, y = 0;
        for (const QJsonValue& p : arcValue.toArray()) {
            const QJsonArray pair = p.toArray();
            // Quantised arcs hold deltas: [[10,20],[1,-2]] gives (10,20) then (11,18) before scale
            // and translation.
            x += pair.at(0).toDouble();
            y += pair.at(1).toDouble();
            points.append(QPointF(x * sx + tx, y * sy + ty));
        }
        out.append(points);
    }
    return out;
}

// Longitude and latitude to the unit square via the mercatorX and mercatorY functions.
QPointF toUnit(const QPointF& lonLat)
{
    return QPointF(mercatorX(lonLat.x()), mercatorY(lonLat.y()));
}

// One ring from its arc indices (a negative index ~i is arc i reversed).
QVector<QPointF> ring(const QJsonArray& indices, const QVector<QVector<QPointF>>& arcs)
{
    QVector<QPointF> points;
    for (const QJsonValue& v : indices) {
        const int i = v.toInt();
        const bool reversed = i < 0;
        const int index = reversed ? ~i : i;
        // An index naming no arc is skipped, so a bad ring loses a piece instead of failing the
        // load.
        if (index < 0 || index >= arcs.size())
            continue;
        // A copy, so reversing it leaves the shared arc intact for the other rings that use it.
        QVector<QPointF> arc = arcs[index];
        if (reversed)
            std::reverse(arc.begin(), arc.end());
        // Consecutive arcs share their joining point.
        for (int k = points.isEmpty() ? 0 : 1; k < arc.size(); ++k) {
            QPointF q = toUnit(arc[k]);
            // A ring across the 180th meridian (Russia's Chukotka, Fiji) goes on
            // beyond the edge instead of jumping back over the whole world.
            if (!points.isEmpty()) {
                // From x 0.999 a next point at 0.001 is 0.998 behind, so it becomes 1.001; rings
                // may thus reach past 1 or below 0, which the constructor later repeats on the
                // other side.
                while (q.x() - points.back().x() > 0.5)
                    q.rx() -= 1.0;
                while (points.back().x() - q.x() > 0.5)
                    q.rx() += 1.0;
            }
            points.append(q);
        }
    }
    return points;
}

// Shoelace area over each edge from the previous point j to point i; the absolute value makes ring
// orientation irrelevant.
double ringArea(const QVector<QPointF>& p)
{
    double a = 0;
    for (int i = 0, j = int(p.size()) - 1; i < p.size(); j = i++)
        a += (p[j].x() + p[i].x()) * (p[j].y() - p[i].y());
    return std::fabs(a) / 2;
}

// Graticule spacing in degrees for a zoom: lines about 1 to 2 tiles apart.
double graticuleStep(int zoom)
{
    // At zoom 0 a tile spans 360 degrees and 30 is the first step within 540; at zoom 5 the limit
    // is 16.875, giving 10; at zoom 12 it is about 0.13, giving 0.1.
    static const double steps[] = {30, 20, 10, 5, 2, 1, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01};
    const double tileDegrees = 360.0 / std::ldexp(1.0, zoom);
    for (double s : steps)
        if (s <= tileDegrees * 1.5)
            return s;
    // From zoom 16 on even 0.01 is wider than one and a half tiles, so it is used anyway.
    return 0.01;
}

QString degreeText(double value, bool latitude)
{
    const QChar hemisphere = latitude ? (value < 0 ? u'S' : u'N') : (value < 0 ? u'W' : u'E');
    double a = std::fabs(value);
    // Decimals only as many as the value needs: 10 gives "10", 2.5 gives "2.5", 0.25 gives "0.25".
    QString number = QString::number(a, 'f', a == std::floor(a) ? 0 : (a * 10 == std::floor(a * 10) ? 1 : 2));
    // Zero has no hemisphere letter.
    if (value == 0)
        return QStringLiteral("0°");
    return number + QStringLiteral("°") + hemisphere;
}
} // namespace

// kSea is also the fill of lakes, so inland water matches the sea.
const QColor OfflineTileRenderer::kSea(170, 211, 223);
const QColor OfflineTileRenderer::kLand(242, 239, 233);
const QColor OfflineTileRenderer::kBorder(150, 120, 150);
const QColor OfflineTileRenderer::kGraticule(110, 130, 160);
const QColor OfflineTileRenderer::kRiver(90, 150, 205);
const QColor OfflineTileRenderer::kRunway(70, 70, 82);
const QColor OfflineTileRenderer::kAirport(25, 60, 150);
const QColor OfflineTileRenderer::kTownText(35, 35, 35);

double mercatorX(double lon)
{
    // -180 maps to 0 and 180 to 1.
    return (lon + 180.0) / 360.0;
}

double mercatorY(double lat)
{
    // The clamp keeps y inside the square: the equator gives 0.5 and kMaxLat gives about 0, the
    // top edge.
    lat = std::clamp(lat, -kMaxLat, kMaxLat);
    const double phi = lat * kPi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0;
}

// data_ points at the process-wide built-in Data; if the embedded country file cannot be opened,
// countries_ stays empty and undetailed zooms show only sea.
OfflineTileRenderer::OfflineTileRenderer() : data_(&basemap::Data::builtIn())
{
    // Registers the embedded resource so the ":/naturalearth" path resolves.
    Q_INIT_RESOURCE(naturalearth);
    QFile file(QStringLiteral(":/naturalearth/countries-50m.json"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject topo = QJsonDocument::fromJson(file.readAll()).object();
    const QVector<QVector<QPointF>> arcs = decodeArcs(topo);
    const QJsonArray geometries = topo.value(QStringLiteral("objects"))
                                      .toObject()
                                      .value(QStringLiteral("countries"))
                                      .toObject()
                                      .value(QStringLiteral("geometries"))
                                      .toArray();
    for (const QJsonValue& gv : geometries) {
        const QJsonObject g = gv.toObject();
        const QString type = g.value(QStringLiteral("type")).toString();
        QJsonArray polygons;
        // A single Polygon is wrapped in a list, so both types are walked as a list of polygons,
        // each a list of rings.
        if (type == QLatin1String("Polygon"))
            polygons.append(g.value(QStringLiteral("arcs")));
        else if (type == QLatin1String("MultiPolygon"))
            polygons = g.value(QStringLiteral("arcs")).toArray();
        else
            continue;
        Country c;
        c.name = g.value(QStringLiteral("properties")).toObject().value(QStringLiteral("name")).toString();
        // Odd-even filling lets inner rings cut holes, such as lakes or enclaves.
        c.path.setFillRule(Qt::OddEvenFill);
        double largest = -1;
        for (const QJsonValue& pv : polygons) {
            const QJsonArray rings = pv.toArray();
            for (int r = 0; r < rings.size(); ++r) {
                const QVector<QPointF> points = ring(rings[r].toArray(), arcs);
                // Fewer than three points enclose nothing, which can happen when arc indices were
                // skipped.
                if (points.size() < 3)
                    continue;
                c.path.addPolygon(QPolygonF(points));
                c.path.closeSubpath();
                const double area = ringArea(points);
                // Only outer rings (the first of each polygon) compete, and the largest sets where
                // the name goes and how wide it may be.
                if (r == 0 && area > largest) {
                    largest = area;
                    QRectF b = QPolygonF(points).boundingRect();
                    // A largest ring moved past the right edge by the meridian fix is shifted back
                    // so its label falls inside the world.
                    if (b.center().x() > 1.0)
                        b.translate(-1.0, 0);
                    c.labelAt = b.center();
                    c.labelWidth = b.width();
                }
            }
        }
        if (c.path.isEmpty())
            continue;
        // What lies beyond an edge of the world is drawn again on the other side.
        const QPainterPath once = c.path;
        const QRectF whole = once.boundingRect();
        // Copies at one world width left or right, so tiles at either edge of the map see the
        // parts that crossed it.
        if (whole.right() > 1.0)
            c.path.addPath(once.translated(-1.0, 0));
        if (whole.left() < 0.0)
            c.path.addPath(once.translated(1.0, 0));
        // Measured after the copies, so the tile test in renderTile also catches the wrapped
        // parts.
        c.bounds = c.path.boundingRect();
        countries_.append(c);
    }
}


namespace {

using basemap::AirportKind;

// Whether a feature's bounds meet an area; unlike QRectF::intersects, a
// line along a parallel or a meridian (bounds of no height or width) counts.
bool meets(const QRectF& b, const QRectF& area)
{
    return b.left() <= area.right() && b.right() >= area.left() && b.top() <= area.bottom() &&
           b.bottom() >= area.top();
}

// From this zoom on, land and coasts come from the 1:10m data.
constexpr int kDetailZoom = 7;
// From this zoom on, rivers and lakes come from the high-resolution data.
constexpr int kFineWaterZoom = 9;
// From this zoom runways are drawn to scale, airports with runways lose their symbol, and labels
// keep clear of the runway ends.
constexpr int kRunwayZoom = 11;
// From this zoom each runway end carries its designator.
constexpr int kRunwayDesignatorZoom = 13;

// The smallest town named at each zoom, as a printed map of that scale would.
quint32 smallestTown(int zoom)
{
    // Zoom 0 names only towns of ten million; zoom 11 names towns of 3000; from zoom 12 on every
    // place qualifies.
    static const quint32 population[] = {10000000, 8000000, 5000000, 3000000, 2000000, 1000000, 300000,
                                         100000,   50000,   20000,   8000,    3000};
    return zoom < int(std::size(population)) ? population[zoom] : 0;
}

// The first zoom at which an airport kind shows its symbol, its code and its name.
struct AirportZooms {
    int symbol, code, name;
};

AirportZooms airportZooms(AirportKind kind)
{
    switch (kind) {
    case AirportKind::Large: return {7, 7, 9};
    case AirportKind::Medium: return {8, 8, 10};
    case AirportKind::Small: return {10, 10, 12};
    case AirportKind::SeaplaneBase: return {10, 11, 12};
    case AirportKind::Heliport: return {11, 12, 13};
    }
    // An unlisted kind would appear only at zoom 20.
    return {20, 20, 20};
}

// Which label wins where two would overlap: bigger first.
double airportWeight(AirportKind kind)
{
    switch (kind) {
    // Towns weigh their population and capitals three times theirs, so a capital of 200000
    // (600000) comes before a large airport (400000).
    case AirportKind::Large: return 4e5;
    case AirportKind::Medium: return 6e4;
    case AirportKind::Small: return 8e3;
    case AirportKind::SeaplaneBase: return 3e3;
    case AirportKind::Heliport: return 2e3;
    }
    return 0;
}

double symbolRadius(AirportKind kind)
{
    // Pixel radius of the ring in drawAirportSymbol; labels() adds 3 for the ticks.
    return kind == AirportKind::Large ? 6 : (kind == AirportKind::Medium ? 5 : 4);
}

QFont labelFont(int pixels, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Pixel sizes keep labels the same on every tile regardless of screen resolution.
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The town fonts by population, largest first.
int townFontIndex(quint32 population)
{
    return population >= 1000000 ? 0 : (population >= 100000 ? 1 : (population >= 20000 ? 2 : 3));
}

struct Fonts {
    // country[0] below zoom 4 and country[1] from then on; the town fonts are indexed by
    // townFontIndex, the bold set for capitals.
    QFont country[2], town[4], townBold[4], code, name;
    Fonts()
        : country{labelFont(10, true), labelFont(12, true)},
          town{labelFont(13, true), labelFont(12, false), labelFont(11, false), labelFont(10, false)},
          townBold{labelFont(13, true), labelFont(12, true), labelFont(11, true), labelFont(10, true)},
          code(labelFont(11, true)), name(labelFont(10, false))
    {
    }
};

double townDotRadius(quint32 population)
{
    return population >= 1000000 ? 4 : (population >= 100000 ? 3 : 2);
}

// Placed boxes in a hash of 64-pixel cells, for the overlap test.
class Occupancy {
public:
    // True when no stored box in any cell that `box` touches intersects it; a box stored in
    // several cells may be compared more than once, which does not change the answer.
    bool free(const QRectF& box) const
    {
        bool clear = true;
        forCells(box, [&](quint64 key) {
            const auto it = cells_.find(key);
            if (it == cells_.end())
                return;
            for (const QRectF& other : it->second)
                if (other.intersects(box))
                    clear = false;
        });
        return clear;
    }
    void take(const QRectF& box)
    {
        // The box is stored in every cell it touches, so free() finds it from any of them.
        forCells(box, [&](quint64 key) { cells_[key].push_back(box); });
    }

private:
    template <class F>
    static void forCells(const QRectF& b, F f)
    {
        // Floor keeps boxes left of or above the origin in their own negative cells instead of
        // sharing cell 0.
        const auto cell = [](double v) { return qint64(std::floor(v / 64.0)); };
        for (qint64 y = cell(b.top()); y <= cell(b.bottom()); ++y)
            for (qint64 x = cell(b.left()); x <= cell(b.right()); ++x)
                f((quint64(quint32(x)) << 32) | quint32(y));
    }
    std::unordered_map<quint64, std::vector<QRectF>> cells_;
};

// A text drawn with a light halo, so it reads over land, water and lines alike.
void haloText(QPainter& p, const QPointF& baseline, const QFont& font, const QString& text, const QColor& colour)
{
    QPainterPath path;
    path.addText(baseline, font, text);
    // The white outline is stroked first and the fill painted over it, so the halo never covers
    // the letters.
    p.strokePath(path, QPen(QColor(255, 255, 255, 215), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, colour);
}

void drawAirportSymbol(QPainter& p, const QPointF& c, AirportKind kind)
{
    const double r = symbolRadius(kind);
    p.setBrush(Qt::white);
    // The outline pen and white fill every kind shares; a seaplane base swaps to a lighter blue
    // pen.
    p.setPen(QPen(OfflineTileRenderer::kAirport, kind == AirportKind::Large ? 2.2 : 1.6));
    if (kind == AirportKind::SeaplaneBase)
        p.setPen(QPen(QColor(40, 110, 190), 1.6));
    p.drawEllipse(c, r, r);
    switch (kind) {
    case AirportKind::Large:
    case AirportKind::Medium:
        // The chart symbol of an aerodrome with hard runways: a ring with four ticks.
        for (int i = 0; i < 4; ++i) {
            // Ticks at 45, 135, 225 and 315 degrees, each running 3 pixels outward from the ring.
            const double a = i * kPi / 2 + kPi / 4;
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r, c + QPointF(std::cos(a), std::sin(a)) * (r + 3));
        }
        p.setBrush(OfflineTileRenderer::kAirport);
        // A filled centre dot at a third of the ring's radius.
        p.drawEllipse(c, r * 0.35, r * 0.35);
        break;
    case AirportKind::Heliport: {
        QFont f = labelFont(8, true);
        p.setFont(f);
        p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QStringLiteral("H"));
        break;
    }
    case AirportKind::SeaplaneBase: {
        QPainterPath wave;
        wave.moveTo(c.x() - r * 0.7, c.y());
        wave.cubicTo(c.x() - r * 0.3, c.y() - 2, c.x(), c.y() + 2, c.x() + r * 0.7, c.y() - 1);
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
        break;
    }
    case AirportKind::Small:
        break;
    }
}

} // namespace

// Comma-separated and case-insensitive: "Places, water" gives Places and Water. An empty list and
// "none" both give 0 without an error, while an unknown name, or an empty item in a non-empty
// list, also returns 0 and sets the error text, so callers tell them apart by the error.
unsigned parseOfflineLayers(const QString& list, QString* error)
{
    unsigned layers = 0;
    for (const QString& raw : list.split(QLatin1Char(','))) {
        const QString name = raw.trimmed().toLower();
        if (name == QLatin1String("places"))
            layers |= OfflineLayer::Places;
        else if (name == QLatin1String("airports"))
            layers |= OfflineLayer::Airports;
        else if (name == QLatin1String("runways"))
            layers |= OfflineLayer::Runways;
        else if (name == QLatin1String("water"))
            layers |= OfflineLayer::Water;
        else if (name == QLatin1String("all"))
            layers |= OfflineLayer::All;
        else if (name == QLatin1String("none") || (name.isEmpty() && list.trimmed().isEmpty()))
            continue;
        else {
            if (error)
                *error = QStringLiteral("unknown layer '%1' (choose from places, airports, runways, water, all, none)")
                             .arg(raw.trimmed());
            return 0;
        }
    }
    return layers;
}

QString offlineMapAttribution()
{
    // Read once per process; empty when the resource cannot be opened.
    static const QString text = [] {
        Q_INIT_RESOURCE(basemap);
        QFile f(QStringLiteral(":/basemap/ATTRIBUTION.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }();
    return text;
}

QStringList OfflineTileRenderer::dataErrors() const
{
    return data_->errors;
}

// The labels of every tile at one zoom, laid out once over the whole world in world pixels and
// then cached, so neighbouring tiles place each name identically.
const std::vector<OfflineTileRenderer::PlacedLabel>& OfflineTileRenderer::labels(int zoom, unsigned layers) const
{
    static const std::vector<PlacedLabel> none;
    // Outside zooms 0 to 20 the result is an empty list shared by all callers.
    if (zoom < 0 || zoom > 20)
        return none;
    // Only the place and airport layers change which labels exist, so the cache slot depends on
    // the zoom and those two bits alone.
    const unsigned which = layers & (OfflineLayer::Places | OfflineLayer::Airports);
    // The lock is held through the whole layout, so concurrent callers for the same slot wait and
    // it is filled once.
    std::lock_guard<std::mutex> lock(labelsLock_);
    std::unique_ptr<std::vector<PlacedLabel>>& slot = labels_[size_t(zoom * 4 + int(which))];
    if (slot)
        return *slot;

    // Every candidate of the zoom, most important first; each takes the first
    // of its places (text right, then left of the point) that is still free.
    struct Candidate {
        double weight;
        PlacedLabel::Kind kind;
        int index;
    };
    std::vector<Candidate> candidates;
    // The world's width in pixels at this zoom: 256 at zoom 0, 2048 at zoom 3.
    const double scale = 256.0 * std::ldexp(1.0, zoom);
    const Fonts fonts;
    const QFontMetricsF countryMetrics(fonts.country[zoom < 4 ? 0 : 1]);
    for (int i = 0; i < countries_.size(); ++i) {
        const Country& c = countries_[i];
        // A country is named only where its largest ring is 1.2 times as wide as the text: 0.05 of
        // the world at zoom 2 is 51 pixels, enough for a 40-pixel name (48 needed).
        if (!c.name.isEmpty() && c.labelWidth * scale >= countryMetrics.horizontalAdvance(c.name) * 1.2)
            candidates.push_back({1e12 + c.labelWidth, PlacedLabel::Country, i});
    }
    if (which & OfflineLayer::Places) {
        const quint32 smallest = smallestTown(zoom);
        for (size_t i = 0; i < data_->places.size(); ++i) {
            const basemap::Place& pl = data_->places[i];
            const bool capital = pl.flags & basemap::Place::kCapital;
            // Capitals come before towns of their size; the smallest (Monaco,
            // Douglas) only once there is room for towns of some thousands.
            if (pl.population >= smallest || (capital && zoom >= 4 && pl.population >= 200000) ||
                (capital && zoom >= 7))
                candidates.push_back({double(pl.population) * (capital ? 3 : 1), PlacedLabel::Place, int(i)});
        }
    }
    if (which & OfflineLayer::Airports) {
        for (size_t i = 0; i < data_->airports.size(); ++i) {
            // Each symbol takes its room too, with or without its code.
            if (zoom >= airportZooms(data_->airports[i].kind).symbol)
                candidates.push_back({airportWeight(data_->airports[i].kind), PlacedLabel::Airport, int(i)});
        }
    }
    // A stable sort keeps equal weights in data order, so the layout is the same on every run.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });

    auto placed = std::make_unique<std::vector<PlacedLabel>>();
    Occupancy taken;
    // Metrics are cached per font object; the fonts above live through the whole loop, so their
    // addresses stay valid as keys.
    QHash<const QFont*, QFontMetricsF*> metricsOf;
    std::vector<std::unique_ptr<QFontMetricsF>> keep;
    auto metrics = [&](const QFont& f) -> const QFontMetricsF& {
        QFontMetricsF*& m = metricsOf[&f];
        if (!m) {
            keep.push_back(std::make_unique<QFontMetricsF>(f));
            m = keep.back().get();
        }
        return *m;
    };
    for (const Candidate& c : candidates) {
        PlacedLabel label{c.kind, c.index, {}, {}, {}, {}, {}};
        double gap = 0;          // from the point to the text
        double width = 0, height = 0;
        QRectF mark;             // the dot or symbol around the point
        // Countries try only one spot, centred on their label point, and are dropped if it is
        // taken.
        if (c.kind == PlacedLabel::Country) {
            const Country& k = countries_[c.index];
            const QFontMetricsF& m = metrics(fonts.country[zoom < 4 ? 0 : 1]);
            label.anchor = k.labelAt * scale;
            label.text = k.name;
            width = m.horizontalAdvance(k.name);
            label.box = QRectF(label.anchor.x() - width / 2, label.anchor.y() - m.height() / 2, width, m.height());
            label.textBox = label.box;
            if (!taken.free(label.box))
                continue;
            taken.take(label.box);
            placed->push_back(label);
            continue;
        }
        if (c.kind == PlacedLabel::Place) {
            const basemap::Place& pl = data_->places[size_t(c.index)];
            const int f = townFontIndex(pl.population);
            const QFontMetricsF& m = metrics((pl.flags & basemap::Place::kCapital) ? fonts.townBold[f] : fonts.town[f]);
            label.anchor = pl.at * scale;
            label.text = pl.name;
            const double r = townDotRadius(pl.population);
            // The dot's box plus one pixel, so other labels keep a little space from it.
            mark = QRectF(label.anchor.x() - r - 1, label.anchor.y() - r - 1, 2 * r + 2, 2 * r + 2);
            gap = r + 3;
            width = m.horizontalAdvance(pl.name);
            height = m.height();
        } else {
            const basemap::Airport& a = data_->airports[size_t(c.index)];
            label.anchor = a.at * scale;
            // Made-up identifiers ("DE-0063") of fields without an ICAO code only close in.
            const int codeZoom = a.icao.contains(QLatin1Char('-')) ? std::max(12, airportZooms(a.kind).code)
                                                                   : airportZooms(a.kind).code;
            if (zoom >= codeZoom)
                label.text = a.icao.isEmpty() ? a.iata : a.icao;
            // The name and elevation line appears only beneath a code.
            if (zoom >= airportZooms(a.kind).name && !a.name.isEmpty() && !label.text.isEmpty())
                label.second = a.name + QStringLiteral(" %1 ft").arg(a.elevationFt); // elevation, as charts give it
            const double r = symbolRadius(a.kind) + 3;
            // Beside the runways once they are drawn to scale.
            const double reach = zoom >= kRunwayZoom ? a.runwayReach * scale : 0.0;
            mark = QRectF(label.anchor.x() - r, label.anchor.y() - r, 2 * r, 2 * r);
            // Text starts 2 pixels past whichever reaches farther, the symbol or the runways.
            gap = std::max(r, reach) + 2;
            // With no text, width and height stay 0 and only the mark is tested.
            width = label.text.isEmpty() ? 0.0 : metrics(fonts.code).horizontalAdvance(label.text);
            height = label.text.isEmpty() ? 0.0 : metrics(fonts.code).height();
            if (!label.second.isEmpty()) {
                width = std::max(width, metrics(fonts.name).horizontalAdvance(label.second));
                height += metrics(fonts.name).height();
            }
        }
        // Right of the point, as printed maps prefer, else left, above or below.
        const QPointF at = label.anchor;
        // How far above or below the point the text sits in the third and fourth positions.
        const double aside = std::max(gap, mark.height() / 2);
        const QRectF sides[] = {
            {at.x() + gap, at.y() - height / 2, width, height},
            {at.x() - gap - width, at.y() - height / 2, width, height},
            {at.x() - width / 2, at.y() - aside - height, width, height},
            {at.x() - width / 2, at.y() + aside, width, height},
        };
        for (const QRectF& text : sides) {
            // A label takes the room of its text and its mark together.
            const QRectF box = label.text.isEmpty() ? mark : text.united(mark);
            if (taken.free(box)) {
                label.box = box;
                label.textBox = text;
                taken.take(box);
                placed->push_back(label);
                break;
            }
            // A label without text has one box, the mark, so one try is enough.
            if (label.text.isEmpty())
                break;
        }
        // An airfield whose code finds no room may still show its symbol.
        if (c.kind == PlacedLabel::Airport && !label.text.isEmpty() && label.box.isNull() && taken.free(mark)) {
            label.text.clear();
            label.second.clear();
            label.box = mark;
            taken.take(mark);
            placed->push_back(label);
        }
    }
    // The slot is filled once and later calls return it unchanged.
    slot = std::move(placed);
    return *slot;
}

QImage OfflineTileRenderer::renderTile(int zoom, int column, int row) const
{
    return renderTile(zoom, column, row, OfflineLayer::All);
}

QImage OfflineTileRenderer::renderTile(int zoom, int column, int row, unsigned layers) const
{
    // Everything not drawn as land stays sea.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(kSea);
    const double scale = 256.0 * std::ldexp(1.0, zoom);
    // The tile's square in unit coordinates: zoom 1, column 1, row 0 covers x 0.5 to 1 and y 0 to
    // 0.5.
    const QRectF tileUnit(column * 256.0 / scale, row * 256.0 / scale, 256.0 / scale, 256.0 / scale);
    // A margin so that lines and names crossing the tile edge are drawn in both tiles alike.
    const QRectF reach = tileUnit.adjusted(-200 / scale, -40 / scale, 200 / scale, 40 / scale);
    // Lines and areas need only a few pixels: what lies farther out is not seen.
    const QRectF near = tileUnit.adjusted(-8 / scale, -8 / scale, 8 / scale, 8 / scale);
    const double originX = column * 256.0, originY = row * 256.0;
    // Unit coordinates to this tile's pixels, the same mapping as toTile and toPixel.
    auto toPixels = [&](const QPolygonF& unit) {
        QPolygonF out(unit.size());
        for (qsizetype i = 0; i < unit.size(); ++i)
            out[i] = QPointF(unit[i].x() * scale - originX, unit[i].y() * scale - originY);
        return out;
    };
    auto toPixel = [&](const QPointF& unit) { return QPointF(unit.x() * scale - originX, unit.y() * scale - originY); };

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Applied to a point, the scale comes first and then the shift, giving unit × scale − tile
    // origin.
    QTransform toTile;
    toTile.translate(-column * 256.0, -row * 256.0);
    toTile.scale(scale, scale);

    // The detailed land is used only when both land and coast loaded, otherwise the country
    // outlines serve at every zoom.
    const bool detailed = zoom >= kDetailZoom && !data_->land.empty() && !data_->coast.empty();
    const double borderWidth = zoom < 5 ? 0.6 : (zoom < 9 ? 1.0 : 1.5);
    if (!detailed) {
        for (const Country& c : countries_) {
            // The wider margin, since country outlines are stroked and a border just outside may
            // still show.
            if (!c.bounds.intersects(reach))
                continue;
            const QPainterPath path = toTile.map(c.path);
            p.fillPath(path, kLand);
            p.strokePath(path, QPen(kBorder, borderWidth));
        }
    } else {
        // Land cut into cells by the converter: one path, so the cells' shared edges leave no seam.
        QPainterPath land;
        land.setFillRule(Qt::OddEvenFill);
        // Grid cells span a zoom-6 tile, far more than a close tile, so each hit is checked
        // against its own bounds.
        for (int i : data_->landIndex.query(near)) {
            const basemap::Polygon& piece = data_->land[size_t(i)];
            if (!meets(piece.bounds, near))
                continue;
            for (const QPolygonF& ring : piece.rings)
                land.addPolygon(toPixels(ring));
        }
        // No outline here: coasts and borders come later as lines.
        p.fillPath(land, kLand);
    }

    if (layers & OfflineLayer::Water) {
        const bool fine = zoom >= kFineWaterZoom;
        const std::vector<basemap::Polygon>& lakes = fine ? data_->lakesFine : data_->lakesCoarse;
        const basemap::GridIndex& lakeIndex = fine ? data_->lakesFineIndex : data_->lakesCoarseIndex;
        // A lake is drawn once it is a few pixels across.
        const double smallest = 4.0 / scale;
        QPainterPath water;
        for (int i : lakeIndex.query(near)) {
            const basemap::Polygon& lake = lakes[size_t(i)];
            if (!meets(lake.bounds, near) || std::max(lake.bounds.width(), lake.bounds.height()) < smallest)
                continue;
            for (const QPolygonF& ring : lake.rings)
                water.addPolygon(toPixels(ring));
        }
        p.fillPath(water, kSea);
        p.strokePath(water, QPen(kRiver, 0.6));

        const std::vector<basemap::Line>& rivers = fine ? data_->riversFine : data_->riversCoarse;
        const basemap::GridIndex& riverIndex = fine ? data_->riversFineIndex : data_->riversCoarseIndex;
        // Major rivers from zoom 4, the next ranks as the scale grows.
        const int maxRank = zoom < 4 ? 0 : (zoom < 6 ? 1 : (zoom < 8 ? 2 : 3));
        for (int i : riverIndex.query(near)) {
            const basemap::Line& river = rivers[size_t(i)];
            if (river.rank > maxRank || !meets(river.bounds, near))
                continue;
            // Lines thicken as the zoom grows, and rank-1 rivers are 30% wider again.
            const double width = (zoom < 8 ? 1.0 : (zoom < 11 ? 1.6 : 2.4)) * (river.rank == 1 ? 1.3 : 1.0);
            p.setPen(QPen(kRiver, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(toPixels(river.points));
        }
    }

    // Drawn after the water, so lakes never paint over the coastline.
    if (detailed) {
        const QPen coastPen(kBorder, zoom < 9 ? 0.9 : 1.2);
        const QPen borderPen(kBorder, borderWidth + 0.4, Qt::DashLine);
        for (int i : data_->coastIndex.query(near)) {
            const basemap::Line& line = data_->coast[size_t(i)];
            if (!meets(line.bounds, near))
                continue;
            // Rank-2 lines are drawn as dashed borders, the rest as coast.
            p.setPen(line.rank == 2 ? borderPen : coastPen);
            p.drawPolyline(toPixels(line.points));
        }
    }

    // Graticule with its degree values at every tile, so any part of the map can be read.
    const double step = graticuleStep(zoom);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    p.setFont(small);
    const QPen gridPen(kGraticule, 1, Qt::DashLine);
    const double westLon = tileUnit.left() * 360.0 - 180.0;
    const double eastLon = tileUnit.right() * 360.0 - 180.0;
    // The inverse of mercatorY: y 0.5 gives 0 degrees.
    auto latOf = [](double y) { return std::atan(std::sinh(kPi * (1 - 2 * y))) * 180.0 / kPi; };
    const double northLat = latOf(tileUnit.top()), southLat = latOf(tileUnit.bottom());
    // The small epsilon keeps a line lying on the west edge from being lost to rounding; a line on
    // the east edge is left to the neighbouring tile.
    for (double lon = std::ceil(westLon / step - 1e-9) * step; lon < eastLon; lon += step) {
        const double x = mercatorX(lon) * scale - column * 256.0;
        p.setPen(gridPen);
        p.drawLine(QPointF(x, 0), QPointF(x, 256));
        p.setPen(kGraticule.darker(150));
        // The value is rounded to the step so adding steps in floating point never prints 9.99999
        // for 10.
        p.drawText(QPointF(x + 3, 12), degreeText(std::round(lon / step) * step, false));
    }
    // From the south edge upward, with the same edge rules as the meridians.
    for (double lat = std::ceil(southLat / step - 1e-9) * step; lat < northLat; lat += step) {
        const double y = mercatorY(lat) * scale - row * 256.0;
        p.setPen(gridPen);
        p.drawLine(QPointF(0, y), QPointF(256, y));
        p.setPen(kGraticule.darker(150));
        p.drawText(QPointF(3, y - 3), degreeText(std::round(lat / step) * step, true));
    }

    // Runways to scale, their ends exactly at the thresholds.
    const bool runways = (layers & OfflineLayer::Runways) && zoom >= kRunwayZoom;
    if (runways) {
        // Metres spanned by one unit at the tile's centre latitude: the equator's length times the
        // cosine.
        const double metresPerUnit = 40075016.686 * std::cos(latOf(tileUnit.center().y()) * kPi / 180.0);
        for (int i : data_->runwayIndex.query(near)) {
            const basemap::Runway& w = data_->runways[size_t(i)];
            if (!meets(QRectF(w.a, w.b).normalized(), near))
                continue;
            // Feet to metres to unit to pixels: 150 ft at the equator at zoom 14 is about 4.8
            // pixels; never thinner than 2 pixels, or 3 from zoom 12.
            const double width = std::max(zoom >= 12 ? 3.0 : 2.0, w.widthFt * 0.3048 / metresPerUnit * scale);
            QColor colour = kRunway;
            Qt::PenStyle style = Qt::SolidLine;
            if (w.surface == basemap::Surface::Unpaved)
                colour = QColor(115, 150, 85);
            else if (w.surface == basemap::Surface::Water) {
                colour = kRiver.darker(130);
                style = Qt::DashLine;
            }
            // A flat cap ends the line exactly at each threshold instead of past it.
            p.setPen(QPen(colour, width, style, Qt::FlatCap));
            p.drawLine(toPixel(w.a), toPixel(w.b));
        }
        // Close in, each threshold's designator just beyond it, as on an aerodrome chart.
        if (zoom >= kRunwayDesignatorZoom) {
            const QFont font = labelFont(10, true);
            const QFontMetricsF m(font);
            // The wider margin, because a designator beyond a runway's end may reach into this
            // tile from a runway outside it.
            for (int i : data_->runwayIndex.query(reach)) {
                const basemap::Runway& w = data_->runways[size_t(i)];
                const QPointF a = toPixel(w.a), b = toPixel(w.b);
                const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
                // Runways shorter than 40 pixels get no designators.
                if (length < 40)
                    continue;
                const QPointF along = (b - a) / length;
                for (const auto& [end, ident, outwards] :
                     {std::tuple{a, w.identA, -along}, std::tuple{b, w.identB, along}}) {
                    if (ident.isEmpty())
                        continue;
                    // Centred beyond the end along the runway, 4 pixels plus half the text width
                    // plus 2 out from the threshold; the first end's text goes the opposite way
                    // from the second's.
                    const QPointF centre = end + outwards * (4 + m.horizontalAdvance(ident) / 2 + 2);
                    haloText(p, QPointF(centre.x() - m.horizontalAdvance(ident) / 2, centre.y() + m.ascent() / 2 - 1),
                             font, ident, kRunway);
                }
            }
        }
    }

    // The world-wide layout of this zoom; each tile draws only what reaches it.
    const std::vector<PlacedLabel>& placed = labels(zoom, layers);
    const QRectF tilePixels(originX, originY, 256, 256);
    // 12 pixels of margin covers the largest symbol with its ticks (radius 6 plus 3), so symbols
    // cut by the tile edge are drawn on both tiles.
    const QRectF symbolReach = tilePixels.adjusted(-12, -12, 12, 12);

    // Airport symbols, where no runways drawn to scale stand for them: the
    // large and medium ones always, the others where they found room.
    if (layers & OfflineLayer::Airports) {
        auto major = [](AirportKind k) { return k == AirportKind::Large || k == AirportKind::Medium; };
        auto draw = [&](const basemap::Airport& a) {
            const QPointF at = a.at * scale;
            // An airport whose runways are drawn to scale needs no symbol.
            if (!(runways && a.runwayReach > 0) && symbolReach.contains(at))
                drawAirportSymbol(p, at - tilePixels.topLeft(), a.kind);
        };
        for (int i : data_->airportIndex.query(near)) {
            const basemap::Airport& a = data_->airports[size_t(i)];
            if (major(a.kind) && zoom >= airportZooms(a.kind).symbol)
                draw(a);
        }
        // Smaller airports get a symbol only where labels() found room; major ones are excluded
        // here because the first loop already drew them.
        for (const PlacedLabel& label : placed)
            if (label.kind == PlacedLabel::Airport && !major(data_->airports[size_t(label.index)].kind) &&
                label.box.intersects(symbolReach))
                draw(data_->airports[size_t(label.index)]);
    }

    const Fonts fonts;
    for (const PlacedLabel& label : placed) {
        // The box holds both text and mark, so a label whose dot alone reaches the tile is still
        // drawn.
        if (!label.box.intersects(tilePixels))
            continue;
        const QPointF anchor = label.anchor - tilePixels.topLeft();
        const QRectF box = label.box.translated(-tilePixels.topLeft());
        if (label.kind == PlacedLabel::Country) {
            const QFont& f = fonts.country[zoom < 4 ? 0 : 1];
            // The country box's top edge is the top of the text, so the baseline sits one ascent
            // below it.
            haloText(p, QPointF(box.left(), box.top() + QFontMetricsF(f).ascent()), f, label.text, QColor(60, 50, 60));
        } else if (label.kind == PlacedLabel::Place) {
            const basemap::Place& pl = data_->places[size_t(label.index)];
            const int fi = townFontIndex(pl.population);
            const QFont& f = (pl.flags & basemap::Place::kCapital) ? fonts.townBold[fi] : fonts.town[fi];
            const QFontMetricsF m(f);
            const double r = townDotRadius(pl.population);
            p.setPen(QPen(Qt::white, 1.2));
            p.setBrush(kTownText);
            // A dark dot with a white rim, and capitals get a second ring 2 pixels out.
            p.drawEllipse(anchor, r, r);
            if (pl.flags & basemap::Place::kCapital) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(kTownText, 1));
                p.drawEllipse(anchor, r + 2, r + 2);
            }
            const QRectF text = label.textBox.translated(-tilePixels.topLeft());
            haloText(p, QPointF(text.left(), text.top() + m.ascent()), f, label.text, kTownText);
        } else if (!label.text.isEmpty()) {
            const QFontMetricsF code(fonts.code), name(fonts.name);
            const QRectF text = label.textBox.translated(-tilePixels.topLeft());
            haloText(p, QPointF(text.left(), text.top() + code.ascent()), fonts.code, label.text, kAirport);
            if (!label.second.isEmpty())
                haloText(p, QPointF(text.left(), text.top() + code.height() + name.ascent()), fonts.name, label.second,
                         kAirport);
        }
    }
    // The painter must finish before the image is returned.
    p.end();
    return image;
}
