/*
 * Tests parseHistoryTime against a fixed now on relative spans and on ISO forms with and without
 * zone offsets. It also tests local-time parsing and printing under a set TZ, and
 * defaultHistoryPath with and without XDG_DATA_HOME.
 */
#include "history/history_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(HistoryTime, RelativeAndIsoTimes)
{
    const uint64_t now = 1'766'000'000'000ull;
    struct Case {
        const char* text;
        std::optional<uint64_t> ms;
    };
    // The four ISO cases name the same instant, so an offset such as +01:00 is taken off to reach
    // UTC. Compound spans, signs, out-of-range fields, words and empty text all give nullopt.
    const Case cases[] = {
        {"2h", now - 7'200'000},
        {"90s", now - 90'000},
        {"1d", now - 86'400'000},
        {"1w", now - 7 * 86'400'000ull},
        {"30m", now - 1'800'000},
        {"2026-12-17T10:30:15Z", 1'797'503'415'000ull},
        {"2026-12-17T10:30Z", 1'797'503'400'000ull},
        {"2026-12-17T11:30:15+01:00", 1'797'503'415'000ull},
        {"2026-12-17T05:30:15-0500", 1'797'503'415'000ull},
        {"2h30m", std::nullopt},
        {"h", std::nullopt},
        {"-2h", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-17T25:00Z", std::nullopt},
        {"2026-12-17Tx", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseHistoryTime(c.text, now), c.ms) << c.text;
    // A span reaching back before the epoch is clamped to 0 rather than refused.
    EXPECT_EQ(parseHistoryTime("99999999d", now), 0u); // before 1970: the start
}

TEST(HistoryTime, LocalTimesAndTheDefaultStore)
{
    // Local forms follow TZ, and tzset makes the change take effect; the zone is dropped again
    // before the path checks.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(parseHistoryTime("2026-12-17 11:30:15", 0), 1'797'503'415'000ull);
    EXPECT_EQ(parseHistoryTime("2026-12-17", 0), 1'797'462'000'000ull);
    EXPECT_EQ(localTimeText(1'797'503'415'000ull), "2026-12-17 11:30:15");
    EXPECT_EQ(isoUtc(1'797'503'415'000ull), "2026-12-17T10:30:15Z");
    unsetenv("TZ");
    tzset();

    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/data/u", 1);
    EXPECT_EQ(defaultHistoryPath(), "/data/u/aerovane/history.db");
    unsetenv("XDG_DATA_HOME");
    // HOME is given a fallback when absent, so the expected path below always has a home to build
    // on.
    setenv("HOME", getenv("HOME") ? getenv("HOME") : "/home/x", 1);
    EXPECT_EQ(defaultHistoryPath(), std::string(getenv("HOME")) + "/.local/share/aerovane/history.db");
    // XDG_DATA_HOME is put back only when it was set before the test.
    if (saved)
        setenv("XDG_DATA_HOME", keep.c_str(), 1);
}
