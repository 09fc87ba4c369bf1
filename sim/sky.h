#pragma once
// A simulated sky for the demo: aircraft around a place flying plausible
// tracks (departures climbing out, arrivals descending towards the centre,
// overflights at cruise levels, with turns now and then), and the replies
// their transponders send as they fly.
#include "sim/random.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SkyOptions {
    double centreLat = 51.47; // the London area: Heathrow, Gatwick and their traffic
    double centreLon = -0.45;
    double radiusKm = 170;    // aircraft leaving this range are replaced by new ones
    int aircraftCount = 30;
    uint64_t seed = 1;
    // For this long after the start identification and all-call replies come
    // more often, so that the list fills with names at once.
    double startBurstSeconds = 10;
};

// One reply on the air.
struct SkyReply {
    double time = 0; // seconds from the start
    std::vector<uint8_t> frame;
    double snrDb = 0;
};

struct SimAircraft {
    enum class Kind { Departure, Arrival, Overflight };
    Kind kind = Kind::Overflight;
    uint32_t address = 0;
    std::string callsign;
    int squawk = 0; // four octal digits written as a decimal number
    double lat = 0, lon = 0;
    double altitude = 0;     // feet
    double targetAltitude = 0;
    double verticalRate = 0; // ft/min while climbing or descending
    double heading = 0;      // degrees, also the track over ground
    double speed = 0;        // knots over ground
    double turnLeft = 0;     // degrees of the current turn still to go (signed)
    double nextTurn = 0;     // time of the next turn
    double time = 0;         // when the state above was true
    double snrOffsetDb = 0;  // antenna and transponder differences
    // Next reply times and the CPR format of the next position.
    double nextPosition = 0, nextVelocity = 0, nextIdent = 0, nextAllCall = 0, nextAltitudeReply = 0,
           nextIdentityReply = 0;
    bool oddNext = false;
    // The latest positions sent in position squitters, newest last.
    std::vector<std::array<double, 2>> sentPositions;
};

class SimulatedSky {
public:
    explicit SimulatedSky(const SkyOptions& options = {});
    // Moves the sky on to `seconds` from the start and appends the replies
    // sent since the previous call, in order of time.
    void advance(double seconds, std::vector<SkyReply>& out);
    const std::vector<SimAircraft>& aircraft() const { return aircraft_; }
    const SkyOptions& options() const { return options_; }
    double now() const { return now_; }

private:
    SimAircraft spawn(bool initial);
    void move(SimAircraft& a, double to);
    double distanceKm(const SimAircraft& a) const;
    double bearingToCentre(const SimAircraft& a) const;
    uint32_t newAddress();
    SkyReply reply(const SimAircraft& a, double time, std::vector<uint8_t> frame);

    SkyOptions options_;
    SimRandom rng_;
    std::vector<SimAircraft> aircraft_;
    double now_ = 0;
};

// Kilometres between two points (haversine on a sphere of the Earth's mean radius).
double skyDistanceKm(double lat1, double lon1, double lat2, double lon2);
