#pragma once
// Mode S replies built from what an aircraft would say: the frames the test
// recordings and the demo's simulated sky put on the air.
#include <cstdint>
#include <string>
#include <vector>

// A frame with its parity field: `data` holds the frame without the last 3
// bytes (4 or 11 bytes); the parity is the CRC of the data XOR `overlay`
// (0 for DF 11/17/18, the aircraft address for address/parity replies).
std::vector<uint8_t> synthBuildFrame(const std::vector<uint8_t>& data, uint32_t overlay = 0);

// An airborne position squitter (DF 17, type 11, barometric altitude in
// 25-ft steps) for a position, encoded in the even or odd CPR format.
std::vector<uint8_t> synthAirbornePosition(uint32_t address, double lat, double lon, int altitudeFeet,
                                           bool odd);

// An identification squitter (DF 17, type 4, category A3 or A`category`):
// up to eight characters of A-Z, 0-9 and space; others are sent as spaces.
std::vector<uint8_t> synthIdentification(uint32_t address, const std::string& callsign, int category = 3);

// An airborne velocity squitter over ground (DF 17, type 19, subtype 1):
// ground speed in knots along a track in degrees, vertical rate in ft/min.
std::vector<uint8_t> synthVelocity(uint32_t address, double groundSpeedKnots, double trackDegrees,
                                   int verticalRateFpm);

// An all-call reply (DF 11, capability 5, interrogator 0).
std::vector<uint8_t> synthAllCallReply(uint32_t address);

// Surveillance replies with address/parity: altitude (DF 4, 25-ft steps)
// and identity (DF 5, the squawk's four octal digits written as a decimal
// number, e.g. 7000).
std::vector<uint8_t> synthAltitudeReply(uint32_t address, int altitudeFeet);
std::vector<uint8_t> synthIdentityReply(uint32_t address, int squawk);
