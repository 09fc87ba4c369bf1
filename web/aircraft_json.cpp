#include "web/aircraft_json.h"
#include "modes/detail_names.h"
#include "web/json_text.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

void appendSeconds(std::string& out, uint64_t now, uint64_t then)
{
    // Tenths of a second: enough for an age, and short.
    const long long tenths = now > then ? static_cast<long long>((now - then + 50) / 100) : 0;
    appendJsonInt(out, tenths / 10);
    out += '.';
    out += char('0' + tenths % 10);
}

void number(std::string& out, const char* name, const Tracked<int32_t>& field)
{
    if (!field.known())
        return;
    appendJsonKey(out, name);
    appendJsonInt(out, field.value);
}

void age(std::string& out, const char* name, uint64_t now, const FieldValidity& valid)
{
    appendJsonKey(out, name);
    appendSeconds(out, now, valid.updatedAt);
}

// Rounded in double: a float's own digits would show ("1013.5999755859375").
double tenths(double v) { return std::round(v * 10) / 10; }

void flag(std::string& out, const char* name, bool on)
{
    appendJsonKey(out, name);
    out += on ? "true" : "false";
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
    return nullptr;
}

// What the record decoded beyond identity, speed, track and position, each
// value with its age, flat (name, then nameAge) so a table row stays one
// level deep.
void appendDetail(std::string& out, const Aircraft& a, uint64_t now)
{
    if (a.verticalRate.known()) {
        appendJsonKey(out, "verticalRate");
        appendJsonInt(out, a.verticalRate.value.rate);
        appendJsonKey(out, "verticalRateSource");
        appendJsonString(out, verticalRateSourceName(a.verticalRate.value.source));
        age(out, "verticalRateAge", now, a.verticalRate.valid);
    }
    if (a.category.known()) {
        const EmitterCategory c = a.category.value;
        appendJsonKey(out, "category");
        appendJsonString(out, categoryText(c.set, c.code));
        if (*categoryName(c.set, c.code)) {
            appendJsonKey(out, "categoryName");
            appendJsonString(out, categoryName(c.set, c.code));
        }
        if (const char* kind = kindName(emitterKind(c.set, c.code))) {
            appendJsonKey(out, "categoryKind");
            appendJsonString(out, kind);
        }
        age(out, "categoryAge", now, a.category.valid);
    }
    if (a.onGround.known()) {
        flag(out, "onGround", a.onGround.value != 0);
        age(out, "onGroundAge", now, a.onGround.valid);
    }
    if (a.inEmergency())
        flag(out, "emergency", true);
    if (a.emergencyState.known()) {
        appendJsonKey(out, "emergencyState");
        appendJsonString(out, emergencyName(a.emergencyState.value));
        age(out, "emergencyStateAge", now, a.emergencyState.valid);
    }
    if (a.target.known()) {
        const TargetState& t = a.target.value;
        if (t.has & TargetState::HasSelectedAltitude) {
            appendJsonKey(out, "selectedAltitude");
            appendJsonInt(out, t.selectedAltitude);
            if (t.layout == 2) {
                appendJsonKey(out, "selectedAltitudeSource");
                appendJsonString(out, t.altitudeSource ? "FMS" : "MCP/FCU");
            }
        }
        if (t.has & TargetState::HasSelectedHeading) {
            appendJsonKey(out, "selectedHeading");
            appendJsonNumber(out, tenths(t.selectedHeading));
        }
        if (t.has & TargetState::HasBaroSetting) {
            appendJsonKey(out, "baroSetting");
            appendJsonNumber(out, tenths(t.baroSetting));
        }
        if (t.has & TargetState::HasModes) {
            appendJsonKey(out, "autopilotModes");
            out += '[';
            const std::pair<bool, const char*> modes[] = {{t.autopilot, "autopilot"}, {t.vnav, "vnav"},
                                                          {t.altitudeHold, "altitudeHold"}, {t.approach, "approach"},
                                                          {t.lnav, "lnav"}};
            for (const auto& m : modes) {
                if (!m.first)
                    continue;
                if (out.back() != '[')
                    out += ',';
                appendJsonString(out, m.second);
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
        appendJsonKey(out, "heading");
        appendJsonNumber(out, tenths(a.airHeading.value));
        age(out, "headingAge", now, a.airHeading.valid);
    }
    if (a.alertSpi.known()) {
        flag(out, "alert", a.alertSpi.value.alert != 0);
        flag(out, "spi", a.alertSpi.value.spi != 0);
        age(out, "alertSpiAge", now, a.alertSpi.valid);
    }
    if (a.acasRa.known()) {
        // Active while not marked terminated.
        flag(out, "acasRa", !a.acasRa.value.terminated);
        age(out, "acasRaAge", now, a.acasRa.valid);
    }
    if (a.integrity.known()) {
        const Integrity& i = a.integrity.value;
        appendJsonKey(out, "nic");
        appendJsonInt(out, i.nic);
        if (i.rcMetres > 0) {
            appendJsonKey(out, "rc");
            appendJsonNumber(out, tenths(i.rcMetres));
        }
        if (i.hasNacp) {
            appendJsonKey(out, "nacp");
            appendJsonInt(out, i.nacp);
        }
        if (i.epuMetres > 0) {
            appendJsonKey(out, "epu");
            appendJsonNumber(out, tenths(i.epuMetres));
        }
        age(out, "integrityAge", now, a.integrity.valid);
    }
    if (a.adsbVersionKnown) {
        appendJsonKey(out, "adsbVersion");
        appendJsonInt(out, a.adsbVersion);
    }
}

void appendBody(std::string& out, const Aircraft& a, uint64_t now, const DescriptionLookup& describe)
{
    out += "{\"address\":\"";
    appendHexAddress(out, a.address);
    out += '"';
    if (a.callsign.known()) {
        // Eight characters padded with blanks; the browser gets them trimmed.
        size_t n = strnlen(a.callsign.value.data(), 8);
        while (n && a.callsign.value[n - 1] == ' ')
            --n;
        appendJsonKey(out, "callsign");
        appendJsonString(out, std::string_view(a.callsign.value.data(), n));
    }
    if (a.squawk.known()) {
        char buf[8];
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
    if (describe) {
        const std::string text = describe(a.address);
        if (!text.empty()) {
            appendJsonKey(out, "description");
            appendJsonString(out, text);
        }
    }
}

} // namespace

void appendAircraftJson(std::string& out, const Aircraft& a, uint64_t now, const DescriptionLookup& describe)
{
    appendBody(out, a, now, describe);
    out += '}';
}

std::string aircraftWithTrailJson(const Aircraft& a, uint64_t now, const std::vector<TrailPoint>& trail,
                                  const DescriptionLookup& describe)
{
    std::string out;
    out.reserve(256 + trail.size() * 40);
    appendBody(out, a, now, describe);
    appendJsonKey(out, "trail");
    out += '[';
    for (size_t i = 0; i < trail.size(); ++i) {
        const TrailPoint& p = trail[i];
        if (i)
            out += ',';
        out += '[';
        appendJsonNumber(out, p.lat);
        out += ',';
        appendJsonNumber(out, p.lon);
        out += ',';
        if (p.hasAltitude)
            appendJsonInt(out, p.altitude);
        else
            out += "null";
        out += ',';
        appendSeconds(out, now, p.at);
        out += ']';
    }
    out += "]}";
    return out;
}

std::string aircraftListJson(const std::vector<Aircraft>& aircraft, uint64_t now, uint64_t messages,
                             double messagesPerSecond, const DescriptionLookup& describe)
{
    std::string out;
    out.reserve(96 + aircraft.size() * 200);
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
        appendAircraftJson(out, aircraft[i], now, describe);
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
