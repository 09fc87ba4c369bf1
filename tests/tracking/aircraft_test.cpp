/*
 * Exercises AircraftTable, the per-address record store fed by ModesMessage updates, against a
 * ManualClock so that every timestamp in the expectations is exact. Tests add messages with
 * update, read detached copies through snapshot, and drive expiry through removeStale,
 * periodicUpdate and clear. The expected numbers fix the rules. New records go to the head. A
 * record heard once is dropped 60 s after it was last seen, and one heard more often after 300 s.
 * A field keeps its value against a lower-ranked source until it goes stale at 60 s, and it
 * expires at 70 s. A threaded test and a capped table check the locking and the eviction order.
 */
#include "base/clock.h"
#include "receiver/samples.h"
#include "tracking/aircraft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace {

// Start of the manual clock in milliseconds; every expectation is written as an offset from it.
constexpr uint64_t kT0 = 1700000000000;

// Carries only an address and a source. Value initialisation leaves every has* flag at zero, so
// update only counts the message and refreshes the seen time.
ModesMessage message(uint32_t address, FieldOrigin origin = FieldOrigin::Adsb)
{
    ModesMessage m{};
    m.address = address;
    m.origin = origin;
    return m;
}

// Marks the altitude as barometric, the only kind these tests see stored in the altitude field; a
// geometric one leaves that field absent.
ModesMessage altitudeMessage(uint32_t address, FieldOrigin origin, int32_t feet)
{
    ModesMessage m = message(address, origin);
    m.hasAltitude = 1;
    m.altitude = feet;
    m.altitudeKind = AltitudeBarometric;
    return m;
}

// Each test gets its own clock and table. The table is given the clock's address, so clock_ must
// stay declared before table_ for it to be built first.
class AircraftTest : public ::testing::Test {
protected:

    // The one record of `address` as a copy, or nullptr-equivalent empty optional.
    bool find(uint32_t address, Aircraft* out)
    {
        // Searches a snapshot, so the record copied out is the state at the moment of the call,
        // and later updates do not change it.
        for (const Aircraft& a : table_.snapshot()) {
            if (a.address == address) {
                *out = a;
                return true;
            }
        }
        return false;
    }
    Aircraft get(uint32_t address)
    {
        Aircraft a{};
        // A missing address fails the test but still returns a zeroed record, so the checks that
        // follow compare against zeros.
        EXPECT_TRUE(find(address, &a)) << std::hex << address;
        return a;
    }
    bool present(uint32_t address)
    {
        Aircraft a{};
        return find(address, &a);
    }

    ManualClock clock_{kT0};
    AircraftTable table_{&clock_};
};

TEST_F(AircraftTest, NewAircraftGoToTheHeadAndSnapshotsAreDetached)
{
    // update returns a pointer into the table, and a new record starts with messages at 1.
    Aircraft* first = table_.update(message(0x111111));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->messages, 1);
    // The 5 ms step gives the second message of 0x111111 a seen time distinct from its first.
    clock_.advance(5);
    table_.update(message(0x222222));
    table_.update(message(0x111111));

    // Order is by creation, newest first: 0x222222 was created after 0x111111, and hearing
    // 0x111111 again does not move it forward.
    const auto table = table_.snapshot();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].address, 0x222222u);
    EXPECT_EQ(table[1].address, 0x111111u);
    EXPECT_EQ(table[1].messages, 2);
    EXPECT_EQ(table[1].seen, kT0 + 5);
    // The pointer from the first update still addresses the same record, so existing records are
    // changed in place.
    EXPECT_EQ(table_.update(message(0x111111)), first); // the table keeps its records in place
}

TEST_F(AircraftTest, NonIcaoAddressIsAnAircraftOfItsOwn)
{
    table_.update(altitudeMessage(0xABCDEF, FieldOrigin::Adsb, 1000));
    // OR-ing kNonIcaoMarker into the address makes a separate key, so the TIS-B altitude never
    // competes with the ADS-B one under the trust rules.
    table_.update(altitudeMessage(0xABCDEF | kNonIcaoMarker, FieldOrigin::Tisb, 2000));
    ASSERT_EQ(table_.count(), 2u);
    EXPECT_EQ(get(0xABCDEF).altitude.value, 1000);
    EXPECT_EQ(get(0xABCDEF | kNonIcaoMarker).altitude.value, 2000);
}

TEST_F(AircraftTest, SilentAircraftAreRemoved)
{
    table_.update(message(0x000001)); // heard once
    table_.update(message(0x000002));
    table_.update(message(0x000002)); // heard twice

    // A record heard once survives while now is at most seen + 60000 and is dropped at seen +
    // 60001.
    table_.removeStale(kT0 + 60000);
    EXPECT_TRUE(present(0x000001));
    table_.removeStale(kT0 + 60001);
    EXPECT_FALSE(present(0x000001));
    EXPECT_TRUE(present(0x000002));
    // A second message raises the allowance to 300000 ms after seen, with the same boundary at +1.
    table_.removeStale(kT0 + 300000);
    EXPECT_TRUE(present(0x000002));
    table_.removeStale(kT0 + 300001);
    EXPECT_FALSE(present(0x000002));
    EXPECT_EQ(table_.count(), 0u);
}

TEST_F(AircraftTest, RemovalKeepsTheOrderOfTheOthers)
{
    // Addresses 1 to 5 are created in order, so 5 ends up at the head. The odd ones get a second
    // message and outlive the 60001 ms pass.
    for (uint32_t a = 1; a <= 5; ++a) {
        table_.update(message(a));
        if (a % 2)
            table_.update(message(a)); // odd ones heard twice
    }
    // Drops 2 and 4, the ones heard once; the survivors keep their relative order 5, 3, 1.
    table_.removeStale(kT0 + 60001);
    const auto table = table_.snapshot();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].address, 5u);
    EXPECT_EQ(table[1].address, 3u);
    EXPECT_EQ(table[2].address, 1u);
}

TEST_F(AircraftTest, SeenInTheFutureCountsAsLongSilent)
{
    table_.update(message(0x000001));
    table_.update(message(0x000001));
    // A now earlier than seen removes even a twice-heard record instead of treating the negative
    // age as fresh.
    table_.removeStale(kT0 - 1);
    EXPECT_EQ(table_.count(), 0u);
}

TEST_F(AircraftTest, PeriodicPassRunsAtMostOncePerSecond)
{
    table_.update(message(0x000001));
    // periodicUpdate reads the clock itself. When it runs, it removes stale records and schedules
    // the next pass 1000 ms later.
    clock_.set(kT0 + 60000);
    table_.periodicUpdate(); // runs; nothing due yet; next pass at +61000
    clock_.set(kT0 + 60500);
    table_.periodicUpdate(); // too early
    EXPECT_EQ(table_.count(), 1u);
    // The pass due at +61000 runs, and the once-heard record seen at kT0 is now more than 60000 ms
    // old.
    clock_.set(kT0 + 61000);
    table_.periodicUpdate();
    EXPECT_EQ(table_.count(), 0u);

    // Clearing the table also resets the timer: the next call runs at once.
    table_.clear();
    // A record seen 100 s before kT0 is long silent at +61500, so removing it proves that the pass
    // ran before +62000.
    clock_.set(kT0 - 100000);
    table_.update(message(0x000002));
    clock_.set(kT0 + 61500); // before the pass due at +62000
    table_.periodicUpdate();
    EXPECT_EQ(table_.count(), 0u);
}

TEST_F(AircraftTest, MoreTrustedValueStandsUntilItIsStale)
{
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::Adsb, 10000));
    // One millisecond before the ADS-B value goes stale, the Mode S value is refused.
    clock_.set(kT0 + 59999);
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::ModeS, 20000));
    Aircraft a = get(0x4840D6);
    EXPECT_EQ(a.altitude.value, 10000);
    EXPECT_EQ(a.altitude.valid.origin, FieldOrigin::Adsb);
    EXPECT_EQ(a.altitude.valid.updatedAt, kT0);
    EXPECT_EQ(a.messages, 2); // the message still counts

    // At staleAt exactly, the lower-ranked source is accepted and the validity is restamped from
    // now: stale at +60000 and expired at +70000 after that.
    clock_.set(kT0 + 60000);
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::ModeS, 20000));
    a = get(0x4840D6);
    EXPECT_EQ(a.altitude.value, 20000);
    EXPECT_EQ(a.altitude.valid.origin, FieldOrigin::ModeS);
    EXPECT_EQ(a.altitude.valid.updatedAt, kT0 + 60000);
    EXPECT_EQ(a.altitude.valid.staleAt, kT0 + 120000);
    EXPECT_EQ(a.altitude.valid.expiresAt, kT0 + 130000);
}

TEST_F(AircraftTest, LessOrEquallyTrustedValueIsReplacedAtOnce)
{
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::ModeS, 10000));
    // Equal rank replaces the value even within the same millisecond.
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::ModeS, 10100)); // same millisecond
    EXPECT_EQ(get(0x4840D6).altitude.value, 10100);
    // Mode S to ADS-B: the higher-ranked source replaces the value at once.
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::Adsb, 10200));
    EXPECT_EQ(get(0x4840D6).altitude.value, 10200);
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::Adsb, 10300));
    EXPECT_EQ(get(0x4840D6).altitude.value, 10300);
    // TIS-B ranks below ADS-B, so the fresh ADS-B value stands.
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::Tisb, 10400));
    EXPECT_EQ(get(0x4840D6).altitude.value, 10300);
}

TEST_F(AircraftTest, EachValueGoesToItsOwnFieldWithItsOwnValidity)
{
    ModesMessage m = message(0x4840D6, FieldOrigin::Adsb);
    m.hasAltitude = 1;
    m.altitude = 5000;
    m.altitudeKind = AltitudeGeometric; // GNSS height: not the altitude
    m.hasSquawk = 1;
    m.squawk = 0x7700;
    m.hasHeading = 1;
    m.heading = 183;
    m.hasSpeed = 1;
    m.speed = 159;
    // Ground speed fills speed; indicated and true speed land in speedIas and speedTas, each with
    // its own validity.
    m.speedKind = SpeedGround;
    m.hasCallsign = 1;
    std::memcpy(m.callsign, "KLM1023 ", 9);
    m.hasCpr = 1;
    m.cprKind = CprAirborne;
    m.cprLat = 1111;
    m.cprLon = 2222;
    m.cprNucp = 7;
    table_.update(m);

    ModesMessage ias = message(0x4840D6, FieldOrigin::Adsb);
    ias.hasSpeed = 1;
    ias.speed = 250;
    ias.speedKind = SpeedIndicated;
    ias.hasCpr = 1;
    // cprOdd selects the slot that is written. Kind, lat, lon and nucp are copied from the message
    // as given.
    ias.cprOdd = 1;
    ias.cprKind = CprSurface;
    ias.cprLat = 3333;
    ias.cprLon = 4444;
    ias.cprNucp = 6;
    table_.update(ias);
    // speedTas holds nothing yet, so the TIS-B value is taken despite its lower rank.
    ModesMessage tas = message(0x4840D6, FieldOrigin::Tisb);
    tas.hasSpeed = 1;
    tas.speed = 270;
    tas.speedKind = SpeedTrue;
    table_.update(tas);

    const Aircraft a = get(0x4840D6);
    EXPECT_EQ(a.altitude.valid.origin, FieldOrigin::None);
    EXPECT_EQ(a.squawk.value, 0x7700);
    EXPECT_EQ(a.heading.value, 183);
    EXPECT_EQ(a.speed.value, 159);
    EXPECT_EQ(a.speedIas.value, 250);
    EXPECT_EQ(a.speedTas.value, 270);
    EXPECT_EQ(a.speedTas.valid.origin, FieldOrigin::Tisb);
    EXPECT_STREQ(a.callsign.value.data(), "KLM1023 ");
    EXPECT_EQ(a.evenCpr.valid.origin, FieldOrigin::Adsb);
    EXPECT_EQ(a.evenCpr.value.kind, CprAirborne);
    EXPECT_EQ(a.evenCpr.value.lat, 1111);
    EXPECT_EQ(a.evenCpr.value.lon, 2222);
    EXPECT_EQ(a.evenCpr.value.nucp, 7);
    EXPECT_EQ(a.oddCpr.value.kind, CprSurface);
    EXPECT_EQ(a.oddCpr.value.lat, 3333);
    EXPECT_EQ(a.oddCpr.value.lon, 4444);
    EXPECT_EQ(a.oddCpr.value.nucp, 6);
    // All three messages count, including those whose fields went to separate slots.
    EXPECT_EQ(a.messages, 3);
}

TEST_F(AircraftTest, ValuesExpireSeventySecondsAfterTheirUpdate)
{
    ModesMessage m = altitudeMessage(0x4840D6, FieldOrigin::Adsb, 5000);
    m.hasSquawk = 1;
    m.hasHeading = 1;
    m.hasSpeed = 1;
    m.hasCallsign = 1;
    m.hasCpr = 1;
    // The first message fills the even slot, the second the odd slot and the indicated speed, and
    // the third the true speed without CPR, so every field is set at kT0.
    table_.update(m);
    m.cprOdd = 1;
    m.speedKind = SpeedIndicated;
    table_.update(m);
    m.speedKind = SpeedTrue;
    m.hasCpr = 0;
    Aircraft* record = table_.update(m);
    {
        // Writes through the returned pointer while holding the table's own mutex, because the
        // record lives in shared table state.
        std::lock_guard<std::mutex> lock(table_.lock());
        record->position.valid = record->altitude.valid;
    }
    clock_.set(kT0 + 30000);
    table_.update(message(0x4840D6)); // keeps the aircraft itself alive

    // Every field was stamped at kT0, so at +69999 none has expired yet.
    table_.removeStale(kT0 + 69999);
    Aircraft a = get(0x4840D6);
    const FieldValidity* all[] = {&a.callsign.valid, &a.altitude.valid, &a.speed.valid, &a.speedIas.valid,
                                  &a.speedTas.valid, &a.heading.valid,  &a.squawk.valid, &a.oddCpr.valid,
                                  &a.evenCpr.valid,  &a.position.valid};
    for (const FieldValidity* v : all)
        EXPECT_NE(v->origin, FieldOrigin::None) << (v - &a.callsign.valid);

    // At +70000 each validity is cleared to FieldOrigin::None.
    table_.removeStale(kT0 + 70000);
    a = get(0x4840D6);
    for (const FieldValidity* v : all)
        EXPECT_EQ(v->origin, FieldOrigin::None);
    EXPECT_EQ(a.altitude.value, 5000); // the stale number stays behind, marked absent
}

TEST_F(AircraftTest, ExpiredValueAcceptsAnySource)
{
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::Adsb, 5000));
    // A second message puts the record in the heard-twice class, so removeStale at +70000 expires
    // the field but keeps the aircraft.
    table_.update(message(0x4840D6));
    table_.removeStale(kT0 + 70000);
    clock_.set(kT0 + 70000);
    // With the ADS-B value expired, a Mode S value is accepted even though it ranks lower.
    table_.update(altitudeMessage(0x4840D6, FieldOrigin::ModeS, 6000));
    EXPECT_EQ(get(0x4840D6).altitude.value, 6000);
}

// The window thread takes snapshots while the receiver thread merges, expires
// and removes records. Run under ThreadSanitizer to check the locking.
TEST_F(AircraftTest, SnapshotsWhileTheReceiverWrites)
{
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // A sliding set of 50 addresses per round out of 1000, 20 s apart:
        // records are created, changed, expired and freed all the time.
        for (int round = 0; round < 400; ++round) {
            for (uint32_t k = 0; k < 50; ++k) {
                // Round r uses addresses 0x400001 + (50r .. 50r+49) mod 1000, so each address
                // comes back only after 20 rounds, 400 s later, long after its record was dropped
                // as heard once.
                const uint32_t address = 0x400001 + (uint32_t(round) * 50 + k) % 1000;
                table_.update(altitudeMessage(address, FieldOrigin::Adsb, round));
            }
            clock_.advance(20000);
            // Clock steps of 20 s let each periodicUpdate run and drop the once-heard records more
            // than 60000 ms old.
            table_.periodicUpdate();
        }
        done = true;
    });
    size_t snapshots = 0;
    // Keeps reading until the writer is done and at least one snapshot was taken, so the checks
    // run even if the writer finishes first.
    while (!done || snapshots == 0) {
        for (const Aircraft& a : table_.snapshot()) {
            ASSERT_GE(a.address, 0x400001u);
            ASSERT_LE(a.address, 0x400000u + 1000);
            ASSERT_GE(a.messages, 1);
        }
        ++snapshots;
    }
    writer.join();
    EXPECT_GT(snapshots, 0u);
    EXPECT_GT(table_.count(), 0u);
    // Only the last few rounds of 50 fresh, once-heard records can remain.
    EXPECT_LE(table_.count(), 200u); // silent ones were freed
}

} // namespace

TEST_F(AircraftTest, TheTableIsCappedDroppingTheLeastHeardFirst)
{
    ManualClock clock(1'765'000'000'000ULL);
    // The second argument caps the table at 100 records.
    AircraftTable capped(&clock, 100);
    auto hear = [&](uint32_t address) {
        ModesMessage m{};
        m.address = address;
        m.origin = FieldOrigin::Adsb;
        capped.update(m);
    };
    // Ten aircraft heard twice, the oldest of all; then a flood of new addresses.
    for (uint32_t i = 0; i < 10; ++i) {
        hear(0xA00000 + i);
        hear(0xA00000 + i);
    }
    // The warning text is compared whole, so it must be printed exactly once across 1000
    // overflowing inserts.
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 1000; ++i) {
        clock.advance(10);
        hear(0xB00000 + i);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "The aircraft table is full (100 aircraft): the least heard are dropped to make room for new ones.\n");
    EXPECT_LE(capped.count(), 100u);
    // Nearly every one of the 1000 new once-heard addresses had to be evicted to stay at 100.
    EXPECT_GT(capped.evicted(), 900u);
    std::set<uint32_t> kept;
    for (const Aircraft& a : capped.snapshot())
        kept.insert(a.address);
    // Twice-heard records outrank once-heard ones even though they are the oldest, so eviction
    // spares them.
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_TRUE(kept.count(0xA00000 + i)) << i;
    EXPECT_TRUE(kept.count(0xB00000 + 999)); // the newest stays
    EXPECT_FALSE(kept.count(0xB00000));      // the oldest heard once went first
}
