#include "sim/frames.h"

#include "modes/crc.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<uint8_t> squitterData(uint32_t address, uint64_t me)
{
    std::vector<uint8_t> data = {static_cast<uint8_t>(0x8D), static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    for (int b = 6; b >= 0; --b)
        data.push_back(static_cast<uint8_t>(me >> (8 * b)));
    return data;
}

// Number of longitude zones (NZ = 15) at a latitude.
int longitudeZones(double lat)
{
    if (std::fabs(lat) >= 87.0)
        return lat == 87.0 || lat == -87.0 ? 2 : 1;
    if (lat == 0)
        return 59;
    const double a = 1 - std::cos(M_PI / (2 * 15));
    const double b = std::cos(M_PI / 180.0 * std::fabs(lat));
    return static_cast<int>(std::floor(2 * M_PI / std::acos(1 - a / (b * b))));
}

// 11-bit altitude in 25-ft steps from -1000 ft.
uint32_t altitudeSteps(int altitudeFeet)
{
    return static_cast<uint32_t>(std::clamp((altitudeFeet + 1000) / 25, 0, 0x7FF));
}

// Mode A code bits (octal digits A B C D as 0xABCD-ish nibbles) into the
// 13-bit identity field C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4.
uint32_t identityField(int squawk)
{
    const int a = (squawk / 1000) % 10, b = (squawk / 100) % 10, c = (squawk / 10) % 10, d = squawk % 10;
    auto bit = [](int digit, int weight) { return (digit & weight) ? 1u : 0u; };
    const uint32_t order[13] = {bit(c, 1), bit(a, 1), bit(c, 2), bit(a, 2), bit(c, 4), bit(a, 4), 0,
                                bit(b, 1), bit(d, 1), bit(b, 2), bit(d, 2), bit(b, 4), bit(d, 4)};
    uint32_t field = 0;
    for (uint32_t v : order)
        field = (field << 1) | v;
    return field;
}

// The first 32 bits of a DF 4/5 reply: format, flight status 0 (airborne),
// no downlink request or utility message, then the 13-bit field.
std::vector<uint8_t> surveillanceData(int df, uint32_t field13)
{
    const uint32_t head = (static_cast<uint32_t>(df) << 27) | (field13 & 0x1FFF);
    return {static_cast<uint8_t>(head >> 24), static_cast<uint8_t>(head >> 16), static_cast<uint8_t>(head >> 8),
            static_cast<uint8_t>(head)};
}

} // namespace

std::vector<uint8_t> synthBuildFrame(const std::vector<uint8_t>& data, uint32_t overlay)
{
    std::vector<uint8_t> frame(data);
    frame.resize(data.size() + 3, 0);
    crcSetParity(frame.data(), static_cast<int>(frame.size() * 8), overlay);
    return frame;
}

std::vector<uint8_t> synthAirbornePosition(uint32_t address, double lat, double lon, int altitudeFeet,
                                           bool odd)
{
    const double i = odd ? 1 : 0;
    const double dlat = 360.0 / (60 - i);
    auto mod = [](double a, double b) { return a - b * std::floor(a / b); };
    const double yz = std::floor(131072.0 * mod(lat, dlat) / dlat + 0.5);
    const double rlat = dlat * (yz / 131072.0 + std::floor(lat / dlat));
    const int nl = longitudeZones(rlat) - static_cast<int>(i);
    const double dlon = 360.0 / std::max(nl, 1);
    const double xz = std::floor(131072.0 * mod(lon, dlon) / dlon + 0.5);
    const uint32_t latField = static_cast<uint32_t>(yz) & 0x1FFFF;
    const uint32_t lonField = static_cast<uint32_t>(xz) & 0x1FFFF;
    const uint32_t n = altitudeSteps(altitudeFeet);
    const uint32_t alt = ((n & 0x7F0) << 1) | 0x10 | (n & 0xF);

    // ME: type 11 (5), surveillance status 0 (2), single antenna 0 (1),
    // altitude (12), time 0 (1), format (1), latitude (17), longitude (17).
    uint64_t me = 0;
    me = (me << 5) | 11;
    me = (me << 3) | 0;
    me = (me << 12) | alt;
    me = (me << 1) | 0;
    me = (me << 1) | (odd ? 1 : 0);
    me = (me << 17) | latField;
    me = (me << 17) | lonField;
    return synthBuildFrame(squitterData(address, me));
}

std::vector<uint8_t> synthIdentification(uint32_t address, const std::string& callsign, int category)
{
    // ME: type 4 (5), category (3), eight 6-bit characters.
    uint64_t me = (4u << 3) | (static_cast<uint32_t>(category) & 7u);
    for (size_t k = 0; k < 8; ++k) {
        const char c = k < callsign.size() ? callsign[k] : ' ';
        uint32_t code = 32; // space
        if (c >= 'A' && c <= 'Z')
            code = static_cast<uint32_t>(c - 'A' + 1);
        else if (c >= '0' && c <= '9')
            code = static_cast<uint32_t>(c);
        me = (me << 6) | code;
    }
    return synthBuildFrame(squitterData(address, me));
}

std::vector<uint8_t> synthVelocity(uint32_t address, double groundSpeedKnots, double trackDegrees,
                                   int verticalRateFpm)
{
    const double track = trackDegrees * M_PI / 180.0;
    const long east = std::lround(groundSpeedKnots * std::sin(track));
    const long north = std::lround(groundSpeedKnots * std::cos(track));
    auto component = [](long v) { return static_cast<uint64_t>(std::min<long>(std::labs(v) + 1, 1023)); };
    const long rate = std::lround(std::fabs(verticalRateFpm) / 64.0);
    const uint64_t rateField = verticalRateFpm == 0 ? 1 : static_cast<uint64_t>(std::min<long>(rate + 1, 511));

    // ME: type 19 (5), subtype 1 (3), intent 0, IFR 0, NUC 0 (5 bits in all),
    // east sign and speed (1 + 10), north sign and speed (1 + 10), vertical
    // rate source (barometric 1), sign and rate (1 + 9), 2 reserved, 8 bits
    // of height difference (none).
    uint64_t me = (19u << 3) | 1u;
    me = (me << 5) | 0;
    me = (me << 1) | (east < 0 ? 1 : 0);
    me = (me << 10) | component(east);
    me = (me << 1) | (north < 0 ? 1 : 0);
    me = (me << 10) | component(north);
    me = (me << 1) | 1;
    me = (me << 1) | (verticalRateFpm < 0 ? 1 : 0);
    me = (me << 9) | rateField;
    me = (me << 2) | 0;
    me = (me << 8) | 0;
    return synthBuildFrame(squitterData(address, me));
}

std::vector<uint8_t> synthAllCallReply(uint32_t address)
{
    return synthBuildFrame({static_cast<uint8_t>((11u << 3) | 5u), static_cast<uint8_t>(address >> 16),
                            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

std::vector<uint8_t> synthAltitudeReply(uint32_t address, int altitudeFeet)
{
    // 13 bits: C1 A1 C2 A2 C4 A4 (the top six of the 11-bit value), M = 0,
    // B1 (the next), Q = 1, then the last four.
    const uint32_t n = altitudeSteps(altitudeFeet);
    const uint32_t ac = ((n & 0x7E0) << 2) | ((n & 0x10) << 1) | 0x10 | (n & 0xF);
    return synthBuildFrame(surveillanceData(4, ac), address);
}

std::vector<uint8_t> synthIdentityReply(uint32_t address, int squawk)
{
    return synthBuildFrame(surveillanceData(5, identityField(squawk)), address);
}
