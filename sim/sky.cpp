/*
 * Simulates traffic around a centre point and turns it into timed Mode S replies. SimulatedSky
 * keeps a population of SimAircraft, each a departure, arrival or overflight with six reply times
 * of its own. advance() repeatedly takes the earliest reply due before the requested time, flies
 * that aircraft to it with move(), builds the frame with an SNR from its slant range and
 * reschedules that reply. It then flies every aircraft to the new time and replaces, through
 * spawn(), any that landed or left.
 */
#include "sim/sky.h"

#include "sim/frames.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kDegree = M_PI / 180.0;
constexpr double kTurnRate = 3.0;        // degrees per second: a standard rate turn
constexpr double kAcceleration = 1.5;    // knots per second
constexpr size_t kSentPositionsKept = 8;

// Wraps into [0, 360); fmod keeps the sign of its argument, so -30 becomes 330.
double normaliseDegrees(double d)
{
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// -180 .. 180
double headingDifference(double to, double from)
{
    // Example: to 10, from 350 gives -340, normalised to 20, a right turn of 20 degrees.
    double d = normaliseDegrees(to - from);
    return d > 180 ? d - 360 : d;
}

// The speed an airliner flies at this altitude, roughly: slow near the
// ground, about 480 knots over ground at cruise levels.
double speedForAltitude(double feet) { return 190.0 + std::clamp(feet, 0.0, 40000.0) * 0.0072; }

// A point `km` away from (lat, lon) along `bearing`.
void travel(double& lat, double& lon, double bearing, double km)
{
    // Great-circle destination on a sphere; d is the angular distance in radians, and the result
    // longitude is wrapped into [-180, 180).
    const double d = km / kEarthRadiusKm, b = bearing * kDegree;
    const double p1 = lat * kDegree, l1 = lon * kDegree;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
    const double l2 = l1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    lat = p2 / kDegree;
    lon = normaliseDegrees(l2 / kDegree + 180.0) - 180.0;
}

double bearing(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = lat1 * kDegree, p2 = lat2 * kDegree, dl = (lon2 - lon1) * kDegree;
    return normaliseDegrees(
        std::atan2(std::sin(dl) * std::cos(p2), std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)) /
        kDegree);
}

const char* const kAirlines[] = {"BAW", "EZY", "RYR", "DLH", "AFR", "KLM", "VIR", "SHT", "EIN",
                                 "IBE", "SWR", "TAP", "UAE", "AAL", "UAL", "DAL", "QTR", "SAS"};

// Address blocks of European states (first address, size).
const uint32_t kAddressBlocks[][2] = {{0x400000, 0x40000}, {0x3C0000, 0x40000}, {0x380000, 0x40000},
                                      {0x480000, 0x8000},  {0x4CA000, 0x1000},  {0x340000, 0x40000}};

} // namespace

// Haversine distance; min(1, ...) keeps rounding from pushing asin's argument past 1.
double skyDistanceKm(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = lat1 * kDegree, p2 = lat2 * kDegree;
    const double dp = p2 - p1, dl = (lon2 - lon1) * kDegree;
    const double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

// Clamps the centre latitude to 80 degrees either way and a negative count to zero, then spawns
// the first population with initial = true, spread through the area.
SimulatedSky::SimulatedSky(const SkyOptions& options) : options_(options), rng_(options.seed ^ 0x5C1E5ULL)
{
    options_.centreLat = std::clamp(options_.centreLat, -80.0, 80.0);
    options_.aircraftCount = std::max(options_.aircraftCount, 0);
    for (int k = 0; k < options_.aircraftCount; ++k)
        aircraft_.push_back(spawn(true));
}

uint32_t SimulatedSky::newAddress()
{
    // Picks a random block, then an address inside it, until no current aircraft uses that
    // address.
    for (;;) {
        const auto& block = kAddressBlocks[rng_.below(std::size(kAddressBlocks))];
        const uint32_t address = block[0] + rng_.below(block[1]);
        if (std::none_of(aircraft_.begin(), aircraft_.end(), [&](const SimAircraft& a) { return a.address == address; }))
            return address;
    }
}

SimAircraft SimulatedSky::spawn(bool initial)
{
    SimAircraft a;
    a.address = newAddress();
    a.callsign = std::string(kAirlines[rng_.below(std::size(kAirlines))]) + std::to_string(1 + rng_.below(2999));
    // Each squawk digit is octal (0-7); rejects 7500, 7600, 7700 and any code with a leading 0,
    // such as 0347.
    do {
        a.squawk = 0;
        for (int digit = 0; digit < 4; ++digit)
            a.squawk = a.squawk * 10 + static_cast<int>(rng_.below(8));
    } while (a.squawk == 7500 || a.squawk == 7600 || a.squawk == 7700 || a.squawk < 1000);
    a.time = now_;
    a.snrOffsetDb = rng_.uniform(-3, 3);

    const double radius = options_.radiusKm;
    const double pick = rng_.uniform();
    const double outward = rng_.uniform(0, 360);
    a.lat = options_.centreLat;
    a.lon = options_.centreLon;
    // pick splits the kinds about 30% departures, 30% arrivals and 40% overflights.
    if (pick < 0.3) {
        // Departing from the centre, climbing out.
        a.kind = SimAircraft::Kind::Departure;
        const double km = initial ? rng_.uniform(3, radius * 0.6) : rng_.uniform(2, 8);
        travel(a.lat, a.lon, outward, km);
        a.heading = normaliseDegrees(outward + rng_.uniform(-20, 20));
        a.targetAltitude = 1000.0 * std::round(rng_.uniform(28, 39));
        a.verticalRate = rng_.uniform(1800, 2800);
        a.altitude = std::min(a.targetAltitude, 1500.0 + km * 190.0);
    } else if (pick < 0.6) {
        // Arriving from the edge, descending towards the centre.
        a.kind = SimAircraft::Kind::Arrival;
        const double km = initial ? rng_.uniform(25, radius) : radius * rng_.uniform(0.9, 0.98);
        travel(a.lat, a.lon, outward, km);
        a.heading = normaliseDegrees(outward + 180 + rng_.uniform(-15, 15));
        a.targetAltitude = 2500;
        a.altitude = std::min(37000.0, 2500.0 + km * 170.0);
        // Example: spawned 100 km out, altitude is min(37000, 2500 + 17000) = 19500 ft; 330.4 kt
        // is about 10.2 km/min, so about 9.8 minutes to go and a descent of 17000 / 9.8, about
        // 1730 ft/min, inside the 600-2800 clamp.
        const double minutesToGo = km / (speedForAltitude(a.altitude) * 1.852 / 60.0);
        a.verticalRate = std::clamp((a.altitude - a.targetAltitude) / std::max(minutesToGo, 1.0), 600.0, 2800.0);
    } else {
        // Crossing at a cruise level.
        a.kind = SimAircraft::Kind::Overflight;
        if (initial) {
            // The square root of a uniform value spreads initial overflights evenly by area
            // instead of bunching them near the centre.
            travel(a.lat, a.lon, outward, radius * std::sqrt(rng_.uniform()));
            a.heading = rng_.uniform(0, 360);
        } else {
            travel(a.lat, a.lon, outward, radius * 0.97);
            a.heading = normaliseDegrees(outward + 180 + rng_.uniform(-40, 40));
        }
        a.altitude = a.targetAltitude = 1000.0 * std::round(rng_.uniform(30, 40));
        a.verticalRate = 0;
    }
    a.speed = speedForAltitude(a.altitude);
    a.nextTurn = now_ + rng_.uniform(20, 120);

    // Replies begin at once, each kind at its own moment.
    a.nextPosition = now_ + rng_.uniform(0, 0.5);
    a.nextVelocity = now_ + rng_.uniform(0, 0.5);
    a.nextIdent = now_ + rng_.uniform(0, 1.0);
    a.nextAllCall = now_ + rng_.uniform(0, 1.0);
    a.nextAltitudeReply = now_ + rng_.uniform(0.5, 3.0);
    a.nextIdentityReply = now_ + rng_.uniform(0.5, 3.0);
    a.oddNext = rng_.uniform() < 0.5;
    return a;
}

double SimulatedSky::distanceKm(const SimAircraft& a) const
{
    return skyDistanceKm(options_.centreLat, options_.centreLon, a.lat, a.lon);
}

double SimulatedSky::bearingToCentre(const SimAircraft& a) const
{
    return bearing(a.lat, a.lon, options_.centreLat, options_.centreLon);
}

void SimulatedSky::move(SimAircraft& a, double to)
{
    // Flies in steps of at most one second, so a 2.5 s gap becomes steps of 1, 1 and 0.5; turn,
    // climb and speed are updated each step before the aircraft moves along its heading.
    while (a.time < to) {
        const double step = std::min(1.0, to - a.time);
        a.time += step;
        // Arrivals keep steering for the centre; the others turn now and then.
        if (a.kind == SimAircraft::Kind::Arrival && a.turnLeft == 0) {
            // An arrival aims at the centre: a heading error over 3 degrees becomes a turn of that
            // size.
            const double off = headingDifference(bearingToCentre(a), a.heading);
            if (std::fabs(off) > 3)
                a.turnLeft = off;
        } else if (a.kind != SimAircraft::Kind::Arrival && a.time >= a.nextTurn) {
            a.turnLeft = (rng_.uniform() < 0.5 ? -1 : 1) * rng_.uniform(10, 50);
            a.nextTurn = a.time + rng_.uniform(40, 150);
        }
        if (a.turnLeft != 0) {
            // Each step turns by the smaller of what remains and kTurnRate * step, keeping the
            // sign; with 10 left and a 1 s step it turns 3, leaving 7.
            const double turn = std::copysign(std::min(std::fabs(a.turnLeft), kTurnRate * step), a.turnLeft);
            a.heading = normaliseDegrees(a.heading + turn);
            a.turnLeft -= turn;
            if (std::fabs(a.turnLeft) < 1e-9)
                a.turnLeft = 0;
        }
        const double climb = a.targetAltitude - a.altitude;
        if (climb != 0) {
            // verticalRate is in ft/min, so a step changes altitude by rate * step / 60, never
            // past the target.
            const double change = std::min(std::fabs(climb), a.verticalRate * step / 60.0);
            a.altitude += std::copysign(change, climb);
        }
        const double targetSpeed = speedForAltitude(a.altitude);
        // Speed eases toward the altitude's speed by at most 1.5 kt per second; knots times 1.852
        // is km/h, divided by 3600 for km per second.
        a.speed += std::clamp(targetSpeed - a.speed, -kAcceleration * step, kAcceleration * step);
        travel(a.lat, a.lon, a.heading, a.speed * 1.852 * step / 3600.0);
    }
}

SkyReply SimulatedSky::reply(const SimAircraft& a, double time, std::vector<uint8_t> frame)
{
    // Free-space loss: 6 dB less for every doubling of the slant range.
    const double groundKm = distanceKm(a);
    const double heightKm = a.altitude * 0.0003048;
    const double slantKm = std::max(5.0, std::sqrt(groundKm * groundKm + heightKm * heightKm));
    SkyReply r;
    r.time = time;
    r.frame = std::move(frame);
    // With no offset or jitter, 5 km or less gives 46 dB and 40 km gives 46 - 18.1 = 27.9 dB; the
    // result is then clamped to 6-45 dB.
    r.snrDb = std::clamp(46.0 - 20.0 * std::log10(slantKm / 5.0) + a.snrOffsetDb + rng_.uniform(-1.5, 1.5), 6.0, 45.0);
    return r;
}

void SimulatedSky::advance(double seconds, std::vector<SkyReply>& out)
{
    // burst is decided once per call: while now_ is still before startBurstSeconds, identification
    // and all-call replies are rescheduled more often.
    const bool burst = now_ < options_.startBurstSeconds;
    for (;;) {
        // The earliest reply due before `seconds`.
        SimAircraft* next = nullptr;
        double* due = nullptr;
        // A linear scan of every reply time of every aircraft; ties keep the first found. Each
        // reply is rescheduled after its own time, so replies come out in time order.
        for (SimAircraft& a : aircraft_) {
            for (double* t : {&a.nextPosition, &a.nextVelocity, &a.nextIdent, &a.nextAllCall,
                              &a.nextAltitudeReply, &a.nextIdentityReply}) {
                if (*t < seconds && (!due || *t < *due)) {
                    next = &a;
                    due = t;
                }
            }
        }
        if (!next)
            break;
        SimAircraft& a = *next;
        const double t = *due;
        // Only this aircraft is flown, to the reply's time, so the frame carries its position and
        // altitude at that moment.
        move(a, t);
        const int altitude = static_cast<int>(std::lround(a.altitude));
        if (due == &a.nextPosition) {
            out.push_back(reply(a, t, synthAirbornePosition(a.address, a.lat, a.lon, altitude, a.oddNext)));
            a.sentPositions.push_back({a.lat, a.lon});
            if (a.sentPositions.size() > kSentPositionsKept)
                a.sentPositions.erase(a.sentPositions.begin());
            a.oddNext = !a.oddNext;
            *due = t + rng_.uniform(0.4, 0.6);
        } else if (due == &a.nextVelocity) {
            const double climb = a.targetAltitude - a.altitude;
            const int rate = climb == 0 ? 0 : static_cast<int>(std::copysign(a.verticalRate, climb));
            out.push_back(reply(a, t, synthVelocity(a.address, a.speed, a.heading, rate)));
            *due = t + rng_.uniform(0.4, 0.6);
        } else if (due == &a.nextIdent) {
            out.push_back(reply(a, t, synthIdentification(a.address, a.callsign)));
            *due = t + (burst ? rng_.uniform(0.8, 1.2) : rng_.uniform(4.8, 5.2));
        } else if (due == &a.nextAllCall) {
            out.push_back(reply(a, t, synthAllCallReply(a.address)));
            *due = t + (burst ? rng_.uniform(0.6, 1.0) : rng_.uniform(1.5, 2.5));
        } else if (due == &a.nextAltitudeReply) {
            out.push_back(reply(a, t, synthAltitudeReply(a.address, altitude)));
            *due = t + rng_.uniform(1.5, 3.0);
        } else {
            out.push_back(reply(a, t, synthIdentityReply(a.address, a.squawk)));
            *due = t + rng_.uniform(2.0, 4.0);
        }
    }
    now_ = std::max(now_, seconds);
    // Aircraft that left the area or landed make room for new ones.
    for (SimAircraft& a : aircraft_) {
        move(a, now_);
        const double km = distanceKm(a);
        // An arrival counts as landed within 6 km, or within 20 km at or below 2600 ft; anything
        // beyond 108% of the radius has left.
        const bool landed = a.kind == SimAircraft::Kind::Arrival && (km < 6 || (km < 20 && a.altitude <= 2600));
        // Assigning over a replaces it in place, so the population size does not change here.
        if (landed || km > options_.radiusKm * 1.08)
            a = spawn(false);
    }
}
