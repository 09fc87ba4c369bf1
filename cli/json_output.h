#pragma once
#include "modes/mode_s.h"
#include "tracking/aircraft.h"

#include <string>
#include <vector>

// One decode object on one line: "frame", "result" and, for accepted frames,
// the decoded fields named as in ModesMessage. `frame` is the raw frame as
// given (its bit count decides how many bytes are printed).
std::string messageToJson(const uint8_t* frame, int frameBytes, int result, const ModesMessage& mm);

// The aircraft table as one JSON array on one line, in the order given.
std::string aircraftTableToJson(const std::vector<Aircraft>& aircraft);

// "4840D6", or "1ABCDEF" with the non-ICAO marker.
std::string addressToHex(uint32_t address);
