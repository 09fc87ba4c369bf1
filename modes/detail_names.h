#pragma once
// Names of the coded values of modes/message_detail.h, as the outputs and
// the views show them.
#include <cstdint>
#include <string>

// "A3" (set A..D, code 0..7).
std::string categoryText(uint8_t set, uint8_t code);
// "large", "rotorcraft", ...; "" for no information or reserved codes.
const char* categoryName(uint8_t set, uint8_t code);

// The kind of symbol a map draws for an emitter category.
enum class EmitterKind { Unknown, Light, Jet, Heavy, Rotorcraft, Glider, Balloon, Drone, Vehicle, Obstacle };
EmitterKind emitterKind(uint8_t set, uint8_t code);

// Emergency/priority status: "none", "general", "lifeguard", ...
const char* emergencyName(uint8_t state);

// "barometric" or "geometric".
const char* verticalRateSourceName(uint8_t source);
