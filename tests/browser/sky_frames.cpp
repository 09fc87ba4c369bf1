// Prints the frames of a small sky of aircraft flying gentle turns around
// a place, one AVR line each, in the order of time (a few climbing or
// descending, of other categories, one squawking 7700): with
// `aerovane-cli synth --rate R` (R = aircraft x 3 per second) every second of
// the recording moves each aircraft on by a second of flight.
//   aerovane-sky-frames [AIRCRAFT [SECONDS [LAT,LON]]]
#include "net/formats.h"
#include "sim/frames.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 12;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    double lat0 = 51.47, lon0 = -0.45;
    if (argc > 3)
        std::sscanf(argv[3], "%lf,%lf", &lat0, &lon0);
    const char* names[] = {"BAW123", "DLH4XY", "AFR77", "KLM1023", "EZY44K", "RYR8TB", "UAL901", "SAS12",
                           "IBE3201", "VIR25", "TAP540", "AUA88"};
    for (int s = 0; s < seconds; ++s) {
        for (int k = 0; k < count; ++k) {
            const uint32_t address = 0x400000 + 0x1111 * uint32_t(k + 1);
            // Spread over the area, each on its own heading and speed.
            const double startTrack = std::fmod(k * 137.5, 360.0);
            const double knots = 250 + (k * 37) % 250;
            const double startNm = 15 + (k * 23) % 90;
            const double bearing = std::fmod(k * 61.0, 360.0) * M_PI / 180;
            // Each turns gently (a third of a degree a second, every other
            // one to the left), so that its trail is no straight line.
            const double turn = (k % 2 ? -1 : 1) * (1.0 / 3) * M_PI / 180; // radians a second
            const double radiusNm = knots / 3600.0 / std::fabs(turn);
            const double t0 = startTrack * M_PI / 180, t = t0 + turn * s;
            const double side = turn > 0 ? 1 : -1;
            const double track = std::fmod(t * 180 / M_PI + 720, 360.0);
            const double dLatNm = startNm * std::cos(bearing) + side * radiusNm * (std::sin(t) - std::sin(t0));
            const double dLonNm = startNm * std::sin(bearing) + side * radiusNm * (std::cos(t0) - std::cos(t));
            const double lat = lat0 + dLatNm / 60;
            const double lon = lon0 + dLonNm / (60 * std::cos(lat0 * M_PI / 180));
            const int altitude = 3000 + (k * 2900) % 36000;
            // Some climb, some descend, some hold their level.
            const int verticalRate = k % 3 == 0 ? 1536 : k % 3 == 1 ? -1216 : 0;
            // A few of other emitter categories among the large jets.
            const int category = k == 1 ? 5 : k == 4 ? 1 : k == 7 ? 7 : 3;
            std::vector<std::vector<uint8_t>> frames = {synthAirbornePosition(address, lat, lon, altitude, s % 2 == 1),
                                                        synthVelocity(address, knots, track, verticalRate)};
            const std::string name = k < 12 ? names[k] : "TEST" + std::to_string(k);
            if (s % 5 == 0)
                frames.push_back(synthIdentification(address, name, category));
            else if (k == 5 && s % 5 == 2)
                frames.push_back(synthIdentityReply(address, 7700)); // one in an emergency
            else
                frames.push_back(synthAirbornePosition(address, lat, lon, altitude, s % 2 == 0));
            for (const auto& f : frames) {
                std::string line;
                appendAvrLine(line, f.data(), int(f.size()));
                std::fputs(line.c_str(), stdout);
            }
        }
    }
    return 0;
}
