// Comm-B registers: which register a reply holds, rule by rule, and the
// values of each register.
#include "support/mode_s_frames.h"
#include "modes/commb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The MB field (frame bytes 4..10) of a DF 20/21 frame in hex.
Frame mbOf(const std::string& frameHex) { return frameFromHex(frameHex.substr(8, 14)); }

// An MB built field by field (MB bit n is frame bit n here).
template <typename Fill>
Frame mb(Fill fill)
{
    Frame f{};
    fill(f);
    return f;
}

uint8_t infer(const Frame& m, const CommBContext* context = nullptr, uint16_t* candidates = nullptr)
{
    return commBInfer(m.data(), context, candidates);
}

} // namespace

// Worked examples of "The 1090 MHz Riddle" (Junzi Sun, 2021), chapters on
// the Mode S Enhanced Surveillance and meteorological Comm-B registers.
TEST(CommB, PublishedExamplesAreFoundAndRead)
{
    {
        const Frame m = mbOf("A000029C85E42F313000007047D3"); // selected vertical intention
        ASSERT_EQ(infer(m), CommB40);
        const CommBReading r = readCommB(CommB40, m.data());
        EXPECT_EQ(r.mcpAltitude, 3008);
        EXPECT_EQ(r.fmsAltitude, 3008);
        EXPECT_NEAR(r.baroSetting, 1020.0, 0.05);
    }
    {
        const Frame m = mbOf("A000139381951536E024D4CCF6B5"); // track and turn
        ASSERT_EQ(infer(m), CommB50);
        const CommBReading r = readCommB(CommB50, m.data());
        EXPECT_NEAR(r.rollAngle, 2.1, 0.05);
        EXPECT_NEAR(r.trueTrack, 114.258, 0.01);
        EXPECT_EQ(r.groundSpeed, 438);
        EXPECT_NEAR(r.trackRate, 0.125, 0.001);
        EXPECT_EQ(r.trueAirspeed, 424);
    }
    {
        const Frame m = mbOf("A00004128F39F91A7E27C46ADC21"); // heading and speed
        ASSERT_EQ(infer(m), CommB60);
        const CommBReading r = readCommB(CommB60, m.data());
        EXPECT_NEAR(r.magneticHeading, 42.715, 0.01);
        EXPECT_EQ(r.indicatedAirspeed, 252);
        EXPECT_NEAR(r.mach, 0.42, 0.001);
        EXPECT_EQ(r.baroVerticalRate, -1920);
        EXPECT_EQ(r.inertialVerticalRate, -1920);
    }
    {
        const Frame m = mbOf("A000083E202CC371C31DE0AA1CCF"); // identification
        EXPECT_EQ(infer(m), CommB20);
    }
}

TEST(CommB, EachRuleRejectsWhatBreaksIt)
{
    // A clean 5,0 to spoil one rule at a time: roll 2.1, track 114.258,
    // 438 kt over ground, 424 kt true airspeed.
    const Frame good = mbOf("A000139381951536E024D4CCF6B5");
    ASSERT_EQ(infer(good), CommB50);
    struct Case {
        const char* rule;
        Frame m;
    } cases[] = {
        {"a clear status with value bits", [&] {
             Frame f = good;
             setFrameBits(f, 1, 1, 0); // roll status cleared, roll bits left
             return f;
         }()},
        {"roll beyond 50 degrees", [&] {
             Frame f = good;
             setFrameBits(f, 2, 11, 0x120); // +101 degrees
             return f;
         }()},
        {"true airspeed beyond 600 kt", [&] {
             Frame f = good;
             setFrameBits(f, 47, 56, 400); // 800 kt
             return f;
         }()},
        {"ground speed and airspeed 200 kt apart", [&] {
             Frame f = good;
             setFrameBits(f, 25, 34, 50); // 100 kt over ground
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        EXPECT_FALSE(commBFits(readCommB(CommB50, c.m.data()), c.m.data(), nullptr));
    }

    // The all-zero reply fits nothing.
    uint16_t candidates = 0xFFFF;
    EXPECT_EQ(infer(Frame{}, nullptr, &candidates), CommBNone);
    EXPECT_EQ(candidates, 0);

    // 4,0: reserved bits 40..47 must be clear; at least one selected value.
    const Frame m40 = mbOf("A000029C85E42F313000007047D3");
    Frame reserved = m40;
    setFrameBits(reserved, 44, 44, 1);
    EXPECT_FALSE(commBFits(readCommB(CommB40, reserved.data()), reserved.data(), nullptr));
    const Frame modesOnly = mb([](Frame& f) {
        setFrameBits(f, 48, 49, 0b11);
    });
    EXPECT_FALSE(commBFits(readCommB(CommB40, modesOnly.data()), modesOnly.data(), nullptr));

    // 4,4: figure of merit at most 4, the wind reported and at most 250 kt,
    // the temperature between -80 and +60 degrees C.
    auto met = [](uint32_t fom, uint32_t windKt, int quarterDegrees) {
        return mb([&](Frame& f) {
            setFrameBits(f, 1, 4, fom);
            setFrameBits(f, 5, 5, 1);
            setFrameBits(f, 6, 14, windKt);
            setFrameBits(f, 15, 23, 100);
            setFrameBits(f, 24, 34, uint32_t(quarterDegrees) & 0x7FF);
        });
    };
    EXPECT_TRUE(commBFits(readCommB(CommB44, met(2, 40, -200).data()), met(2, 40, -200).data(), nullptr));
    EXPECT_FALSE(commBFits(readCommB(CommB44, met(5, 40, -200).data()), met(5, 40, -200).data(), nullptr));
    EXPECT_FALSE(commBFits(readCommB(CommB44, met(2, 300, -200).data()), met(2, 300, -200).data(), nullptr));
    EXPECT_FALSE(commBFits(readCommB(CommB44, met(2, 40, -400).data()), met(2, 40, -400).data(), nullptr));
    const CommBReading cold = readCommB(CommB44, met(2, 40, -200).data());
    EXPECT_NEAR(cold.temperature, -50.0, 0.001);
    EXPECT_EQ(cold.windSpeed, 40);

    // 6,0: IAS and Mach of one aircraft (about 200 to 700 kt per Mach).
    const Frame m60 = mbOf("A00004128F39F91A7E27C46ADC21");
    Frame fast = m60;
    setFrameBits(fast, 25, 34, 50); // Mach 0.2 against 252 kt IAS
    EXPECT_FALSE(commBFits(readCommB(CommB60, fast.data()), fast.data(), nullptr));

    // 1,7: reserved bits 25..56 clear and 2,0 among the served registers.
    const Frame gicb = mbOf("A0000638FA81C10000000081A92F");
    const CommBReading caps = readCommB(CommB17, gicb.data());
    EXPECT_TRUE(commBFits(caps, gicb.data(), nullptr));
    EXPECT_TRUE(caps.gicbRegisters & (1u << 6));  // 2,0
    EXPECT_TRUE(caps.gicbRegisters & (1u << 23)); // 6,0
    Frame noIdent = gicb;
    setFrameBits(noIdent, 7, 7, 0);
    EXPECT_FALSE(commBFits(readCommB(CommB17, noIdent.data()), noIdent.data(), nullptr));

    // 2,0 with a character outside A-Z, 0-9 and space is not an identification.
    Frame badIdent = mbOf("A000083E202CC371C31DE0AA1CCF");
    setFrameBits(badIdent, 9, 14, 35); // '#'
    EXPECT_NE(infer(badIdent), CommB20);
}

TEST(CommB, AmbiguousRepliesKeepNothingUnlessAdsbDecides)
{
    // Fits both 5,0 and 6,0. As 5,0: roll 0, true track 223.9, true
    // airspeed 250 kt. As 6,0: magnetic heading 0.2, IAS 250 kt, inertial
    // vertical rate +4000 ft/min.
    const Frame both = mb([](Frame& f) {
        setFrameBits(f, 1, 1, 1);
        setFrameBits(f, 12, 13, 0b11);
        setFrameBits(f, 14, 23, 250);
        setFrameBits(f, 46, 46, 1);
        setFrameBits(f, 47, 56, 125);
    });
    uint16_t candidates = 0;
    const uint8_t alone = infer(both, nullptr, &candidates);
    ASSERT_NE(candidates & (1u << CommB50), 0);
    ASSERT_NE(candidates & (1u << CommB60), 0);
    EXPECT_EQ(alone, CommBNone);

    // ADS-B says the aircraft tracks 224 degrees: 6,0's heading would be
    // far off, so only 5,0 is left.
    CommBContext southWest;
    southWest.hasTrack = true;
    southWest.track = 224;
    EXPECT_EQ(infer(both, &southWest), CommB50);
    // Tracking 300: neither reading agrees; nothing is kept.
    CommBContext west;
    west.hasTrack = true;
    west.track = 300;
    EXPECT_EQ(infer(both, &west), CommBNone);
}

TEST(CommB, DataLinkCapabilityReadsEveryField)
{
    // 1,0 built field by field: continued in 1,1, overlay capable, subnetwork
    // version 3, enhanced protocol, specific services, ELM codes 5 and 9,
    // identification and squitter capable, subaddresses 0 and 15 in use.
    const Frame m = mb([](Frame& f) {
        setFrameBits(f, 1, 8, 0x10);
        setFrameBits(f, 9, 9, 1);
        setFrameBits(f, 15, 15, 1);
        setFrameBits(f, 17, 23, 3);
        setFrameBits(f, 24, 25, 0b11);
        setFrameBits(f, 26, 28, 5);
        setFrameBits(f, 29, 32, 9);
        setFrameBits(f, 33, 34, 0b11);
        setFrameBits(f, 41, 41, 1);
        setFrameBits(f, 56, 56, 1);
    });
    EXPECT_EQ(infer(m), CommB10);
    const CommBReading r = readCommB(CommB10, m.data());
    EXPECT_EQ(r.continuation, 1);
    EXPECT_EQ(r.overlayCommand, 1);
    EXPECT_EQ(r.subnetworkVersion, 3);
    EXPECT_EQ(r.enhancedProtocol, 1);
    EXPECT_EQ(r.specificServices, 1);
    EXPECT_EQ(r.uplinkElm, 5);
    EXPECT_EQ(r.downlinkElm, 9);
    EXPECT_EQ(r.identCapability, 1);
    EXPECT_EQ(r.squitterCapability, 1);
    EXPECT_EQ(r.sic, 0);
    EXPECT_EQ(r.dteStatus, 0x8001);
}
