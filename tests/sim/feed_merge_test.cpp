// Frames of several receivers into one table: copies of a reply within the
// window are taken once and say who heard it; repeats and late copies are
// new replies.
#include "base/clock.h"
#include "net/feed_merge.h"
#include "sim/frames.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

FeedFrame feedFrame(const std::vector<uint8_t>& bytes, uint8_t level)
{
    FeedFrame f;
    std::memcpy(f.bytes, bytes.data(), bytes.size());
    f.length = int(bytes.size());
    f.level = level;
    return f;
}

struct Counter : MessageListener {
    int messages = 0;
    void onMessage(const ModesMessage&) override { ++messages; }
};

const Aircraft* find(const std::vector<Aircraft>& table, uint32_t address)
{
    for (const Aircraft& a : table)
        if (a.address == address)
            return &a;
    return nullptr;
}

} // namespace

TEST(FrameMerger, CopiesWithinTheWindowAreTakenOnceAndSayWhoHeardThem)
{
    ManualClock clock(1000000);
    FrameMerger merger(&clock, std::chrono::milliseconds(1000));
    Counter counter;
    merger.addListener(counter);
    const uint32_t address = 0x3C6501;
    const auto even = synthAirbornePosition(address, 50.1, 8.6, 31000, false);
    const auto odd = synthAirbornePosition(address, 50.1, 8.6, 31000, true);

    struct Step {
        uint64_t advanceMs;
        size_t feed;
        const std::vector<uint8_t>* frame;
        uint8_t level;
        FrameMerger::Offer expected;
    } steps[] = {
        {0, 0, &even, 40, FrameMerger::Offer::Accepted},
        {300, 1, &even, 90, FrameMerger::Offer::Duplicate}, // another receiver, same reply
        {300, 2, &even, 20, FrameMerger::Offer::Duplicate},
        {0, 1, &even, 90, FrameMerger::Offer::Accepted},    // feed 1 again: the aircraft repeated itself
        {100, 2, &odd, 60, FrameMerger::Offer::Accepted},
        {1000, 0, &odd, 70, FrameMerger::Offer::Accepted},  // past the window: a new reply
        {999, 1, &odd, 10, FrameMerger::Offer::Duplicate},  // just inside the last one's window
    };
    for (const Step& s : steps) {
        clock.advance(s.advanceMs);
        EXPECT_EQ(merger.offer(s.feed, feedFrame(*s.frame, s.level)), s.expected)
            << "feed " << s.feed << " after " << s.advanceMs << " ms";
    }
    EXPECT_EQ(counter.messages, 4);
    EXPECT_EQ(merger.accepted(), 4u);
    EXPECT_EQ(merger.duplicates(), 3u);

    const auto table = merger.aircraft().snapshot();
    const Aircraft* a = find(table, address);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->messages, 4);
    EXPECT_TRUE(a->position.known());
    EXPECT_EQ(a->heardBy.count(), 3u);
    // The latest reply was first heard by feed 0 at 70, then by feed 1 at 10.
    EXPECT_EQ(a->strongestLevel, 70);
    EXPECT_EQ(a->strongestFeed, 0);
}

TEST(FrameMerger, AStrongerLaterCopyNamesItsReceiverAndTheWindowForgets)
{
    ManualClock clock(5000);
    FrameMerger merger(&clock, std::chrono::milliseconds(1000));
    const uint32_t address = 0x4840D6;
    const auto even = synthAirbornePosition(address, 52.0, 4.0, 20000, false);
    EXPECT_EQ(merger.offer(3, feedFrame(even, 30)), FrameMerger::Offer::Accepted);
    EXPECT_EQ(merger.offer(7, feedFrame(even, 200)), FrameMerger::Offer::Duplicate);
    const auto table = merger.aircraft().snapshot();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].strongestLevel, 200);
    EXPECT_EQ(table[0].strongestFeed, 7);
    EXPECT_TRUE(table[0].heardBy.test(3) && table[0].heardBy.test(7));

    // The remembered copies are bounded by the window, not by the traffic.
    EXPECT_EQ(merger.remembered(), 1u);
    clock.advance(1000);
    merger.background();
    EXPECT_EQ(merger.remembered(), 0u);
    // An aircraft repeating itself: two receivers each bring both replies,
    // one receiver a little behind the other, and the copies pair up.
    const auto odd = synthAirbornePosition(address, 52.0, 4.0, 20000, true);
    const FrameMerger::Offer twice[] = {
        merger.offer(0, feedFrame(odd, 10)), merger.offer(0, feedFrame(odd, 10)), merger.offer(1, feedFrame(odd, 10)),
        merger.offer(1, feedFrame(odd, 10)), merger.offer(1, feedFrame(odd, 10))};
    EXPECT_EQ(twice[0], FrameMerger::Offer::Accepted);
    EXPECT_EQ(twice[1], FrameMerger::Offer::Accepted);
    EXPECT_EQ(twice[2], FrameMerger::Offer::Duplicate);
    EXPECT_EQ(twice[3], FrameMerger::Offer::Duplicate);
    EXPECT_EQ(twice[4], FrameMerger::Offer::Accepted); // a third reply, heard by feed 1 alone
    EXPECT_EQ(merger.offer(0, feedFrame(odd, 10)), FrameMerger::Offer::Duplicate);
    clock.advance(1000);
    merger.background();
    // A frame the path refuses (bad parity) is still remembered as a copy,
    // so that its twins are not decoded again.
    auto broken = even;
    broken[5] ^= 0x40;
    EXPECT_EQ(merger.offer(0, feedFrame(broken, 1)), FrameMerger::Offer::Rejected);
    EXPECT_EQ(merger.offer(1, feedFrame(broken, 1)), FrameMerger::Offer::Duplicate);
}
