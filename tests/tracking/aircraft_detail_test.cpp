// The detail block of the aircraft record: values with their age, the
// emergency mark, integrity by ADS-B version, and Comm-B registers judged
// with what ADS-B said of the same aircraft.
#include "support/mode_s_frames.h"
#include "base/clock.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "tracking/aircraft.h"
#include "tracking/aircraft_detail.h"

#include <gtest/gtest.h>

namespace {

// The only address given to the filter, and the address every frame here carries.
constexpr uint32_t kAddress = 0x4840D6;

class AircraftDetailTest : public ::testing::Test {
protected:
    // The manual clock starts at a fixed millisecond time, so update times and expiry can be
    // checked exactly.
    AircraftDetailTest() : clock_(1700000000000), table_(&clock_) { filter_.add(kAddress); }

    const Aircraft& merge(const Frame& f)
    {
        ModesMessage mm{};
        // Decoding must accept the frame, which needs kAddress to be in the filter.
        EXPECT_EQ(decodeModesFrame(&mm, f.data(), filter_), DecodeResult::Accepted);
        return *table_.update(mm);
    }
    Aircraft record() const
    {
        // Exactly one aircraft is expected; if there is none, an empty record is returned so the
        // test can go on.
        const auto all = table_.snapshot();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Aircraft{} : all.front();
    }

    ManualClock clock_;
    AircraftTable table_;
    IcaoFilter filter_;
};

// Airborne velocity over ground, 424 kt on track 225, climbing at
// (rateField - 1) * 64 ft/min by barometer.
Frame velocity(int rateField)
{
    return extendedSquitter(kAddress, 19, [&](Frame& f) {
        // Subtype 1 of type 19. The speed fields hold speed + 1, so 301 means 300 kt. West and
        // south at 300 kt each give track 225 and a ground speed of √(300² + 300²) ≈ 424 kt.
        setMeBits(f, 6, 8, 1);
        setMeBits(f, 14, 14, 1); // west
        setMeBits(f, 15, 24, 301);
        setMeBits(f, 25, 25, 1); // south: 300 kt each way, track 225
        setMeBits(f, 26, 35, 301);
        setMeBits(f, 36, 36, 1);
        // The sign bit 37 is left clear, so the rate is a climb: field 14 gives 13 × 64 = 832.
        setMeBits(f, 38, 46, uint32_t(rateField));
    });
}

Frame identity(uint32_t code13)
{
    // A DF 5 reply whose 13-bit identity code is placed at frame bits 20 to 32.
    return addressParityReply(5, kAddress, [&](Frame& f) { setFrameBits(f, 20, 32, code13); });
}

Frame opStatus(uint32_t version, uint32_t nicA, uint32_t nacp)
{
    return extendedSquitter(kAddress, 31, [&](Frame& f) {
        // ME bits 41 to 43 hold the version, bit 44 holds NIC supplement A, and bits 45 to 48 hold
        // NACp.
        setMeBits(f, 41, 43, version);
        setMeBits(f, 44, 44, nicA);
        setMeBits(f, 45, 48, nacp);
    });
}

Frame position(int type, uint32_t nicB)
{
    return extendedSquitter(kAddress, type, [&](Frame& f) {
        // ME bit 8 holds NIC supplement B; the altitude and CPR fields around it stay fixed.
        setMeBits(f, 8, 8, nicB);
        setMeBits(f, 9, 20, 0x0C38);
        setMeBits(f, 23, 39, 93000);
        setMeBits(f, 40, 56, 51372);
    });
}

} // namespace

TEST_F(AircraftDetailTest, ValuesKeepTheirAgeAndExpireAsThePartsFieldsDo)
{
    merge(velocity(14)); // climbing at 832 ft/min
    merge(identity(0x0808)); // a second message: the aircraft outlives its first minute
    Aircraft a = record();
    ASSERT_TRUE(a.verticalRate.known());
    EXPECT_EQ(a.verticalRate.value.rate, 832);
    EXPECT_EQ(a.verticalRate.value.source, 1);
    // The age is kept as the clock time of the message that set the value.
    EXPECT_EQ(a.verticalRate.valid.updatedAt, 1700000000000u);
    EXPECT_TRUE(a.onGround.known());

    // Still known at 69 999 ms and gone at 70 000 ms: the vertical rate expires at exactly 70 s.
    clock_.advance(69999);
    table_.removeStale(clock_.nowMilliseconds());
    EXPECT_TRUE(record().verticalRate.known());
    clock_.advance(1);
    table_.removeStale(clock_.nowMilliseconds());
    EXPECT_FALSE(record().verticalRate.known());
}

TEST_F(AircraftDetailTest, EmergencySquawksAndStatusMarkTheAircraft)
{
    merge(identity(0b0101010101010)); // 7700
    EXPECT_TRUE(record().inEmergency());
    merge(identity(0b0100000001000)); // 1200
    EXPECT_FALSE(record().inEmergency());

    // Type 28, subtype 1, with emergency state 3. The squawk inside is 1200, yet the aircraft is
    // marked because the state is not zero.
    merge(extendedSquitter(kAddress, 28, [](Frame& f) {
        setMeBits(f, 6, 8, 1);
        setMeBits(f, 9, 11, 3); // minimum fuel
        setMeBits(f, 12, 24, 0b0100000001000);
    }));
    EXPECT_TRUE(record().inEmergency());
    EXPECT_EQ(record().emergencyState.value, 3);
}

TEST_F(AircraftDetailTest, IntegrityFollowsTheVersionOfTheOperationalStatus)
{
    // Version 0 until an operational status says otherwise: NUCp 7 of type 11.
    merge(position(11, 1));
    Aircraft a = record();
    ASSERT_TRUE(a.integrity.known());
    EXPECT_EQ(a.integrity.value.version, 0);
    EXPECT_EQ(a.integrity.value.nic, 7);
    // NUCp 7 has a containment radius of 185.2 m, that is 0.1 NM.
    EXPECT_DOUBLE_EQ(a.integrity.value.rcMetres, 185.2);

    // Version 2 with NIC supplement A and B: type 11 is NIC 9 (75 m); NACp 9 (30 m).
    merge(opStatus(2, 1, 9));
    merge(position(11, 1));
    a = record();
    EXPECT_EQ(a.adsbVersion, 2);
    EXPECT_EQ(a.integrity.value.nic, 9);
    EXPECT_DOUBLE_EQ(a.integrity.value.rcMetres, 75);
    EXPECT_DOUBLE_EQ(a.integrity.value.epuMetres, 30);
    // Supplement B cleared: NIC 8 (0.1 NM).
    merge(position(11, 0));
    EXPECT_EQ(record().integrity.value.nic, 8);
    // Supplement A cleared by a new operational status, B set again: still NIC 8.
    merge(opStatus(2, 0, 9));
    merge(position(11, 1));
    // NIC 9 needs both supplements set; with A now clear, B alone leaves NIC 8.
    EXPECT_EQ(record().integrity.value.nic, 8);
}

TEST(Containment, RadiusByTypeCodeSupplementsAndVersion)
{
    struct Case {
        int version, tc, a, b, c, nic;
        double rc;
    } cases[] = {
        {1, 9, 0, 0, 0, 11, 7.5},    {2, 11, 1, 1, 0, 9, 75},      {2, 11, 1, 0, 0, 8, 185.2},
        {1, 11, 1, 0, 0, 9, 75},     {2, 13, 1, 1, 0, 6, 555.6},   {2, 13, 0, 1, 0, 6, 1111.2},
        {2, 13, 0, 0, 0, 6, 926},    {2, 16, 1, 1, 0, 3, 7408},    {1, 16, 0, 0, 0, 2, 14816},
        {2, 17, 0, 0, 0, 1, 37040},  {2, 18, 0, 0, 0, 0, 0},       {2, 7, 1, 0, 0, 9, 75},
        {2, 8, 1, 0, 1, 7, 370.4},   {2, 8, 0, 0, 1, 6, 555.6},    {1, 8, 1, 0, 1, 0, 0},
        {2, 20, 0, 0, 0, 11, 7.5},   {0, 11, 0, 0, 0, 7, 185.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " type " << c.tc);
        const Containment got = containmentFor(c.version, c.tc, c.a, c.b, c.c);
        EXPECT_EQ(got.nic, c.nic);
        EXPECT_NEAR(got.rcMetres, c.rc, 0.01);
    }
    // NACp 11 bounds the position to 3 m, and NACp 0 gives 0.
    EXPECT_DOUBLE_EQ(nacpBoundMetres(11), 3);
    EXPECT_DOUBLE_EQ(nacpBoundMetres(0), 0);
    // NUCp 7 gives 92.6 m.
    EXPECT_NEAR(nucpAccuracyMetres(7), 92.6, 0.01);
}

TEST_F(AircraftDetailTest, CommBRegistersAreKeptOnlyWhenOneReadingFits)
{
    // Fits 5,0 (track 223.9) and 6,0 (heading 0.2) alone: nothing kept
    // without ADS-B, 5,0 once ADS-B says the aircraft tracks 225 degrees.
    const Frame both = addressParityReply(20, kAddress, [](Frame& f) {
        // The ME bits here hold values that parse as a track in register 5,0 and as a heading in
        // register 6,0, so by themselves the bits cannot choose between them.
        setMeBits(f, 1, 1, 1);
        setMeBits(f, 12, 13, 0b11);
        setMeBits(f, 14, 23, 250);
        setMeBits(f, 46, 46, 1);
        setMeBits(f, 47, 56, 125);
    });
    merge(both);
    for (const auto& reg : record().commB)
        EXPECT_FALSE(reg.known());
    // Rate field 1 means 0 ft/min; the frame supplies the ADS-B track of 225 degrees.
    merge(velocity(1));
    // The same Comm-B reply is merged again, now that a track is known to compare against.
    merge(both);
    const Aircraft a = record();
    ASSERT_TRUE(a.commB[CommB50].known());
    EXPECT_FALSE(a.commB[CommB60].known());
    // 223.9 lies near the ADS-B track of 225, so register 5,0 is kept.
    EXPECT_NEAR(readCommB(CommB50, a.commB[CommB50].value.data()).trueTrack, 223.9, 0.1);
}

TEST_F(AircraftDetailTest, ResolutionAdvisoriesAgeFaster)
{
    merge(extendedSquitter(kAddress, 28, [](Frame& f) {
        // Subtype 2 of type 28 carries a resolution advisory.
        setMeBits(f, 6, 8, 2);
        setMeBits(f, 9, 22, 0x2000);
    }));
    ASSERT_TRUE(record().acasRa.known());
    clock_.advance(30000);
    // A fresh message keeps the aircraft itself in the table while the advisory is aged out.
    merge(identity(0x0808));
    table_.removeStale(clock_.nowMilliseconds());
    // The advisory is gone after 30 s, well before the 70 s the vertical rate lasted.
    EXPECT_FALSE(record().acasRa.known());
}
