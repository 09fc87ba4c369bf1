#pragma once
#include "tracking/aircraft.h"
#include "tracking/receiver_location.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A description of an aircraft by its address (type, registration,
// operator) from the imported descriptions; empty when none is known.
using DescriptionLookup = std::function<std::string(uint32_t address)>;

// One aircraft as a JSON object: every value the table holds, its age in
// seconds as of `now` (the table's clock, in milliseconds) and its
// description when `describe` knows one. With the names of merged feeds'
// receivers (by feed number), also who heard it and who heard it best.
void appendAircraftJson(std::string& out, const Aircraft& a, uint64_t now, const DescriptionLookup& describe,
                        const std::vector<std::string>* receivers = nullptr);

// The same object with the record's trail appended as "trail":
// [[lat, lon, alt|null, age], ...], a point that starts a new segment (after
// a jump) with a fifth member 1.
std::string aircraftWithTrailJson(const Aircraft& a, uint64_t now, const DescriptionLookup& describe,
                                  const std::vector<std::string>* receivers = nullptr);

// The answer of /api/aircraft: {"now":..., "messages":..., "messagesPerSecond":..., "aircraft":[...]}.
std::string aircraftListJson(const std::vector<Aircraft>& aircraft, uint64_t now, uint64_t messages,
                             double messagesPerSecond, const DescriptionLookup& describe,
                             const std::vector<std::string>* receivers = nullptr);

// What /api/receiver tells about the program and what it receives.
struct ReceiverInfo {
    std::string version;
    std::string source; // "stick", "recording", "feed", "demo"
    std::string status; // the source's latest word on its link
    bool running = false;
    std::optional<ReceiverLocation> location;
    double uptimeSeconds = 0;
    uint64_t messages = 0;
    double messagesPerSecond = 0;
    size_t aircraft = 0;
    std::string mapAttribution; // the drawn tiles' data sources; empty: none told
};
std::string receiverJson(const ReceiverInfo& info);
