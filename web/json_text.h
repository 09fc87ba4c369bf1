#pragma once
// Small pieces of JSON text: the web interface writes its answers straight
// into strings, which keeps a table of a thousand aircraft well under a
// millisecond.
#include <cstdint>
#include <string>
#include <string_view>

// `text` as a JSON string, quotes included; control characters and bytes
// that are not UTF-8 text are escaped so that any callsign or description
// yields valid JSON.
void appendJsonString(std::string& out, std::string_view text);
// A finite number, or null.
void appendJsonNumber(std::string& out, double value);
// A float in its own shortest digits (as a double it would show more).
void appendJsonFloat(std::string& out, float value);
void appendJsonInt(std::string& out, long long value);
// Six hex digits, seven or eight when the address carries a non-ICAO marker.
void appendHexAddress(std::string& out, uint32_t address);
// `,"name":` (no comma when out ends in '{' or '[').
void appendJsonKey(std::string& out, const char* name);
