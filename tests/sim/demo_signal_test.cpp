// The demo's simulated sky: its frames decode to what the aircraft said, and
// its signal, made as samples, goes through the whole receiver chain
// (ring, demodulator, parity, address filter, decoder, table) to a table
// of the simulated aircraft at the places they were.
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "pipeline/signal_clock.h"
#include "support/receiver_fixture.h"
#include "sim/demo_signal.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

using Frame = std::vector<uint8_t>;

ModesMessage decodeFrame(const Frame& frame, IcaoFilter& filter, DecodeResult* result = nullptr)
{
    ModesMessage mm{};
    uint8_t bytes[14] = {};
    std::copy(frame.begin(), frame.end(), bytes);
    const DecodeResult r = decodeModesFrame(&mm, bytes, filter);
    if (result)
        *result = r;
    return mm;
}

TEST(SimFrames, DecodeToWhatTheAircraftSaid)
{
    IcaoFilter filter;
    constexpr uint32_t kAddress = 0x40621D;
    DecodeResult result = DecodeResult::Accepted;

    // DF 4 and DF 5 carry the address only in their parity: unknown until
    // an all-call reply or a squitter has announced it.
    decodeFrame(synthAltitudeReply(kAddress, 11000), filter, &result);
    EXPECT_NE(result, DecodeResult::Accepted);
    const ModesMessage allCall = decodeFrame(synthAllCallReply(kAddress), filter, &result);
    EXPECT_EQ(result, DecodeResult::Accepted);
    EXPECT_EQ(allCall.downlinkFormat, 11);
    EXPECT_EQ(allCall.address, kAddress);

    for (int feet : {-1000, 0, 2500, 11025, 36975, 41000}) {
        const ModesMessage mm = decodeFrame(synthAltitudeReply(kAddress, feet), filter, &result);
        EXPECT_EQ(result, DecodeResult::Accepted) << feet;
        EXPECT_EQ(mm.downlinkFormat, 4);
        EXPECT_TRUE(mm.hasAltitude);
        EXPECT_EQ(mm.altitude, feet);
    }
    for (const auto& [squawk, nibbles] : std::vector<std::pair<int, int>>{{7000, 0x7000}, {1234, 0x1234}, {4567, 0x4567}, {2001, 0x2001}}) {
        const ModesMessage mm = decodeFrame(synthIdentityReply(kAddress, squawk), filter, &result);
        EXPECT_EQ(result, DecodeResult::Accepted) << squawk;
        EXPECT_EQ(mm.downlinkFormat, 5);
        EXPECT_TRUE(mm.hasSquawk);
        EXPECT_EQ(mm.squawk, nibbles) << squawk;
    }

    const ModesMessage ident = decodeFrame(synthIdentification(kAddress, "BAW123"), filter, &result);
    EXPECT_EQ(result, DecodeResult::Accepted);
    EXPECT_TRUE(ident.hasCallsign);
    EXPECT_STREQ(ident.callsign, "BAW123  ");

    struct VelocityCase {
        double knots, track;
        int rate;
        int heading;
    };
    for (const VelocityCase& c : {VelocityCase{450, 90, 0, 90}, VelocityCase{250, 225, -1500, 225},
                                  VelocityCase{310, 10, 2000, 10}, VelocityCase{480, 300, 64, 300}}) {
        const ModesMessage mm = decodeFrame(synthVelocity(kAddress, c.knots, c.track, c.rate), filter, &result);
        EXPECT_EQ(result, DecodeResult::Accepted);
        ASSERT_TRUE(mm.hasSpeed && mm.hasHeading) << c.track;
        EXPECT_NEAR(mm.speed, c.knots, 1.0);
        EXPECT_NEAR(mm.heading, c.heading, 1.0);
    }
}

TEST(SimulatedSky, AircraftFlyPlausiblyAndStayAround)
{
    SkyOptions options;
    options.seed = 7;
    SimulatedSky sky(options);
    ASSERT_EQ(sky.aircraft().size(), size_t(options.aircraftCount));
    std::map<uint32_t, SimAircraft> before;
    for (const SimAircraft& a : sky.aircraft())
        before[a.address] = a;

    std::vector<SkyReply> replies;
    sky.advance(10.0, replies);
    // About six replies a second per aircraft, in order of time.
    EXPECT_GT(replies.size(), size_t(options.aircraftCount) * 40);
    for (size_t k = 1; k < replies.size(); ++k)
        ASSERT_LE(replies[k - 1].time, replies[k].time);
    for (const SkyReply& r : replies) {
        EXPECT_GE(r.snrDb, 6.0);
        EXPECT_LE(r.snrDb, 45.0);
    }

    for (const SimAircraft& a : sky.aircraft()) {
        EXPECT_LE(skyDistanceKm(options.centreLat, options.centreLon, a.lat, a.lon), options.radiusKm * 1.08);
        EXPECT_GE(a.altitude, 1000);
        EXPECT_LE(a.altitude, 41000);
        EXPECT_GT(a.speed, 150);
        EXPECT_LT(a.speed, 520);
        const auto it = before.find(a.address);
        if (it == before.end())
            continue; // a new one in place of one that left
        // Ten seconds at airliner speeds: one to two and a half kilometres.
        const double km = skyDistanceKm(it->second.lat, it->second.lon, a.lat, a.lon);
        EXPECT_GT(km, 0.8) << a.callsign;
        EXPECT_LT(km, 2.7) << a.callsign;
        EXPECT_LE(std::fabs(a.altitude - it->second.altitude), 10 * 2800 / 60.0 + 1) << a.callsign;
    }
}

class DemoSignalTest : public ReceiverFixture {
protected:
    // Plays `seconds` of the demo through a receiver on the signal's clock.
    std::vector<Aircraft> play(const std::shared_ptr<DemoSignal>& signal)
    {
        SampleSource source;
        source.kind = SampleSource::Kind::Generated;
        source.generator = signal;
        ReceiverOptions o = options();
        o.logMessages = false;
        return playRecordingOnSignalClock(source, o);
    }
};

TEST_F(DemoSignalTest, RepliesDecodeIntoATableOfTheSimulatedAircraftAtTheirPlaces)
{
    SkyOptions options;
    options.seed = 3;
    auto signal = std::make_shared<DemoSignal>(options, 10.0);
    std::map<uint32_t, bool> everInSky;
    for (const SimAircraft& a : signal->sky().aircraft())
        everInSky[a.address] = true;
    const std::vector<Aircraft> table = play(signal);
    EXPECT_GE(signal->seconds(), 10.0);

    std::map<uint32_t, const SimAircraft*> sky;
    for (const SimAircraft& a : signal->sky().aircraft()) {
        sky[a.address] = &a;
        everInSky[a.address] = true;
    }

    int placed = 0, named = 0;
    for (const Aircraft& a : table) {
        // Nothing invented: every address is one the sky had.
        EXPECT_TRUE(everInSky.count(a.address)) << std::hex << a.address;
        const auto it = sky.find(a.address);
        if (it == sky.end()) // left the sky and was replaced meanwhile
            continue;
        const SimAircraft& truth = *it->second;
        if (a.callsign.known()) {
            ++named;
            EXPECT_EQ(std::string(a.callsign.value.data()).substr(0, truth.callsign.size()), truth.callsign);
        }
        if (a.squawk.known()) {
            const int s = truth.squawk;
            EXPECT_EQ(a.squawk.value, ((s / 1000) << 12) | ((s / 100 % 10) << 8) | ((s / 10 % 10) << 4) | (s % 10));
        }
        if (a.altitude.known()) {
            EXPECT_NEAR(a.altitude.value, truth.altitude, 400) << truth.callsign;
        }
        if (!a.position.known())
            continue;
        ++placed;
        // The table holds the position of one of the latest squitters, to
        // within the CPR format's few metres.
        double best = 1e9;
        for (const auto& sent : truth.sentPositions)
            best = std::min(best, skyDistanceKm(sent[0], sent[1], a.position.value.lat, a.position.value.lon));
        EXPECT_LT(best * 1000.0, 15.0) << truth.callsign;
    }
    // Alive within ten seconds: nearly every aircraft on the map, and named.
    EXPECT_GE(placed, options.aircraftCount * 8 / 10);
    EXPECT_GE(named, options.aircraftCount * 8 / 10);
    EXPECT_LE(table.size(), size_t(options.aircraftCount) + 6);
}

TEST_F(DemoSignalTest, SignalEndsAfterItsDurationAndTheSameSeedGivesTheSameSamples)
{
    SkyOptions options;
    options.seed = 11;
    DemoSignal a(options, 0.2), b(options, 0.2);
    std::vector<uint8_t> blockA(kSdrBlockBytes), blockB(kSdrBlockBytes);
    int blocks = 0;
    while (a.generate(blockA.data(), blockA.size())) {
        ASSERT_TRUE(b.generate(blockB.data(), blockB.size()));
        ASSERT_EQ(blockA, blockB);
        ++blocks;
    }
    EXPECT_EQ(blocks, 4); // 0.2 s in blocks of 131072 samples
    EXPECT_FALSE(b.generate(blockB.data(), blockB.size()));
}

} // namespace
