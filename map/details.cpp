#include "map/details.h"

#include "tracking/aircraft.h"
#include "tracking/descriptions.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

QString age(const FieldValidity& v, uint64_t now)
{
    const uint64_t ms = now > v.updatedAt ? now - v.updatedAt : 0;
    if (ms < 1000)
        return QStringLiteral("now");
    if (ms < 120000)
        return QStringLiteral("%1 s ago").arg(ms / 1000);
    return QStringLiteral("%1 min ago").arg(ms / 60000);
}

template <class T>
void add(std::vector<DetailsLine>& lines, const char* name, const Tracked<T>& field, const QString& value, uint64_t now)
{
    if (field.known())
        lines.push_back({QString::fromLatin1(name), value + QStringLiteral("  (") + age(field.valid, now) + QLatin1Char(')')});
}

QString distanceText(double metres, bool kilometres)
{
    return kilometres ? QStringLiteral("%1 km").arg(metres / 1000.0, 0, 'f', 1)
                      : QStringLiteral("%1 nm").arg(metres / kMetresPerNauticalMile, 0, 'f', 1);
}

} // namespace

std::vector<DetailsLine> aircraftDetails(const Aircraft& a, const DetailsContext& c)
{
    std::vector<DetailsLine> lines;
    const QString address = QStringLiteral("%1").arg(a.address & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    lines.push_back({QStringLiteral("Address"),
                     address + ((a.address & 0x1000000) ? QStringLiteral(" (not an ICAO address)") : QString())});
    const uint64_t now = c.now;
    add(lines, "Callsign", a.callsign,
        QString::fromLatin1(a.callsign.value.data(), static_cast<qsizetype>(strnlen(a.callsign.value.data(), 8))).trimmed(),
        now);
    add(lines, "Squawk", a.squawk, QStringLiteral("%1").arg(a.squawk.value, 4, 16, QLatin1Char('0')), now);
    add(lines, "Altitude", a.altitude, QStringLiteral("%1 ft").arg(a.altitude.value), now);
    add(lines, "Ground speed", a.speed,
        QStringLiteral("%1 kt (%2 km/h)").arg(a.speed.value).arg(std::lround(a.speed.value * 1.852)), now);
    add(lines, "Indicated airspeed", a.speedIas, QStringLiteral("%1 kt").arg(a.speedIas.value), now);
    add(lines, "True airspeed", a.speedTas, QStringLiteral("%1 kt").arg(a.speedTas.value), now);
    add(lines, "Track", a.heading, QString::number(a.heading.value) + QChar(0x00B0), now);
    add(lines, "Position", a.position,
        QStringLiteral("%1, %2").arg(a.position.value.lat, 0, 'f', 5).arg(a.position.value.lon, 0, 'f', 5), now);
    if (c.receiver && a.position.known()) {
        const double metres =
            greatCircleDistanceM(c.receiver->lat, c.receiver->lon, a.position.value.lat, a.position.value.lon);
        const double bearing =
            initialBearingDeg(c.receiver->lat, c.receiver->lon, a.position.value.lat, a.position.value.lon);
        lines.push_back({QStringLiteral("From the receiver"),
                         distanceText(metres, c.kilometres) + QStringLiteral(", bearing ") +
                             QString::number(std::lround(bearing) % 360) + QChar(0x00B0)});
    }
    lines.push_back({QStringLiteral("Messages"), QString::number(a.messages)});
    const double dbfs = a.signalLevel > 0 ? 20.0 * std::log10(a.signalLevel / 255.0) : -99.0;
    lines.push_back({QStringLiteral("Signal level"),
                     QStringLiteral("%1 / 255 (%2 dBFS)").arg(a.signalLevel).arg(dbfs, 0, 'f', 1)});
    lines.push_back({QStringLiteral("Last heard"), age(FieldValidity{FieldOrigin::Adsb, a.seen, 0, 0}, now)});
    lines.push_back({QStringLiteral("Trail"), QStringLiteral("%1 points").arg(a.trail.size())});
    if (c.descriptions && !(a.address & 0x1000000)) {
        if (const AircraftDescription* d = c.descriptions->find(a.address)) {
            auto text = [](const std::string& s) { return s.empty() ? QStringLiteral("-") : QString::fromStdString(s); };
            lines.push_back({QStringLiteral("Model"), text(d->model)});
            lines.push_back({QStringLiteral("Operator"), text(d->operatorName)});
            lines.push_back({QStringLiteral("Country"), text(d->country)});
            lines.push_back({QStringLiteral("Year"), text(d->year)});
        }
    }
    return lines;
}

QString aircraftDetailsHtml(const Aircraft& a, const DetailsContext& c)
{
    QString html = QStringLiteral("<table cellspacing=\"2\">");
    for (const DetailsLine& line : aircraftDetails(a, c))
        html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(line.name.toHtmlEscaped(), line.value.toHtmlEscaped());
    return html + QStringLiteral("</table>");
}
