#include "web/aircraft_json.h"
#include "web/json_text.h"

#include <cstring>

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
    // Vertical rate and emitter category join here once the table keeps them.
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
    out += '}';
    return out;
}
