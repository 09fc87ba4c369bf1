/*
 * Turns one tracked aircraft into the name and value lines of the details panel, and into an HTML
 * table of those lines. aircraftDetails builds the lines in a fixed order: the address and any
 * emergency mark first, then the basic tracked fields, then distance and bearing from the
 * receiver, then the decoded extras from addDetailLines, and finally counters, receivers and the
 * imported description. Most fields go through add, which drops unknown fields and appends an age
 * measured against the one clock in DetailsContext::now. The small formatters only turn numbers
 * into text with units. aircraftDetailsHtml renders the finished list and finds the emergency row
 * by its exact name.
 */
#include "map/details.h"

#include "modes/detail_names.h"
#include "pipeline/aircraft_source.h"
#include "tracking/aircraft.h"
#include "tracking/descriptions.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Works in milliseconds and rounds down: 950 gives "now", 95000 gives "95 s ago" and 130000 gives
// "2 min ago", because 130000 / 60000 is 2 in integer division.
QString age(const FieldValidity& v, uint64_t now)
{
    // An update stamped after now counts as zero instead of wrapping the unsigned difference to a
    // huge age.
    const uint64_t ms = now > v.updatedAt ? now - v.updatedAt : 0;
    if (ms < 1000)
        return QStringLiteral("now");
    if (ms < 120000)
        return QStringLiteral("%1 s ago").arg(ms / 1000);
    return QStringLiteral("%1 min ago").arg(ms / 60000);
}

// Callers build the value text before this check, so the text for an unknown field is formatted
// and then thrown away; the name and the value only become a line when the field is known.
template <class T>
void add(std::vector<DetailsLine>& lines, const char* name, const Tracked<T>& field, const QString& value, uint64_t now)
{
    if (field.known())
        lines.push_back({QString::fromLatin1(name), value + QStringLiteral("  (") + age(field.valid, now) + QLatin1Char(')')});
}

// Gives one decimal in either unit, e.g. 18520 m with kilometres set gives "18.5 km".
QString distanceText(double metres, bool kilometres)
{
    return kilometres ? QStringLiteral("%1 km").arg(metres / 1000.0, 0, 'f', 1)
                      : QStringLiteral("%1 nm").arg(metres / kMetresPerNauticalMile, 0, 'f', 1);
}

// Appends the degree sign (U+00B0) and uses no decimals unless asked, so 271.6 gives "272°".
QString degrees(double value, int decimals = 0) { return QString::number(value, 'f', decimals) + QChar(0x00B0); }

// Only positive values get an explicit sign: 640 gives "+640", -640 gives "-640" through
// QString::number, and 0 stays "0".
QString signedNumber(int value) { return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value); }

// Short distances stay in metres with one decimal; from one nautical mile upward the text switches
// to nautical miles with two decimals.
QString metresText(double metres)
{
    return metres < kMetresPerNauticalMile ? QStringLiteral("%1 m").arg(metres, 0, 'f', 1)
                                           : QStringLiteral("%1 nm").arg(metres / kMetresPerNauticalMile, 0, 'f', 2);
}

// What the squawks set aside for emergencies mean; empty for the others.
QString squawkMeaning(int32_t squawk)
{
    // The squawk holds one code digit per hex nibble, which is why it is printed in base 16
    // elsewhere, so 0x7700 shows as "7700".
    switch (squawk) {
    case 0x7500: return QStringLiteral("unlawful interference (hijack)");
    case 0x7600: return QStringLiteral("radio failure");
    case 0x7700: return QStringLiteral("emergency");
    default: return {};
    }
}

QString verticalRateText(const VerticalRate& v)
{
    const QString sense = v.rate > 0 ? QStringLiteral("climbing") : v.rate < 0 ? QStringLiteral("descending")
                                                                               : QStringLiteral("level");
    return QStringLiteral("%1 ft/min, %2 (%3)").arg(signedNumber(v.rate), sense,
                                                    QString::fromLatin1(verticalRateSourceName(v.source)));
}

// The advisory's words from its first bits: one threat (ARA bit 41), then
// corrective, downward sense, increased rate, reversal, crossing, positive.
QString raText(const AcasRa& ra)
{
    // A terminated advisory returns at once, without the ARA value or the threat identity.
    if (ra.terminated)
        return QStringLiteral("terminated");
    QStringList words;
    // Turns MB bit numbers into shifts of the 14-bit value whose lowest bit is MB bit 54: bit(41)
    // shifts by 13 and bit(47) by 7.
    const auto bit = [&](int n) { return (ra.activeRa >> (54 - n)) & 1; }; // ARA is MB bits 41..54
    // Senses are only spelled out for a single threat; a multiple-threat advisory gets one summary
    // word, and anything else falls through to "active".
    if (bit(41) && !ra.multipleThreat) {
        // A positive advisory is an order ("climb" or "descend"); a non-positive one only forbids
        // a direction, and the downward sense bit picks which direction.
        const bool down = bit(43), positive = bit(47);
        words << (positive ? (down ? QStringLiteral("descend") : QStringLiteral("climb"))
                           : (down ? QStringLiteral("do not climb") : QStringLiteral("do not descend")));
        words << (bit(42) ? QStringLiteral("corrective") : QStringLiteral("preventive"));
        if (bit(44))
            words << QStringLiteral("increase rate");
        if (bit(45))
            words << QStringLiteral("reversed");
        if (bit(46))
            words << QStringLiteral("crossing");
    } else if (ra.multipleThreat) {
        words << QStringLiteral("multiple threats");
    }
    // The raw ARA is always appended as four lower-case, zero-padded hex digits, e.g. "active (ARA
    // 0000)".
    QString text = words.isEmpty() ? QStringLiteral("active") : words.join(QStringLiteral(", "));
    text += QStringLiteral(" (ARA %1)").arg(ra.activeRa, 4, 16, QLatin1Char('0'));
    // For threat type 1 the identity is taken from bits 2 to 25 of threatId and shown as six
    // upper-case hex digits: 0x12345678 gives "8D159E".
    if (ra.threatType == 1)
        text += QStringLiteral(", threat ") +
                QStringLiteral("%1").arg((ra.threatId >> 2) & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    return text;
}

QString commBText(uint8_t reg, const std::array<uint8_t, 7>& mb)
{
    // readCommB decodes the register, and r.has marks which fields it found; only those fields are
    // printed. A register not listed below, or one with nothing decoded, gives an empty string,
    // which the caller treats as nothing to show.
    const CommBReading r = readCommB(reg, mb.data());
    QStringList parts;
    const auto has = [&](uint32_t field) { return (r.has & field) != 0; };
    switch (reg) {
    case CommB40:
        if (has(CommBReading::McpAltitude))
            parts << QStringLiteral("MCP/FCU %1 ft").arg(r.mcpAltitude);
        if (has(CommBReading::FmsAltitude))
            parts << QStringLiteral("FMS %1 ft").arg(r.fmsAltitude);
        if (has(CommBReading::BaroSetting))
            parts << QStringLiteral("%1 hPa").arg(r.baroSetting, 0, 'f', 1);
        break;
    case CommB44:
        if (has(CommBReading::Wind))
            parts << QStringLiteral("wind %1 kt from %2").arg(r.windSpeed).arg(degrees(r.windDirection));
        if (has(CommBReading::Temperature))
            parts << QStringLiteral("%1 \u00b0C").arg(r.temperature, 0, 'f', 2);
        if (has(CommBReading::StaticPressure))
            parts << QStringLiteral("%1 hPa").arg(r.staticPressure);
        if (has(CommBReading::Humidity))
            parts << QStringLiteral("humidity %1 %").arg(r.humidity, 0, 'f', 0);
        break;
    case CommB50:
        if (has(CommBReading::RollAngle))
            parts << QStringLiteral("roll ") + degrees(r.rollAngle, 1);
        if (has(CommBReading::TrueTrack))
            parts << QStringLiteral("track ") + degrees(r.trueTrack, 1);
        if (has(CommBReading::GroundSpeed))
            parts << QStringLiteral("ground speed %1 kt").arg(r.groundSpeed);
        if (has(CommBReading::TrackRate))
            parts << QStringLiteral("track rate %1\u00b0/s").arg(r.trackRate, 0, 'f', 2);
        if (has(CommBReading::TrueAirspeed))
            parts << QStringLiteral("TAS %1 kt").arg(r.trueAirspeed);
        break;
    case CommB60:
        if (has(CommBReading::MagneticHeading))
            parts << QStringLiteral("magnetic heading ") + degrees(r.magneticHeading, 1);
        if (has(CommBReading::IndicatedAirspeed))
            parts << QStringLiteral("IAS %1 kt").arg(r.indicatedAirspeed);
        if (has(CommBReading::Mach))
            parts << QStringLiteral("Mach %1").arg(r.mach, 0, 'f', 3);
        if (has(CommBReading::BaroVerticalRate))
            parts << QStringLiteral("barometric %1 ft/min").arg(signedNumber(r.baroVerticalRate));
        if (has(CommBReading::InertialVerticalRate))
            parts << QStringLiteral("inertial %1 ft/min").arg(signedNumber(r.inertialVerticalRate));
        break;
    default:
        break;
    }
    return parts.join(QStringLiteral(", "));
}

// The values decoded beyond the basic ones, each only when known.
void addDetailLines(std::vector<DetailsLine>& lines, const Aircraft& a, uint64_t now)
{
    if (a.verticalRate.known())
        add(lines, "Vertical rate", a.verticalRate, verticalRateText(a.verticalRate.value), now);
    if (a.category.known()) {
        const EmitterCategory& c = a.category.value;
        // categoryName may be empty; the coded text is then shown alone, without a trailing space.
        const QString name = QString::fromLatin1(categoryName(c.set, c.code));
        add(lines, "Category", a.category,
            QString::fromStdString(categoryText(c.set, c.code)) + (name.isEmpty() ? QString() : QString(QLatin1Char(' ') + name)),
            now);
    }
    // The value is read whether or not onGround is known; add drops the line when it is not.
    add(lines, "Air/ground", a.onGround, a.onGround.value ? QStringLiteral("on the ground") : QStringLiteral("airborne"),
        now);
    add(lines, "Emergency status", a.emergencyState, QString::fromLatin1(emergencyName(a.emergencyState.value)), now);
    // Only the emergency codes get a meaning line; an ordinary squawk appears just once, under
    // "Squawk".
    if (a.squawk.known() && !squawkMeaning(a.squawk.value).isEmpty())
        add(lines, "Squawk meaning", a.squawk, squawkMeaning(a.squawk.value), now);
    if (a.target.known()) {
        const TargetState& t = a.target.value;
        if (t.has & TargetState::HasSelectedAltitude) {
            QString source;
            // Layout 2 stores the altitude source as a flag, where any nonzero value means FMS.
            // Other layouts use codes 1 to 3, and any other code leaves the source empty, so the
            // parenthesis is left out.
            if (t.layout == 2)
                source = t.altitudeSource ? QStringLiteral("FMS") : QStringLiteral("MCP/FCU");
            else if (t.altitudeSource == 1)
                source = QStringLiteral("autopilot panel");
            else if (t.altitudeSource == 2)
                source = QStringLiteral("holding altitude");
            else if (t.altitudeSource == 3)
                source = QStringLiteral("FMS/RNAV");
            add(lines, "Selected altitude", a.target,
                QStringLiteral("%1 ft").arg(t.selectedAltitude) +
                    (source.isEmpty() ? QString() : QString(QStringLiteral(" (") + source + QLatin1Char(')'))),
                now);
        }
        // The same target angle is labelled as a track or a heading, as headingIsTrack says.
        if (t.has & TargetState::HasSelectedHeading)
            add(lines, t.headingIsTrack ? "Selected track" : "Selected heading", a.target, degrees(t.selectedHeading, 1),
                now);
        if (t.has & TargetState::HasBaroSetting)
            add(lines, "Barometric setting", a.target, QStringLiteral("%1 hPa").arg(t.baroSetting, 0, 'f', 1), now);
        // One "Autopilot modes" line gathers everything the target state reports about modes:
        // engaged modes, layout-1 stages, TCAS and an active RA.
        if (t.has & (TargetState::HasModes | TargetState::HasTcas)) {
            QStringList modes;
            if (t.has & TargetState::HasModes) {
                const std::pair<bool, const char*> named[] = {{t.autopilot, "autopilot"}, {t.vnav, "VNAV"},
                                                              {t.altitudeHold, "altitude hold"}, {t.approach, "approach"},
                                                              {t.lnav, "LNAV"}};
                for (const auto& [on, name] : named)
                    if (on)
                        modes << QString::fromLatin1(name);
                // "none engaged" appears only when mode flags were sent and all are off; a target
                // with only TCAS status lists just that.
                if (modes.isEmpty())
                    modes << QStringLiteral("none engaged");
            }
            if (t.has & TargetState::HasLayout1Modes) {
                // Indexed by the low two bits, so values 0 and 3 add nothing and only 1 and 2 name
                // a stage.
                static const char* const stage[] = {nullptr, "acquiring", "capturing or maintaining", nullptr};
                if (stage[t.verticalMode & 3])
                    modes << QStringLiteral("vertical %1").arg(QString::fromLatin1(stage[t.verticalMode & 3]));
                if (stage[t.horizontalMode & 3])
                    modes << QStringLiteral("horizontal %1").arg(QString::fromLatin1(stage[t.horizontalMode & 3]));
            }
            if (t.has & TargetState::HasTcas)
                modes << (t.tcas ? QStringLiteral("TCAS on") : QStringLiteral("TCAS off"));
            // An active RA is only reported from layout-1 mode data.
            if ((t.has & TargetState::HasLayout1Modes) && t.raActive)
                modes << QStringLiteral("RA active");
            add(lines, "Autopilot modes", a.target, modes.join(QStringLiteral(", ")), now);
        }
    }
    // The version belongs to the equipment and is kept without an age.
    if (a.adsbVersionKnown) {
        // Indexed by the version number; the check below keeps versions 3 and up out of the table,
        // so they show as a bare number. Version 2, for example, shows as "2 (DO-260B)".
        static const char* const names[] = {"DO-260", "DO-260A", "DO-260B"};
        lines.push_back({QStringLiteral("ADS-B version"),
                         QString::number(a.adsbVersion) +
                             (a.adsbVersion < 3 ? QString(QStringLiteral(" (") + QString::fromLatin1(names[a.adsbVersion]) +
                                                          QLatin1Char(')'))
                                                : QString())});
    }
    if (a.integrity.known()) {
        const Integrity& v = a.integrity.value;
        // Version 0 integrity is labelled NUCp and later versions NIC; a containment radius of
        // zero or less is shown as unknown.
        add(lines, v.version == 0 ? "Integrity (NUCp)" : "Integrity (NIC)", a.integrity,
            QString::number(v.nic) +
                (v.rcMetres > 0 ? QString(QStringLiteral(", containment radius < ") + metresText(v.rcMetres))
                                : QStringLiteral(", containment radius unknown")),
            now);
        // Shown when either NACp or an error bound is present, e.g. NACp 9 with a 30 m bound gives
        // "9, < 30.0 m".
        if (v.hasNacp || v.epuMetres > 0)
            add(lines, v.hasNacp ? "Accuracy (NACp)" : "Accuracy", a.integrity,
                (v.hasNacp ? QString(QString::number(v.nacp) + QStringLiteral(", ")) : QString()) +
                    (v.epuMetres > 0 ? QString(QStringLiteral("< ") + metresText(v.epuMetres)) : QStringLiteral("unknown")),
                now);
    }
    // Like the other add calls, this line is dropped while the GNSS height is unknown.
    add(lines, "GNSS height", a.gnssAltitude, QStringLiteral("%1 ft").arg(a.gnssAltitude.value), now);
    add(lines, "GNSS minus barometric", a.geoMinusBaro, QStringLiteral("%1 ft").arg(signedNumber(a.geoMinusBaro.value)),
        now);
    // An advisory describes a moment: shown only while fresh.
    if (a.acasRa.known() && now < a.acasRa.valid.staleAt)
        add(lines, "ACAS RA", a.acasRa, raText(a.acasRa.value), now);
    // Fixes the display order of the Comm-B registers, with weather last; a.commB is indexed by
    // the register number itself.
    const std::pair<uint8_t, const char*> registers[] = {{CommB40, "Comm-B 4,0 selected altitude"},
                                                         {CommB50, "Comm-B 5,0 track and turn"},
                                                         {CommB60, "Comm-B 6,0 heading and speed"},
                                                         {CommB44, "Comm-B 4,4 weather"}};
    for (const auto& [reg, name] : registers) {
        // A register that is unknown, or that decodes to no fields, produces no line.
        const QString text = a.commB[reg].known() ? commBText(reg, a.commB[reg].value) : QString();
        if (!text.isEmpty())
            add(lines, name, a.commB[reg], text, now);
    }
}

// Lists the reasons for the emergency mark. An emergency state from the aircraft takes precedence
// over the one in the target state, and when neither these nor the squawk give a reason the mark
// is just "yes".
QString emergencyMark(const Aircraft& a)
{
    QStringList why;
    if (a.squawk.known() && !squawkMeaning(a.squawk.value).isEmpty())
        why << QStringLiteral("squawk %1").arg(a.squawk.value, 4, 16, QLatin1Char('0'));
    if (a.emergencyState.known() && a.emergencyState.value != 0)
        why << QString::fromLatin1(emergencyName(a.emergencyState.value));
    else if (a.target.known() && (a.target.value.has & TargetState::HasEmergency) && a.target.value.emergency != 0)
        why << QString::fromLatin1(emergencyName(a.target.value.emergency));
    return why.isEmpty() ? QStringLiteral("yes") : why.join(QStringLiteral(", "));
}

} // namespace

std::vector<DetailsLine> aircraftDetails(const Aircraft& a, const DetailsContext& c)
{
    std::vector<DetailsLine> lines;
    // The low 24 bits are the address, printed as six upper-case hex digits; bit 24 marks an
    // address that is not ICAO, so 0x1ABCDEF shows as "ABCDEF (not an ICAO address)".
    const QString address = QStringLiteral("%1").arg(a.address & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    lines.push_back({QStringLiteral("Address"),
                     address + ((a.address & 0x1000000) ? QStringLiteral(" (not an ICAO address)") : QString())});
    // Placed straight after the address so it sits near the top; aircraftDetailsHtml colours this
    // line by matching the name "EMERGENCY" exactly.
    if (a.inEmergency())
        lines.push_back({QStringLiteral("EMERGENCY"), emergencyMark(a)});
    const uint64_t now = c.now;
    // The callsign buffer may fill all 8 characters without a terminating NUL, so strnlen limits
    // the read, and trimmed removes the padding spaces.
    add(lines, "Callsign", a.callsign,
        QString::fromLatin1(a.callsign.value.data(), static_cast<qsizetype>(strnlen(a.callsign.value.data(), 8))).trimmed(),
        now);
    add(lines, "Squawk", a.squawk, QStringLiteral("%1").arg(a.squawk.value, 4, 16, QLatin1Char('0')), now);
    add(lines, "Altitude", a.altitude, QStringLiteral("%1 ft").arg(a.altitude.value), now);
    // Converts knots to km/h with 1.852 and rounds: 250 kt shows as "250 kt (463 km/h)".
    add(lines, "Ground speed", a.speed,
        QStringLiteral("%1 kt (%2 km/h)").arg(a.speed.value).arg(std::lround(a.speed.value * 1.852)), now);
    add(lines, "Indicated airspeed", a.speedIas, QStringLiteral("%1 kt").arg(a.speedIas.value), now);
    add(lines, "True airspeed", a.speedTas, QStringLiteral("%1 kt").arg(a.speedTas.value), now);
    add(lines, "Track", a.heading, QString::number(a.heading.value) + QChar(0x00B0), now);
    add(lines, "Position", a.position,
        QStringLiteral("%1, %2").arg(a.position.value.lat, 0, 'f', 5).arg(a.position.value.lon, 0, 'f', 5), now);
    // Distance and bearing need both a receiver location and a known position; without either
    // there is no line.
    if (c.receiver && a.position.known()) {
        const double metres =
            greatCircleDistanceM(c.receiver->lat, c.receiver->lon, a.position.value.lat, a.position.value.lon);
        const double bearing =
            initialBearingDeg(c.receiver->lat, c.receiver->lon, a.position.value.lat, a.position.value.lon);
        // The bearing is rounded and then reduced modulo 360, so 359.6 becomes 360 and shows as
        // 0°.
        lines.push_back({QStringLiteral("From the receiver"),
                         distanceText(metres, c.kilometres) + QStringLiteral(", bearing ") +
                             QString::number(std::lround(bearing) % 360) + QChar(0x00B0)});
    }
    addDetailLines(lines, a, now);
    lines.push_back({QStringLiteral("Messages"), QString::number(a.messages)});
    // The level is relative to a full scale of 255: 255 gives 0.0 dBFS and 128 about -6.0 dBFS.
    // Zero would make log10 go to minus infinity, so it shows as -99.
    const double dbfs = a.signalLevel > 0 ? 20.0 * std::log10(a.signalLevel / 255.0) : -99.0;
    lines.push_back({QStringLiteral("Signal level"),
                     QStringLiteral("%1 / 255 (%2 dBFS)").arg(a.signalLevel).arg(dbfs, 0, 'f', 1)});
    // With no receiver names the "Heard by" line is left out.
    const HeardBy heard = heardByNames(a, c.receivers);
    if (!heard.receivers.empty()) {
        QStringList names;
        for (const std::string& name : heard.receivers)
            names << QString::fromStdString(name);
        lines.push_back({QStringLiteral("Heard by"), names.join(QStringLiteral(", ")) +
                                                         QStringLiteral(" (strongest: %1, %2 / 255)")
                                                             .arg(QString::fromStdString(heard.strongest))
                                                             .arg(a.strongestLevel)});
    }
    // Wraps a.seen in a temporary validity so that the last-heard time uses the same age wording
    // as the fields.
    lines.push_back({QStringLiteral("Last heard"), age(FieldValidity{FieldOrigin::Adsb, a.seen, 0, 0}, now)});
    lines.push_back({QStringLiteral("Trail"), QStringLiteral("%1 points").arg(a.trail.size())});
    // Descriptions are only looked up for ICAO addresses; with bit 24 clear, the full address
    // equals the 24-bit one.
    if (c.descriptions && !(a.address & 0x1000000)) {
        if (const AircraftDescription* d = c.descriptions->find(a.address)) {
            // Empty description fields show as "-", so all four rows appear once a description is
            // found.
            auto text = [](const std::string& s) { return s.empty() ? QStringLiteral("-") : QString::fromStdString(s); };
            lines.push_back({QStringLiteral("Model"), text(d->model)});
            lines.push_back({QStringLiteral("Operator"), text(d->operatorName)});
            lines.push_back({QStringLiteral("Country"), text(d->country)});
            lines.push_back({QStringLiteral("Year"), text(d->year)});
        }
    }
    return lines;
}

// Each line becomes a row with a bold name, and the EMERGENCY row is bold red in both cells. Names
// and values are HTML-escaped, so characters such as < and & appear as text.
QString aircraftDetailsHtml(const Aircraft& a, const DetailsContext& c)
{
    QString html = QStringLiteral("<table cellspacing=\"2\">");
    for (const DetailsLine& line : aircraftDetails(a, c))
        html += (line.name == QLatin1String("EMERGENCY")
                     ? QStringLiteral("<tr><td><b><font color=\"#d01010\">%1</font></b></td>"
                                      "<td><b><font color=\"#d01010\">%2</font></b></td></tr>")
                     : QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>"))
                    .arg(line.name.toHtmlEscaped(), line.value.toHtmlEscaped());
    return html + QStringLiteral("</table>");
}
