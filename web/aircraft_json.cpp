/*
 * Builds the web interface's JSON by appending to a std::string by hand: one object per aircraft,
 * the list of aircraft with message totals, one aircraft with its trail, and the receiver's
 * status. appendBody writes an aircraft's members but not the closing brace. appendAircraftJson
 * closes the object at once, while aircraftWithTrailJson adds the trail array first. Unknown
 * values are left out rather than written as null, and most decoded values carry a matching
 * "...Age" member in seconds with one decimal. All times are milliseconds measured against the now
 * passed in.
 */
#include "web/aircraft_json.h"
#include "modes/detail_names.h"
#include "pipeline/aircraft_source.h"
#include "web/json_text.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// The difference is in milliseconds and is rounded to the nearest tenth: 1234 ms gives 12 tenths
// and "1.2", while 1250 ms gives "1.3". A then at or after now gives "0.0".
void appendSeconds(std::string& out, uint64_t now, uint64_t then)
{
    // Tenths of a second: enough for an age, and short.
    const long long tenths = now > then ? static_cast<long long>((now - then + 50) / 100) : 0;
    appendJsonInt(out, tenths / 10);
    out += '.';
    out += char('0' + tenths % 10);
}

// `,"name":` for a member after the first: the names are literals, so
// their length is known and no comma needs looking for (a thousand aircraft
// of forty members each).
template <size_t N>
void key(std::string& out, const char (&name)[N])
{
    // The key starts with a comma, so it may only follow a member already written; appendBody
    // writes "address" first, without this helper.
    out += ",\"";
    out.append(name, N - 1);
    out += "\":";
}

// A field that is not known writes nothing, not even its name.
template <size_t N>
void number(std::string& out, const char (&name)[N], const Tracked<int32_t>& field)
{
    if (!field.known())
        return;
    key(out, name);
    appendJsonInt(out, field.value);
}

template <size_t N>
void age(std::string& out, const char (&name)[N], uint64_t now, const FieldValidity& valid)
{
    key(out, name);
    appendSeconds(out, now, valid.updatedAt);
}

// Rounded in double: a float's own digits would show ("1013.5999755859375").
double tenths(double v) { return std::round(v * 10) / 10; }

template <size_t N>
void flag(std::string& out, const char (&name)[N], bool on)
{
    key(out, name);
    out += on ? "true" : "false";
}

// A name of this program's own (plain ASCII, nothing to escape) as a value.
template <size_t N>
void word(std::string& out, const char (&name)[N], const char* value)
{
    // The value goes out unescaped, so only literals and names from the program's own tables may
    // be passed. Callers below check categoryName for empty and kindName for null first.
    key(out, name);
    out += '"';
    out += value;
    out += '"';
}

const char* kindName(EmitterKind kind)
{
    switch (kind) {
    case EmitterKind::Light: return "light";
    case EmitterKind::Jet: return "jet";
    case EmitterKind::Heavy: return "heavy";
    case EmitterKind::Rotorcraft: return "rotorcraft";
    case EmitterKind::Glider: return "glider";
    case EmitterKind::Balloon: return "balloon";
    case EmitterKind::Drone: return "drone";
    case EmitterKind::Vehicle: return "vehicle";
    case EmitterKind::Obstacle: return "obstacle";
    case EmitterKind::Unknown: break;
    }
    // Unknown, and any value outside the listed cases, gives null, which the caller takes as "no
    // categoryKind member".
    return nullptr;
}

// What the record decoded beyond identity, speed, track and position, each
// value with its age, flat (name, then nameAge) so a table row stays one
// level deep.
void appendDetail(std::string& out, const Aircraft& a, uint64_t now)
{
    if (a.verticalRate.known()) {
        key(out, "verticalRate");
        appendJsonInt(out, a.verticalRate.value.rate);
        word(out, "verticalRateSource", verticalRateSourceName(a.verticalRate.value.source));
        age(out, "verticalRateAge", now, a.verticalRate.valid);
    }
    if (a.category.known()) {
        const EmitterCategory c = a.category.value;
        // Only the low two bits of the set and the low three bits of the code are used, so the
        // text is always a letter A to D and a digit 0 to 7; set 1 with code 3 gives "B3".
        const char text[3] = {char('A' + (c.set & 3)), char('0' + (c.code & 7)), 0}; // as categoryText
        word(out, "category", text);
        if (*categoryName(c.set, c.code))
            word(out, "categoryName", categoryName(c.set, c.code));
        if (const char* kind = kindName(emitterKind(c.set, c.code)))
            word(out, "categoryKind", kind);
        age(out, "categoryAge", now, a.category.valid);
    }
    if (a.onGround.known()) {
        flag(out, "onGround", a.onGround.value != 0);
        age(out, "onGroundAge", now, a.onGround.valid);
    }
    if (a.inEmergency())
        flag(out, "emergency", true);
    if (a.emergencyState.known()) {
        word(out, "emergencyState", emergencyName(a.emergencyState.value));
        age(out, "emergencyStateAge", now, a.emergencyState.valid);
    }
    if (a.target.known()) {
        const TargetState& t = a.target.value;
        if (t.has & TargetState::HasSelectedAltitude) {
            key(out, "selectedAltitude");
            appendJsonInt(out, t.selectedAltitude);
            // The altitude source is written only for target states of layout 2; other layouts
            // give the altitude alone.
            if (t.layout == 2)
                word(out, "selectedAltitudeSource", t.altitudeSource ? "FMS" : "MCP/FCU");
        }
        if (t.has & TargetState::HasSelectedHeading) {
            key(out, "selectedHeading");
            appendJsonNumber(out, tenths(t.selectedHeading));
        }
        if (t.has & TargetState::HasBaroSetting) {
            key(out, "baroSetting");
            appendJsonNumber(out, tenths(t.baroSetting));
        }
        if (t.has & TargetState::HasModes) {
            key(out, "autopilotModes");
            out += '[';
            const std::pair<bool, const char*> modes[] = {{t.autopilot, "autopilot"}, {t.vnav, "vnav"},
                                                          {t.altitudeHold, "altitudeHold"}, {t.approach, "approach"},
                                                          {t.lnav, "lnav"}};
            for (const auto& m : modes) {
                if (!m.first)
                    continue;
                // A comma goes before each mode except the first written, detected by the array
                // having just been opened. With vnav and lnav set this gives ["vnav","lnav"], and
                // with none set it gives [].
                if (out.back() != '[')
                    out += ',';
                out += '"';
                out += m.second;
                out += '"';
            }
            out += ']';
        }
        age(out, "targetAge", now, a.target.valid);
    }
    if (a.gnssAltitude.known()) {
        number(out, "gnssAltitude", a.gnssAltitude);
        age(out, "gnssAltitudeAge", now, a.gnssAltitude.valid);
    }
    if (a.geoMinusBaro.known()) {
        number(out, "geoMinusBaro", a.geoMinusBaro);
        age(out, "geoMinusBaroAge", now, a.geoMinusBaro.valid);
    }
    if (a.airHeading.known()) {
        key(out, "heading");
        appendJsonNumber(out, tenths(a.airHeading.value));
        age(out, "headingAge", now, a.airHeading.valid);
    }
    // Only when raised: nearly every aircraft reports both flags clear.
    if (a.alertSpi.known() && (a.alertSpi.value.alert || a.alertSpi.value.spi)) {
        if (a.alertSpi.value.alert)
            flag(out, "alert", true);
        if (a.alertSpi.value.spi)
            flag(out, "spi", true);
        age(out, "alertSpiAge", now, a.alertSpi.valid);
    }
    if (a.acasRa.known()) {
        // Active while not marked terminated.
        flag(out, "acasRa", !a.acasRa.value.terminated);
        age(out, "acasRaAge", now, a.acasRa.valid);
    }
    if (a.integrity.known()) {
        const Integrity& i = a.integrity.value;
        // nic is always written for a known integrity, rc and epu only when positive, and nacp
        // only when hasNacp is set.
        key(out, "nic");
        appendJsonInt(out, i.nic);
        if (i.rcMetres > 0) {
            key(out, "rc");
            appendJsonNumber(out, tenths(i.rcMetres));
        }
        if (i.hasNacp) {
            key(out, "nacp");
            appendJsonInt(out, i.nacp);
        }
        if (i.epuMetres > 0) {
            key(out, "epu");
            appendJsonNumber(out, tenths(i.epuMetres));
        }
        age(out, "integrityAge", now, a.integrity.valid);
    }
    if (a.adsbVersionKnown) {
        key(out, "adsbVersion");
        appendJsonInt(out, a.adsbVersion);
    }
}

// Who heard the aircraft, when the table merges several receivers' feeds.
void appendReceivers(std::string& out, const Aircraft& a, const std::vector<std::string>& names)
{
    // Nothing is written when no named receiver heard the aircraft, so strongestLevel and
    // strongestReceiver appear only together with the receivers list.
    const HeardBy heard = heardByNames(a, names);
    if (heard.receivers.empty())
        return;
    key(out, "receivers");
    out += '[';
    for (size_t i = 0; i < heard.receivers.size(); ++i) {
        if (i)
            out += ',';
        appendJsonString(out, heard.receivers[i]);
    }
    out += ']';
    key(out, "strongestLevel");
    appendJsonInt(out, a.strongestLevel);
    appendJsonKey(out, "strongestReceiver");
    appendJsonString(out, heard.strongest);
}

void appendBody(std::string& out, const Aircraft& a, uint64_t now, const DescriptionLookup& describe,
                const std::vector<std::string>* receivers)
{
    out += "{\"address\":\"";
    appendHexAddress(out, a.address);
    out += '"';
    if (a.callsign.known()) {
        // Eight characters padded with blanks; the browser gets them trimmed.
        size_t n = strnlen(a.callsign.value.data(), 8);
        // strnlen stops at eight characters even without a terminator. Trailing blanks are then
        // dropped, so "AB123   " becomes "AB123" and an all-blank callsign becomes an empty
        // string.
        while (n && a.callsign.value[n - 1] == ' ')
            --n;
        appendJsonKey(out, "callsign");
        appendJsonString(out, std::string_view(a.callsign.value.data(), n));
    }
    if (a.squawk.known()) {
        char buf[8];
        // The value is masked to 16 bits and written as four zero-padded hex digits: 0x1200 gives
        // "1200", and 0x7 gives "0007".
        std::snprintf(buf, sizeof buf, "%04x", unsigned(a.squawk.value) & 0xFFFF);
        appendJsonKey(out, "squawk");
        appendJsonString(out, buf);
    }
    number(out, "altitude", a.altitude);
    number(out, "speed", a.speed);
    number(out, "speedIas", a.speedIas);
    number(out, "speedTas", a.speedTas);
    number(out, "track", a.heading);
    appendDetail(out, a, now);
    if (a.position.known()) {
        appendJsonKey(out, "lat");
        appendJsonNumber(out, a.position.value.lat);
        appendJsonKey(out, "lon");
        appendJsonNumber(out, a.position.value.lon);
        appendJsonKey(out, "nucp");
        appendJsonInt(out, a.position.value.nucp);
        appendJsonKey(out, "positionAge");
        appendSeconds(out, now, a.position.valid.updatedAt);
    }
    appendJsonKey(out, "age");
    appendSeconds(out, now, a.seen);
    appendJsonKey(out, "messages");
    appendJsonInt(out, a.messages);
    // Signal levels of zero or below are left out.
    if (a.signalLevel > 0) {
        key(out, "signalLevel");
        appendJsonInt(out, a.signalLevel);
    }
    if (receivers)
        appendReceivers(out, a, *receivers);
    // With no lookup, or with an empty text for this address, the description member is omitted.
    if (describe) {
        const std::string text = describe(a.address);
        if (!text.empty()) {
            appendJsonKey(out, "description");
            appendJsonString(out, text);
        }
    }
}

} // namespace

void appendAircraftJson(std::string& out, const Aircraft& a, uint64_t now, const DescriptionLookup& describe,
                        const std::vector<std::string>* receivers)
{
    // appendBody leaves the object open, and this closes it.
    appendBody(out, a, now, describe, receivers);
    out += '}';
}

std::string aircraftWithTrailJson(const Aircraft& a, uint64_t now, const DescriptionLookup& describe,
                                  const std::vector<std::string>* receivers)
{
    const std::vector<TrackPoint>& trail = a.trail.points();
    std::string out;
    // The size is a guess that saves reallocations; a longer text still grows as needed.
    out.reserve(640 + trail.size() * 40);
    appendBody(out, a, now, describe, receivers);
    appendJsonKey(out, "trail");
    out += '[';
    // The points keep whole seconds of the clock, in 31 bits.
    const uint64_t nowSeconds = now / 1000;
    for (size_t i = 0; i < trail.size(); ++i) {
        const TrackPoint& p = trail[i];
        if (i)
            out += ',';
        out += '[';
        appendJsonFloat(out, p.lat);
        out += ',';
        appendJsonFloat(out, p.lon);
        out += ',';
        // A point without altitude gets null, so every point keeps the order lat, lon, altitude,
        // age.
        if (p.altitude != kTrailNoAltitude)
            appendJsonInt(out, p.altitude);
        else
            out += "null";
        out += ',';
        // Each point keeps only the low 31 bits of its time in whole seconds. The high bits come
        // from the current time to rebuild the full value, which is then turned back into
        // milliseconds for the age.
        const uint64_t at = (nowSeconds & ~uint64_t(0x7FFFFFFF)) | p.atSeconds;
        appendSeconds(out, now, at * 1000);
        // The first point never carries the marker, even when newSegment is set; a later point
        // that starts a new segment gets a fifth element, 1.
        if (p.newSegment && i)
            out += ",1";
        out += ']';
    }
    out += "]}";
    return out;
}

std::string aircraftListJson(const std::vector<Aircraft>& aircraft, uint64_t now, uint64_t messages,
                             double messagesPerSecond, const DescriptionLookup& describe,
                             const std::vector<std::string>* receivers)
{
    std::string out;
    out.reserve(96 + aircraft.size() * 640);
    // Every aircraft is written with this same now, so all ages in one reply are measured from one
    // instant.
    out += "{\"now\":";
    appendJsonInt(out, static_cast<long long>(now));
    appendJsonKey(out, "messages");
    appendJsonInt(out, static_cast<long long>(messages));
    appendJsonKey(out, "messagesPerSecond");
    appendJsonNumber(out, messagesPerSecond);
    appendJsonKey(out, "aircraft");
    out += '[';
    for (size_t i = 0; i < aircraft.size(); ++i) {
        if (i)
            out += ',';
        appendAircraftJson(out, aircraft[i], now, describe, receivers);
    }
    out += "]}";
    return out;
}

std::string receiverJson(const ReceiverInfo& info)
{
    std::string out = "{\"version\":";
    appendJsonString(out, info.version);
    appendJsonKey(out, "source");
    appendJsonString(out, info.source);
    appendJsonKey(out, "running");
    out += info.running ? "true" : "false";
    if (!info.status.empty()) {
        appendJsonKey(out, "status");
        appendJsonString(out, info.status);
    }
    // The location object appears only when one is set, and its name only when the name is not
    // empty.
    if (info.location) {
        appendJsonKey(out, "location");
        out += "{\"lat\":";
        appendJsonNumber(out, info.location->lat);
        appendJsonKey(out, "lon");
        appendJsonNumber(out, info.location->lon);
        if (!info.location->name.empty()) {
            appendJsonKey(out, "name");
            appendJsonString(out, info.location->name);
        }
        out += '}';
    }
    appendJsonKey(out, "uptime");
    // Uptime is cut, not rounded, to tenths: 12.37 seconds gives 123 and then 12.3.
    appendJsonNumber(out, static_cast<long long>(info.uptimeSeconds * 10) / 10.0);
    appendJsonKey(out, "messages");
    appendJsonInt(out, static_cast<long long>(info.messages));
    appendJsonKey(out, "messagesPerSecond");
    appendJsonNumber(out, info.messagesPerSecond);
    appendJsonKey(out, "aircraft");
    appendJsonInt(out, static_cast<long long>(info.aircraft));
    if (!info.mapAttribution.empty()) {
        appendJsonKey(out, "mapAttribution");
        appendJsonString(out, info.mapAttribution);
    }
    out += '}';
    return out;
}
