/*
 * Maps the coded values of the decoded detail to display strings and map symbol kinds. Every
 * lookup masks its inputs (set to 2 bits, code and state to 3), so any byte value stays inside the
 * tables.
 */
#include "modes/detail_names.h"

namespace {

// Emitter categories by set (A: type codes 4, B: 3, C: 2, D: 1) and code.
const char* const kCategoryNames[4][8] = {
    {"", "light", "small", "large", "high vortex large", "heavy", "high performance", "rotorcraft"},
    {"", "glider", "lighter than air", "parachutist", "ultralight", "", "UAV", "space vehicle"},
    {"", "surface emergency vehicle", "surface service vehicle", "point obstacle", "cluster obstacle",
     "line obstacle", "", ""},
    {"", "", "", "", "", "", "", ""},
};

} // namespace

std::string categoryText(uint8_t set, uint8_t code)
{
    std::string s;
    // Set 1, code 3 gives "B3"; set 5 is masked to 1, giving "B" as well.
    s += char('A' + (set & 3));
    s += char('0' + (code & 7));
    return s;
}

// Returns "" for code 0, for unassigned codes and for all of set D.
const char* categoryName(uint8_t set, uint8_t code) { return kCategoryNames[set & 3][code & 7]; }

EmitterKind emitterKind(uint8_t set, uint8_t code)
{
    // e.g. set 0, code 5 gives Heavy; set 3 (D) and code 0 always give Unknown.
    switch (set & 3) {
    case 0:
        switch (code & 7) {
        case 1: return EmitterKind::Light;
        case 2: case 3: case 6: return EmitterKind::Jet;
        case 4: case 5: return EmitterKind::Heavy;
        case 7: return EmitterKind::Rotorcraft;
        default: return EmitterKind::Unknown;
        }
    case 1:
        switch (code & 7) {
        case 1: case 3: case 4: return EmitterKind::Glider;
        case 2: return EmitterKind::Balloon;
        case 6: return EmitterKind::Drone;
        default: return EmitterKind::Unknown;
        }
    case 2:
        switch (code & 7) {
        case 1: case 2: return EmitterKind::Vehicle;
        case 3: case 4: case 5: return EmitterKind::Obstacle;
        default: return EmitterKind::Unknown;
        }
    default:
        return EmitterKind::Unknown;
    }
}

const char* emergencyName(uint8_t state)
{
    static const char* const names[8] = {"none", "general", "lifeguard", "minimum fuel", "no communications",
                                         "unlawful interference", "downed aircraft", "reserved"};
    return names[state & 7];
}

// Any non-zero source counts as barometric.
const char* verticalRateSourceName(uint8_t source) { return source ? "barometric" : "geometric"; }
