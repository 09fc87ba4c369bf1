#pragma once
#include "modes/decode.h"
#include "modes/mode_s.h"
#include "tracking/aircraft.h"

#include <string>
#include <vector>

// One decode object on one line: "frame", "result" and, for accepted frames,
// the decoded fields named as in ModesMessage. "frame" is the first
// `frameBytes` bytes of `frame` in upper-case hex: the frame as it was given
// (7 or 14 bytes; a caller printing decoded frames passes bitCount / 8).
std::string messageToJson(const uint8_t* frame, int frameBytes, DecodeResult result, const ModesMessage& mm);

// The aircraft table as one JSON array on one line, in the order given.
// With `detail`, each aircraft's decoded detail follows its other values
// (appendAircraftDetailJson). With the names of merged feeds, each aircraft
// also says which receivers heard it ("receivers"), the strongest level of
// its latest reply ("strongestLevel") and who heard it so
// ("strongestReceiver").
std::string aircraftTableToJson(const std::vector<Aircraft>& aircraft, bool detail = false,
                                const std::vector<std::string>* receiverNames = nullptr);

// "4840D6", or "1ABCDEF" with the non-ICAO marker.
std::string addressToHex(uint32_t address);

// As messageToJson, appended to `out` (no line end), for callers that reuse
// one buffer for many lines.
// With `detail`, the message's decoded detail follows its other fields
// (appendMessageDetailJson).
void appendMessageJson(std::string& out, const uint8_t* frame, int frameBytes, DecodeResult result,
                       const ModesMessage& mm, bool detail = false);

// "None", "ModeS", "ModeSChecked", "Tisb" or "Adsb".
const char* originName(FieldOrigin origin);

// The decoded detail of a message, and the detail block of an aircraft's
// record, as members appended to an open object (",\"key\":value..."). Both
// come after the fields above in every line these functions write.
void appendMessageDetailJson(std::string& out, const ModesMessage& mm);
void appendAircraftDetailJson(std::string& out, const Aircraft& a);
