// The sample ring fed by the block callback, the magnitude conversion and the
// background step, driven directly on the test thread.
#include "support/receiver_fixture.h"

#include "base/clock.h"

#include <gmock/gmock.h>

#include <algorithm>

using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// Drives a SampleRing by hand on the test thread, with the table-based unsigned 8-bit converter.
class RingTest : public ReceiverFixture {
protected:
    // The stick's block path into the ring.
    void feed(std::vector<uint8_t>& block) { ring.acceptBlock(block.data(), static_cast<uint32_t>(block.size()), true); }
    // True when slot data[326 + k] holds the magnitude of the pair at bytes[2k].
    static bool holdsMagnitudes(const MagBuffer& slot, const uint8_t* bytes, uint32_t n)
    {
        for (uint32_t k = 0; k < n; ++k)
            if (slot.data[326 + k] != magnitudeOf(bytes + 2 * k))
                return false;
        return true;
    }
    static bool overlapIsZero(const MagBuffer& slot)
    {
        return std::all_of(slot.data, slot.data + 326, [](uint16_t v) { return v == 0; });
    }

    // The table must be declared before the ring, because members are built in declaration order
    // and the ring keeps a reference to the table.
    MagnitudeTable table;
    SampleRing ring{table, convertUc8Table};
};

TEST_F(RingTest, StateAfterInit)
{
    EXPECT_EQ(kOverlapSamples, 326u);
    EXPECT_EQ(kSlotCount, 12u);
    EXPECT_EQ(kSdrBlockBytes, 262144u);
    // Only the first flags true, second false pairing at 2.4 million samples per second gets the
    // table converter; the other pairings shown get none.
    EXPECT_EQ(chooseConverter(true, false, 2400000.0), &convertUc8Table);
    EXPECT_EQ(ring.converter(), &convertUc8Table);
    EXPECT_EQ(ring.lockCheck(), 0);
    EXPECT_EQ(chooseConverter(false, false, 2400000.0), nullptr);
    EXPECT_EQ(chooseConverter(true, true, 2400000.0), nullptr);
}

TEST_F(RingTest, MagnitudeTableValues)
{
    // The table is indexed by q * 256 + i, with one entry for every pair of bytes.
    auto at = [&](int i, int q) { return table[static_cast<uint32_t>(q * 256 + i)]; };
    EXPECT_EQ(at(127, 127), 363);
    EXPECT_EQ(at(128, 128), 363);
    EXPECT_EQ(at(127, 128), 363);
    EXPECT_EQ(at(0, 0), 65535);
    EXPECT_EQ(at(255, 255), 65535);
    EXPECT_EQ(at(0, 127), 65535);
    EXPECT_EQ(at(200, 100), 39856);
}

TEST_F(RingTest, ConversionOfEmptyAndCentredBlocks)
{
    // 0xBEEF marks untouched entries, proving nothing is written past the count.
    std::vector<uint16_t> out(40, 0xBEEF);
    std::vector<uint8_t> centred(2 * 37, 127);
    convertUc8Table(table.data(), centred.data(), out.data(), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint16_t v) { return v == 0xBEEF; }));

    // 37 = four steps of eight and five one by one.
    convertUc8Table(table.data(), centred.data(), out.data(), 37);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 37, [](uint16_t v) { return v == 363; }));
    EXPECT_TRUE(std::all_of(out.begin() + 37, out.end(), [](uint16_t v) { return v == 0xBEEF; }));

    std::vector<uint8_t> random = randomBlock(2 * 37, 7);
    convertUc8Table(table.data(), random.data(), out.data(), 37);
    for (int k = 0; k < 37; ++k)
        EXPECT_EQ(out[k], magnitudeOf(&random[2 * k])) << k;
}

TEST_F(RingTest, FirstSlotHasAZeroOverlapAndTheNextCopiesTheEndOfThePrevious)
{
    auto a = randomBlock(262144, 1), b = randomBlock(262144, 2);
    feed(a);
    feed(b);
    const MagBuffer& s0 = ring.slot(0);
    const MagBuffer& s1 = ring.slot(1);
    // The first slot has no previous slot, so its overlap stays zero.
    EXPECT_TRUE(overlapIsZero(s0));
    EXPECT_EQ(s0.length, 131072u);
    EXPECT_TRUE(holdsMagnitudes(s0, a.data(), 131072));
    EXPECT_TRUE(holdsMagnitudes(s1, b.data(), 131072));
    // The overlap of s1 equals s0's last 326 samples, which start at index 131072 because s0 holds
    // 326 + 131072 samples.
    EXPECT_TRUE(std::equal(s1.data, s1.data + 326, s0.data + 131072));
    EXPECT_EQ(ring.writeSlot(), 2u);
    // Slot 2 is next to be written and is still empty.
    EXPECT_EQ(ring.slot(2).length, 0u);
}

TEST_F(RingTest, OversizedBlockLosesItsFirstSampleAndIsReported)
{
    // 262146 bytes make 131073 pairs, one more than a slot holds, so the first pair is dropped and
    // counted.
    auto big = randomBlock(262146, 3);
    CaptureStderr();
    feed(big);
    EXPECT_EQ(GetCapturedStderr(),
              "weirdness: sdr gave us a block with an unusual size (got 262146 bytes, expected 262144 bytes)\n");
    const MagBuffer& s0 = ring.slot(0);
    EXPECT_EQ(s0.droppedSamples, 1u);
    EXPECT_EQ(s0.length, 131072u);
    EXPECT_TRUE(holdsMagnitudes(s0, big.data() + 2, 131072));
    // An even byte count leaves no unpaired byte behind.
    EXPECT_EQ(ring.wasOdd(), 0);
}

TEST_F(RingTest, OddBlockShiftsEveryLaterBlockByOneByteAndKeepsThePairing)
{
    auto odd = randomBlock(262143, 4), next = randomBlock(262144, 5), third = randomBlock(262144, 6);
    CaptureStderr();
    // 262143 bytes give 131071 pairs and one spare byte.
    feed(odd);
    EXPECT_EQ(GetCapturedStderr(),
              "weirdness: sdr gave us a block with an unusual size (got 262143 bytes, expected 262144 bytes)\n");
    EXPECT_EQ(ring.wasOdd(), 1);
    EXPECT_EQ(ring.slot(0).length, 131071u);
    EXPECT_EQ(ring.slot(0).droppedSamples, 0u);

    CaptureStderr();
    // The spare byte would pair with the next block's first byte; that sample is dropped and
    // counted, so the block's remaining 262143 bytes start at offset 1 and again leave one byte
    // over.
    feed(next);
    EXPECT_EQ(GetCapturedStderr(), "was_odd = 1\n");
    const MagBuffer& s1 = ring.slot(1);
    EXPECT_EQ(s1.droppedSamples, 1u);
    EXPECT_EQ(s1.length, 131071u);
    // After a drop the overlap is zeroed instead of being copied from the previous slot.
    EXPECT_TRUE(overlapIsZero(s1));
    EXPECT_TRUE(holdsMagnitudes(s1, next.data() + 1, 131071));
    EXPECT_EQ(ring.wasOdd(), 1); // it ends with an unpaired byte again

    CaptureStderr();
    feed(third);
    EXPECT_EQ(GetCapturedStderr(), "was_odd = 1\n");
    EXPECT_EQ(ring.slot(2).droppedSamples, 1u);
    EXPECT_TRUE(overlapIsZero(ring.slot(2)));
    EXPECT_TRUE(holdsMagnitudes(ring.slot(2), third.data() + 1, 131071));
}

// Twelve slots, but the writer stops when one more write would meet the reader, so eleven fill and
// the next block starts dropping.
TEST_F(RingTest, StalledReceiverFillsElevenSlotsThenDropsUntilHalfTheRingIsFree)
{
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 11; ++i) {
        blocks.push_back(randomBlock(262144, 10 + i));
        feed(blocks.back());
    }
    EXPECT_EQ(ring.writeSlot(), 11u);
    EXPECT_FALSE(ring.dropping());

    // The receiver thread releases one slot before each further block.
    auto late = randomBlock(262144, 99);
    feed(late); // free = 0: dropped
    EXPECT_TRUE(ring.dropping());
    for (uint32_t released = 1; released < 6; ++released) {
        ring.releaseSlot(); // the receiver thread is done with one more
        ASSERT_EQ(ring.readSlot(), released);
        feed(late); // free = released < 6: still dropped
        EXPECT_EQ(ring.writeSlot(), 11u) << released;
    }
    // One dropped block plus five more while fewer than 6 slots were free: 6 × 131072 samples, all
    // counted against slot 11.
    EXPECT_EQ(ring.slot(11).droppedSamples, 6u * 131072u);

    ring.releaseSlot();
    feed(late); // filling slot 11 leaves 6 free
    EXPECT_FALSE(ring.dropping());
    // Once slot 11 is filled, the write position wraps to 0.
    EXPECT_EQ(ring.writeSlot(), 0u);
    const MagBuffer& gap = ring.slot(11);
    EXPECT_EQ(gap.length, 131072u);
    EXPECT_EQ(gap.droppedSamples, 6u * 131072u);
    EXPECT_TRUE(overlapIsZero(gap));
    EXPECT_TRUE(holdsMagnitudes(gap, late.data(), 131072));
    // The slots not yet demodulated are untouched.
    EXPECT_TRUE(holdsMagnitudes(ring.slot(10), blocks[10].data(), 131072));
}

TEST_F(RingTest, CallbackAfterExitFlagCancelsWithoutFilling)
{
    ring.requestStop();
    auto block = randomBlock(262144, 8);
    // After a stop request, acceptBlock returns false and leaves the ring untouched.
    EXPECT_FALSE(ring.acceptBlock(block.data(), 262144, true)); // the reader is told to stop
    RtlsdrDevice::callback(block.data(), 262144, nullptr);      // a receiver that is gone
    // Only the static callback with no receiver asks for a cancel.
    EXPECT_EQ(fakertl::calls().cancelCalls, 1);
    EXPECT_EQ(ring.writeSlot(), 0u);
    EXPECT_EQ(ring.slot(0).length, 0u);
}

TEST_F(RingTest, RecordingBlocksOfOddSizeAreNotReportedAsStickTrouble)
{
    auto tail = randomBlock(1000, 9);
    CaptureStderr();
    // Blocks not from the stick are taken at any even size without a warning: 1000 bytes give 500
    // samples.
    EXPECT_TRUE(ring.acceptBlock(tail.data(), 1000, false));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(ring.slot(0).length, 500u);
    EXPECT_TRUE(holdsMagnitudes(ring.slot(0), tail.data(), 500));
}

TEST(BackgroundStep, SwapsTheFilterAtOnceAndThenEveryMinute)
{
    // ManualClock counts in milliseconds, so steps at 0, 59999 and 60000 ms show that a swap
    // happens at exactly one minute.
    ManualClock clock(1'700'000'000'000ull);
    IcaoFilter filter;
    AircraftTable aircraft(&clock);
    BackgroundSchedule background(filter, aircraft, clock);
    uint64_t swaps = background.filterSwapCount();

    background.step();
    EXPECT_EQ(background.filterSwapCount(), swaps + 1);
    clock.advance(59999);
    background.step();
    EXPECT_EQ(background.filterSwapCount(), swaps + 1);
    clock.advance(1);
    background.step();
    EXPECT_EQ(background.filterSwapCount(), swaps + 2);
}

} // namespace
