#include "mode_s_frames.h"
#include "pipeline/accept.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "base/clock.h"
#include "base/log.h"
#include "test_support.h"
#include "tracking/aircraft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

class AcceptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crcInitTables();
        icaoFilterInit();
        aircraftTableClear();
        logResetForTests();
        setAcceptLogging(true);
    }
    void TearDown() override
    {
        setAcceptObserver(nullptr, nullptr);
        setAcceptLogging(true);
        logResetForTests();
        aircraftTableClear();
        icaoFilterInit();
    }

    ModesMessage accept(const Frame& f)
    {
        ModesMessage mm{};
        EXPECT_EQ(decodeModesFrame(&mm, f.data()), 0);
        acceptModesMessage(mm);
        return mm;
    }

    std::string logContents()
    {
        logFlush();
        return dir_.readFile("VKlog.txt");
    }

    TempDirectory dir_;
    ManualClock clock_{1700000000000};
    ScopedClock scope_{&clock_};
};

TEST_F(AcceptTest, SquawkLineShowsTheFourOctalDigits)
{
    icaoFilterAdd(0x3C6586);
    accept(addressParityReply(5, 0x3C6586, [](Frame& f) { setFrameBits(f, 20, 32, 0x0AAA); }));
    EXPECT_EQ(logContents(), "  Squawk:        7700\n");
    EXPECT_EQ(logWriteCount(), 1);
}

TEST_F(AcceptTest, IdentLineKeepsTheTrailingBlank)
{
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"));
    EXPECT_EQ(logContents(), "  Ident:         KLM1023 \n");
}

TEST_F(AcceptTest, SquawkComesBeforeIdent)
{
    icaoFilterAdd(0x3C6586);
    ModesMessage mm{};
    mm.address = 0x3C6586;
    mm.origin = FieldOrigin::ModeS;
    mm.hasSquawk = 1;
    mm.squawk = 0x1200;
    mm.hasCallsign = 1;
    std::memcpy(mm.callsign, "N12345  ", 9);
    acceptModesMessage(mm);
    EXPECT_EQ(logContents(), "  Squawk:        1200\n  Ident:         N12345  \n");
}

TEST_F(AcceptTest, PositionMessageWritesNothingButUpdatesTheTable)
{
    accept(frameFromHex("8D45AC3358BF22ED76CC3F280B9E"));
    logFlush();
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "VKlog.txt"));
    EXPECT_EQ(logWriteCount(), 0);
    const auto table = aircraftSnapshot();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].address, 0x45AC33u);
    EXPECT_EQ(table[0].altitude, 37050);
}

TEST_F(AcceptTest, LoggingCanBeTurnedOffWithoutTouchingTheTable)
{
    setAcceptLogging(false);
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "VKlog.txt"));
    EXPECT_EQ(aircraftCount(), 1u);
}

TEST_F(AcceptTest, ObserverSeesEachMessageAfterTheMerge)
{
    struct Seen {
        int calls = 0;
        size_t tableSize = 0;
        uint32_t address = 0;
    } seen;
    setAcceptObserver(
        [](const ModesMessage& mm, void* ctx) {
            auto* s = static_cast<Seen*>(ctx);
            ++s->calls;
            s->tableSize = aircraftCount();
            s->address = mm.address;
        },
        &seen);
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.tableSize, 1u);
    EXPECT_EQ(seen.address, 0x4840D6u);

    setAcceptObserver(nullptr, nullptr);
    accept(frameFromHex("8D4840D6202CC371C32CE0576098"));
    EXPECT_EQ(seen.calls, 1);
}

} // namespace
