#include "atlas/offline_tiles.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxLat = 85.05112877980659;

// Quantised TopoJSON arcs decoded to longitude and latitude.
QVector<QVector<QPointF>> decodeArcs(const QJsonObject& topo)
{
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
        double x = 0, y = 0;
        for (const QJsonValue& p : arcValue.toArray()) {
            const QJsonArray pair = p.toArray();
            x += pair.at(0).toDouble();
            y += pair.at(1).toDouble();
            points.append(QPointF(x * sx + tx, y * sy + ty));
        }
        out.append(points);
    }
    return out;
}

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
        if (index < 0 || index >= arcs.size())
            continue;
        QVector<QPointF> arc = arcs[index];
        if (reversed)
            std::reverse(arc.begin(), arc.end());
        // Consecutive arcs share their joining point.
        for (int k = points.isEmpty() ? 0 : 1; k < arc.size(); ++k) {
            QPointF q = toUnit(arc[k]);
            // A ring across the 180th meridian (Russia's Chukotka, Fiji) goes on
            // beyond the edge instead of jumping back over the whole world.
            if (!points.isEmpty()) {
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
    static const double steps[] = {30, 20, 10, 5, 2, 1, 0.5, 0.25, 0.1, 0.05, 0.02, 0.01};
    const double tileDegrees = 360.0 / std::ldexp(1.0, zoom);
    for (double s : steps)
        if (s <= tileDegrees * 1.5)
            return s;
    return 0.01;
}

QString degreeText(double value, bool latitude)
{
    const QChar hemisphere = latitude ? (value < 0 ? u'S' : u'N') : (value < 0 ? u'W' : u'E');
    double a = std::fabs(value);
    QString number = QString::number(a, 'f', a == std::floor(a) ? 0 : (a * 10 == std::floor(a * 10) ? 1 : 2));
    if (value == 0)
        return QStringLiteral("0°");
    return number + QStringLiteral("°") + hemisphere;
}
} // namespace

const QColor OfflineTileRenderer::kSea(170, 211, 223);
const QColor OfflineTileRenderer::kLand(242, 239, 233);
const QColor OfflineTileRenderer::kBorder(150, 120, 150);
const QColor OfflineTileRenderer::kGraticule(110, 130, 160);

double mercatorX(double lon)
{
    return (lon + 180.0) / 360.0;
}

double mercatorY(double lat)
{
    lat = std::clamp(lat, -kMaxLat, kMaxLat);
    const double phi = lat * kPi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0;
}

OfflineTileRenderer::OfflineTileRenderer()
{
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
        if (type == QLatin1String("Polygon"))
            polygons.append(g.value(QStringLiteral("arcs")));
        else if (type == QLatin1String("MultiPolygon"))
            polygons = g.value(QStringLiteral("arcs")).toArray();
        else
            continue;
        Country c;
        c.name = g.value(QStringLiteral("properties")).toObject().value(QStringLiteral("name")).toString();
        c.path.setFillRule(Qt::OddEvenFill);
        double largest = -1;
        for (const QJsonValue& pv : polygons) {
            const QJsonArray rings = pv.toArray();
            for (int r = 0; r < rings.size(); ++r) {
                const QVector<QPointF> points = ring(rings[r].toArray(), arcs);
                if (points.size() < 3)
                    continue;
                c.path.addPolygon(QPolygonF(points));
                c.path.closeSubpath();
                const double area = ringArea(points);
                if (r == 0 && area > largest) {
                    largest = area;
                    QRectF b = QPolygonF(points).boundingRect();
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
        if (whole.right() > 1.0)
            c.path.addPath(once.translated(-1.0, 0));
        if (whole.left() < 0.0)
            c.path.addPath(once.translated(1.0, 0));
        c.bounds = c.path.boundingRect();
        countries_.append(c);
    }
}

QImage OfflineTileRenderer::renderTile(int zoom, int column, int row) const
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(kSea);
    const double scale = 256.0 * std::ldexp(1.0, zoom);
    const QRectF tileUnit(column * 256.0 / scale, row * 256.0 / scale, 256.0 / scale, 256.0 / scale);
    // A margin so that lines and names crossing the tile edge are drawn in both tiles alike.
    const QRectF reach = tileUnit.adjusted(-200 / scale, -40 / scale, 200 / scale, 40 / scale);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QTransform toTile;
    toTile.translate(-column * 256.0, -row * 256.0);
    toTile.scale(scale, scale);

    const double borderWidth = zoom < 5 ? 0.6 : (zoom < 9 ? 1.0 : 1.5);
    for (const Country& c : countries_) {
        if (!c.bounds.intersects(reach))
            continue;
        const QPainterPath path = toTile.map(c.path);
        p.fillPath(path, kLand);
        p.strokePath(path, QPen(kBorder, borderWidth));
    }

    // Graticule with its degree values at every tile, so any part of the map can be read.
    const double step = graticuleStep(zoom);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(10);
    p.setFont(small);
    const QPen gridPen(kGraticule, 1, Qt::DashLine);
    const double westLon = tileUnit.left() * 360.0 - 180.0;
    const double eastLon = tileUnit.right() * 360.0 - 180.0;
    auto latOf = [](double y) { return std::atan(std::sinh(kPi * (1 - 2 * y))) * 180.0 / kPi; };
    const double northLat = latOf(tileUnit.top()), southLat = latOf(tileUnit.bottom());
    for (double lon = std::ceil(westLon / step - 1e-9) * step; lon < eastLon; lon += step) {
        const double x = mercatorX(lon) * scale - column * 256.0;
        p.setPen(gridPen);
        p.drawLine(QPointF(x, 0), QPointF(x, 256));
        p.setPen(kGraticule.darker(150));
        p.drawText(QPointF(x + 3, 12), degreeText(std::round(lon / step) * step, false));
    }
    for (double lat = std::ceil(southLat / step - 1e-9) * step; lat < northLat; lat += step) {
        const double y = mercatorY(lat) * scale - row * 256.0;
        p.setPen(gridPen);
        p.drawLine(QPointF(0, y), QPointF(256, y));
        p.setPen(kGraticule.darker(150));
        p.drawText(QPointF(3, y - 3), degreeText(std::round(lat / step) * step, true));
    }

    // Country names where the country is wide enough at this zoom to carry one.
    QFont label(QStringLiteral("DejaVu Sans"));
    label.setPixelSize(zoom < 4 ? 10 : 12);
    label.setBold(true);
    p.setFont(label);
    const QFontMetricsF metrics(label);
    for (const Country& c : countries_) {
        if (c.name.isEmpty() || c.labelWidth * scale < metrics.horizontalAdvance(c.name) * 1.2)
            continue;
        const QPointF at = toTile.map(c.labelAt);
        const QRectF box(at.x() - metrics.horizontalAdvance(c.name) / 2, at.y() - metrics.height() / 2,
                         metrics.horizontalAdvance(c.name), metrics.height());
        if (!box.intersects(QRectF(0, 0, 256, 256)))
            continue;
        QPainterPath text;
        text.addText(box.left(), box.top() + metrics.ascent(), label, c.name);
        p.strokePath(text, QPen(QColor(255, 255, 255, 200), 3));
        p.fillPath(text, QColor(60, 50, 60));
    }
    p.end();
    return image;
}
