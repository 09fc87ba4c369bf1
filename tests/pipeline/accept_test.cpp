/*
 * Tests MessagePath: frames given to acceptFrame are decoded, merged into the aircraft table,
 * written to a diagnostic log as squawk and ident lines, and passed to registered listeners. The
 * fixture builds a path over a manual clock and a log writing into a temporary directory. The log
 * has to be flushed before its file is read.
 */
#include "support/mode_s_frames.h"
#include "pipeline/accept.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "base/clock.h"
#include "base/log.h"
#include "support/test_support.h"
#include "tracking/aircraft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

class AcceptTest : public ::testing::Test {
protected:

    // Uses the given path or else the fixture's own. A result other than Accepted is a non-fatal
    // failure, and the message is returned anyway.
    ModesMessage accept(const Frame& f, MessagePath* path = nullptr)
    {
        ModesMessage mm{};
        EXPECT_EQ((path ? path : &path_)->acceptFrame(f.data(), &mm), DecodeResult::Accepted);
        return mm;
    }

    std::string logContents()
    {
        // Flushes first so the file holds everything the log has been given.
        log_.flush();
        return dir_.readFile("VKlog.txt");
    }

    TempDirectory dir_;
    ManualClock clock_{1700000000000};
    DiagnosticLog log_;
    // Declared after clock_ and log_, which are therefore constructed first, since the path keeps
    // pointers to both.
    MessagePath path_{&clock_, &log_};
};

TEST_F(AcceptTest, SquawkLineShowsTheFourOctalDigits)
{
    path_.filter().add(0x3C6586);
    // 0x0AAA is the same 13-bit pattern as squawk 7700; one write of one line is expected.
    accept(addressParityReply(5, 0x3C6586, [](Frame& f) { setFrameBits(f, 20, 32, 0x0AAA); }));
    EXPECT_EQ(logContents(), "  Squawk:        7700\n");
    EXPECT_EQ(log_.writeCount(), 1);
}

TEST_F(AcceptTest, IdentLineKeepsTheTrailingBlank)
{
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"));
    EXPECT_EQ(logContents(), "  Ident:         KLM1023 \n");
}

TEST_F(AcceptTest, SquawkComesBeforeIdent)
{
    path_.filter().add(0x3C6586);
    // Built by hand and given to onMessage, bypassing decoding. The squawk is kept as 0x1200, so
    // its hex digits print as the four octal digits, and the 9-byte copy takes the callsign's
    // terminating NUL.
    ModesMessage mm{};
    mm.address = 0x3C6586;
    mm.origin = FieldOrigin::ModeS;
    mm.hasSquawk = 1;
    mm.squawk = 0x1200;
    mm.hasCallsign = 1;
    std::memcpy(mm.callsign, "N12345  ", 9);
    path_.onMessage(mm);
    EXPECT_EQ(logContents(), "  Squawk:        1200\n  Ident:         N12345  \n");
}

// A position message leaves no log file and no write, yet it still adds the aircraft with its
// altitude.
TEST_F(AcceptTest, PositionMessageWritesNothingButUpdatesTheTable)
{
    accept(frameFromHex("8D45AC3358BF22ED76CC3F280B9E"));
    log_.flush();
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "VKlog.txt"));
    EXPECT_EQ(log_.writeCount(), 0);
    const auto table = path_.aircraft().snapshot();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].address, 0x45AC33u);
    EXPECT_EQ(table[0].altitude.value, 37050);
}

TEST_F(AcceptTest, LoggingCanBeTurnedOffWithoutTouchingTheTable)
{
    // A null log turns logging off while the table is still updated.
    MessagePath quiet(&clock_, nullptr);
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"), &quiet);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "VKlog.txt"));
    EXPECT_EQ(quiet.aircraft().count(), 1u);
}

TEST_F(AcceptTest, ListenersSeeEachMessageAfterTheMergeInTheirOrder)
{
    // Records the table size seen during the call: a size of 1 shows the merge is done before
    // listeners run, and `order` shows they are called in the order they were added.
    struct Seen : MessageListener {
        explicit Seen(MessagePath& p, std::vector<int>& order, int id) : path(p), order(order), id(id) {}
        void onMessage(const ModesMessage& mm) override
        {
            ++calls;
            tableSize = path.aircraft().count();
            address = mm.address;
            order.push_back(id);
        }
        MessagePath& path;
        std::vector<int>& order;
        int id;
        int calls = 0;
        size_t tableSize = 0;
        uint32_t address = 0;
    };
    std::vector<int> order;
    Seen seen(path_, order, 1), second(path_, order, 2);
    path_.addListener(seen);
    path_.addListener(second);
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.tableSize, 1u);
    EXPECT_EQ(seen.address, 0x4840D6u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // Another path, without the listener, does not reach it.
    MessagePath other(&clock_);
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"), &other);
    EXPECT_EQ(seen.calls, 1);
}

} // namespace
