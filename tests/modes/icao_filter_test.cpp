#include "modes/icao_filter.h"
#include "support/recording_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

size_t usedSlots(const IcaoFilter& filter)
{
    size_t n = 0;
    for (uint32_t i = 0; i < ICAO_FILTER_SIZE; ++i)
        n += (filter.tableA()[i] != 0) + (filter.tableB()[i] != 0);
    return n;
}

class IcaoFilterTest : public ::testing::Test {
protected:
    IcaoFilter filter_;
    RecordingHost host_;
};

TEST_F(IcaoFilterTest, HashIsTheOneAtATimeHashOfThreeBytes)
{
    const struct {
        uint32_t value, slot;
    } cases[] = {{0x000000, 0}, {0x000001, 1164}, {0x4840D6, 2587}, {0xABCDEF, 2778}, {0xFFFFFF, 3847},
                 {0x0040D6, 556}, {0x1ABCDEF, 2778} /* bit 24 is outside the three bytes */};
    for (const auto& c : cases)
        EXPECT_EQ(icaoHash(c.value), c.slot) << std::hex << c.value;
}

TEST_F(IcaoFilterTest, AddressIsForgottenAtTheSecondSwapAfterItWasAdded)
{
    filter_.add(0x4840D6);
    EXPECT_TRUE(filter_.lookup(0x4840D6));
    EXPECT_FALSE(filter_.lookup(0x4840D7));
    filter_.swap(); // the other table becomes active; ours is still searched
    EXPECT_TRUE(filter_.lookup(0x4840D6));
    filter_.swap();
    EXPECT_FALSE(filter_.lookup(0x4840D6));
}

TEST_F(IcaoFilterTest, AddingAgainAfterASwapRenewsTheAddress)
{
    filter_.add(0x4840D6);
    filter_.swap();
    filter_.add(0x4840D6);
    filter_.swap();
    EXPECT_TRUE(filter_.lookup(0x4840D6));
    filter_.swap();
    EXPECT_FALSE(filter_.lookup(0x4840D6));
}

TEST_F(IcaoFilterTest, ReAddingCreatesNoSlotsAndSameLow16BitsShareTheSecondEntry)
{
    ASSERT_NE(icaoHash(0x12ABCD), icaoHash(0xABCD));
    ASSERT_NE(icaoHash(0x34ABCD), icaoHash(0xABCD));
    filter_.add(0x12ABCD);
    EXPECT_EQ(usedSlots(filter_), 2u); // full address and the entry under its low 16 bits
    filter_.add(0x12ABCD);
    EXPECT_EQ(usedSlots(filter_), 2u);
    filter_.add(0x34ABCD);
    EXPECT_EQ(usedSlots(filter_), 3u); // only its full-address entry is new
    EXPECT_TRUE(filter_.lookup(0x12ABCD));
    EXPECT_TRUE(filter_.lookup(0x34ABCD));
    EXPECT_FALSE(filter_.lookup(0x56ABCD)); // no lookup by partial address
}

TEST_F(IcaoFilterTest, AddressZeroIsNeverReportedAsHeard)
{
    EXPECT_FALSE(filter_.lookup(0));
    filter_.add(0);
    EXPECT_FALSE(filter_.lookup(0));
}

TEST_F(IcaoFilterTest, FullTableIsReportedWithLineBreakOnTheFirstProbe)
{
    // Fill the active generation by ordinary additions until it overflows.
    // Distinct low 16 bits: every address takes two slots, so about 2048 fit.
    uint32_t added = 0;
    for (uint32_t a = 1; host_.boxes().empty() && a < 0x10000; ++a, ++added)
        filter_.add(0x100000 | a);
    ASSERT_FALSE(host_.boxes().empty());
    EXPECT_GT(added, 1900u);
    EXPECT_LT(added, 2400u);
    EXPECT_EQ(host_.boxes()[0].caption, "icaoFilterAdd");

    // Every slot taken: the first probe wraps, nothing is stored and nothing
    // more is told in this generation.
    for (uint32_t i = 0; i < ICAO_FILTER_SIZE; ++i)
        if (filter_.tableB()[i] == 0)
            filter_.tableB()[i] = 0xF00000 + i;
    filter_.add(0x7E1234);
    EXPECT_EQ(host_.boxes().size(), 1u);
    EXPECT_FALSE(filter_.lookup(0x7E1234));
    EXPECT_TRUE(filter_.lookup(0x100001));
}

TEST_F(IcaoFilterTest, FullGenerationIsToldOnceAndClearsAtItsEnd)
{
    // Thousands of new addresses into a full generation: one box, a count of
    // the addresses left out, and the known ones still found.
    for (uint32_t a = 1; a <= 20000; ++a)
        filter_.add(0x100000 | a);
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].text, "ICAO hash table full, increase ICAO_FILTER_SIZE\n");
    EXPECT_GT(filter_.overflowCount(), 17000u);
    EXPECT_TRUE(filter_.lookup(0x100001));
    EXPECT_FALSE(filter_.lookup(0x100000 | 19999));

    // The next generation has room again; when it fills it is told once more.
    filter_.swap();
    EXPECT_EQ(filter_.overflowCount(), 0u);
    filter_.add(0x200001);
    EXPECT_TRUE(filter_.lookup(0x200001));
    EXPECT_TRUE(filter_.lookup(0x100001)); // the older generation is still searched
    EXPECT_EQ(host_.boxes().size(), 1u);
    for (uint32_t a = 2; a <= 5000; ++a)
        filter_.add(0x200000 | a);
    EXPECT_EQ(host_.boxes().size(), 2u);

    // Two swaps later the full table is cleared and forgets its addresses.
    filter_.swap();
    filter_.swap();
    EXPECT_FALSE(filter_.lookup(0x100001));
    filter_.add(0x100001);
    EXPECT_TRUE(filter_.lookup(0x100001));
}

TEST_F(IcaoFilterTest, CountedReportTellsEachFullGenerationOnceAtItsEndWithTheCount)
{
    filter_.setFullReport(IcaoFilter::FullReport::WithCountAtEnd);
    for (uint32_t a = 1; a <= 5000; ++a)
        filter_.add(0x100000 | a);
    EXPECT_TRUE(host_.boxes().empty()) << "nothing while the generation runs";
    const uint32_t leftOut = filter_.overflowCount();
    ASSERT_GT(leftOut, 2500u);
    filter_.swap();
    ASSERT_EQ(host_.boxes().size(), 1u);
    EXPECT_EQ(host_.boxes()[0].text, "ICAO hash table full, increase ICAO_FILTER_SIZE (" + std::to_string(leftOut) +
                                         " addresses found no room in this filter generation)");
    EXPECT_EQ(host_.boxes()[0].caption, "icaoFilterAdd");

    // A generation with room says nothing; one that fills and ends with the
    // run is told by the run's end, once.
    filter_.swap();
    EXPECT_EQ(host_.boxes().size(), 1u);
    for (uint32_t a = 1; a <= 2500; ++a)
        filter_.add(0x300000 | a);
    const uint32_t second = filter_.overflowCount();
    ASSERT_GT(second, 0u);
    filter_.reportHeldOverflow();
    filter_.reportHeldOverflow();
    ASSERT_EQ(host_.boxes().size(), 2u);
    EXPECT_NE(host_.boxes()[1].text.find("(" + std::to_string(second) + " addresses"), std::string::npos);
}

TEST_F(IcaoFilterTest, SecondEntryIsFoundOnlyWhenTheFullProbeReachesIt)
{
    // 0x12ABCD sits under its own hash and, as second entry, under hash(0xABCD).
    // Removing the full entry leaves only the second one, away from the probe.
    ASSERT_NE(icaoHash(0x12ABCD), icaoHash(0xABCD));
    filter_.add(0x12ABCD);
    filter_.tableB()[icaoHash(0x12ABCD)] = 0;
    EXPECT_FALSE(filter_.lookup(0x12ABCD));
    EXPECT_EQ(filter_.tableB()[icaoHash(0xABCD)], 0x12ABCDu);
}

} // namespace
