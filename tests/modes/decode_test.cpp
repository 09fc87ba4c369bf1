/*
 * Checks the Mode S decoder against frames built bit by bit in this file and a few captured ones.
 * It covers field extraction, identity and altitude codes, frame scoring and per-format decoding
 * into ModesMessage. The helpers encode callsigns, Q-bit altitudes and Gillham altitudes
 * independently of the decoder, so each decoded value is compared with one computed another way.
 * DecodeTest keeps one IcaoFilter for a whole test, so addresses learned from frames with a
 * checked parity decide whether later address/parity replies are accepted. Frame bits are numbered
 * from 1 at the top bit of byte 0, and ME bit k is frame bit 32 + k.
 */
#include "support/mode_s_frames.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "support/recording_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

constexpr DecodeResult kAccepted = DecodeResult::Accepted;
constexpr DecodeResult kUnknownAddress = DecodeResult::UnknownAddress;
constexpr DecodeResult kRejected = DecodeResult::Rejected;

// 6-bit callsign code of a character ("A".."Z" 1..26, blank 32, digits 48..57).
uint32_t callsignCode(char c) { return uint32_t(c >= 64 ? c - 64 : c); }

// Writes the first eight characters of text as consecutive 6-bit codes, so text needs at least
// eight; starting at bit 41 they fill frame bits 41..88 (41 + 6 * 7 + 5 = 88).
void setCallsign(Frame& f, int firstFrameBit, const char* text)
{
    for (int i = 0; i < 8; ++i)
        setFrameBits(f, firstFrameBit + 6 * i, firstFrameBit + 6 * i + 5, callsignCode(text[i]));
}

// The 12-bit altitude field of a position squitter with the Q bit, in 25-ft steps.
uint32_t qAltitude12(int feet)
{
    // Q-bit altitudes count 25-ft steps from -1000 ft, so 37000 ft gives n = 38000 / 25 = 1520
    // (0x5F0). The division truncates, so an exact round trip needs feet that are a multiple of 25
    // and at least -1000.
    const uint32_t n = uint32_t((feet + 1000) / 25);
    // The Q bit goes in at 0x10: the low four bits of n stay below it and the upper seven move up
    // one place. For n = 0x5F0 this gives (0x5F0 << 1) | 0x10 | 0 = 0xBF0.
    return ((n & 0x7F0) << 1) | 0x10 | (n & 0x0F);
}

// The 13-bit AC field with the Q bit.
uint32_t qAltitude13(int feet)
{
    // Same step count as qAltitude12, so 37000 ft again gives n = 0x5F0.
    const uint32_t n = uint32_t((feet + 1000) / 25);
    // This layout has two gaps: Q at 0x10 and the M bit at 0x40, which stays clear (0x40 with Q
    // set is the metres code the tests reject). n bit 4 moves to 0x20 and n bits 5..10 start at
    // 0x80, so 0x5F0 becomes 0x1780 | 0x20 | 0x10 = 0x17B0.
    return ((n & 0x7E0) << 2) | ((n & 0x10) << 1) | 0x10 | (n & 0x0F);
}

// filter_ outlives each decode call, so the order of decodes inside one test matters.
class DecodeTest : public ::testing::Test {
protected:

    DecodeResult decode(const Frame& f)
    {
        // Reset before every decode, so a field set by an earlier frame cannot pass for one set by
        // this frame.
        mm = ModesMessage{};
        return decodeModesFrame(&mm, f.data(), filter_);
    }

    ModesMessage mm{};
    IcaoFilter filter_;
    // Records message boxes; the random-frame test expects none.
    RecordingHost host_;
};

// 0x8D = 10001101, so bit 1 = 1, bit 2 = 0, bits 1..5 = 10001 = 17 and bits 6..8 = 101 = 5. The 24
// bits from bit 9 are the next three bytes. A span wider than 32 bits returns 0.
TEST(FrameBitsTest, FieldsAreNumberedFromOneAtTheTopBit)
{
    const Frame f = frameFromHex("8D4840D6202CC371C32CE0576098");
    EXPECT_EQ(frameBit(f.data(), 1), 1u);
    EXPECT_EQ(frameBit(f.data(), 2), 0u);
    EXPECT_EQ(frameBits(f.data(), 1, 5), 17u);
    EXPECT_EQ(frameBits(f.data(), 6, 8), 5u);
    EXPECT_EQ(frameBits(f.data(), 9, 32), 0x4840D6u);
    EXPECT_EQ(frameBits(f.data(), 33, 37), 4u);
    EXPECT_EQ(frameBits(f.data(), 89, 112), 0x576098u);
    EXPECT_EQ(frameBits(f.data(), 7, 38), 0x52103588u); // five bytes, 32 bits
    EXPECT_EQ(frameBits(f.data(), 8, 33), 0x29081ACu);
    EXPECT_EQ(frameBits(f.data(), 1, 48), 0u); // six bytes
    EXPECT_EQ(frameBits(f.data(), 8, 40), 0u); // 33 bits do not fit the result
}

// Each single-bit identity code is checked against its Mode A position. Code 0x0040 lands on no
// pulse, and all thirteen bits set give every pulse of 0x7777.
TEST(ModeATest, EachIdentityBitLandsOnItsPulse)
{
    const struct {
        uint32_t code, modeA;
    } cases[] = {
        {0x1000, 0x0010}, {0x0800, 0x1000}, {0x0400, 0x0020}, {0x0200, 0x2000}, {0x0100, 0x0040},
        {0x0080, 0x4000}, {0x0040, 0x0000}, {0x0020, 0x0100}, {0x0010, 0x0001}, {0x0008, 0x0200},
        {0x0004, 0x0002}, {0x0002, 0x0400}, {0x0001, 0x0004},
        {0x0AAA, 0x7700}, // emergency
        {0x1FFF, 0x7777},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identityToModeA(c.code), int32_t(c.modeA)) << std::hex << c.code;
}

// Gillham encoding as the standard builds it: a reflected Gray code of
// 500-ft steps on D2 D4 A1 A2 A4 B1 B2 B4 and a five-step code on C1 C2 C4,
// run backwards in odd 500-ft steps. Returns the Mode A layout.
int32_t gillhamEncode(int feet)
{
    // One step per 100 ft from -1200 ft. For 5000 ft: steps = 62, fives = 12, hundreds = 2.
    const int steps = (feet + 1200) / 100;
    const int fives = steps / 5;
    int hundreds = steps % 5;
    // Inside an odd 500-ft step the hundreds run backwards. For -700 ft: steps = 5, fives = 1, and
    // hundreds 0 becomes 4.
    if (fives & 1)
        hundreds = 4 - hundreds;
    // Binary to reflected Gray: fives 12 gives 12 ^ 6 = 10. At 126700 ft fives reaches 255, so the
    // code always fits the eight entries of pulses500.
    const uint32_t gray = uint32_t(fives ^ (fives >> 1));
    static const uint32_t pulses500[8] = {0x0002, 0x0004, 0x1000, 0x2000, 0x4000, 0x0100, 0x0200, 0x0400};
    static const uint32_t c124[5] = {0x040, 0x060, 0x020, 0x030, 0x010}; // 001 011 010 110 100
    int32_t modeA = int32_t(c124[hundreds]);
    // Gray bit 0x80 takes the first entry of pulses500, so the most significant Gray bit maps
    // first.
    for (int i = 0; i < 8; ++i)
        if (gray & (0x80u >> i))
            modeA |= int32_t(pulses500[i]);
    return modeA;
}

// Mode A layout back into the 13-bit AC field (M and Q clear).
uint32_t modeAToAc13(int32_t a)
{
    // Each pair is a Mode A pulse and its AC-field bit, matching the identityToModeA cases in
    // ModeATest read backwards. The D1 pulse and the M bit have no entry, so they stay clear.
    static const uint32_t map[][2] = {{0x0010, 0x1000}, {0x1000, 0x0800}, {0x0020, 0x0400}, {0x2000, 0x0200},
                                      {0x0040, 0x0100}, {0x4000, 0x0080}, {0x0100, 0x0020}, {0x0200, 0x0008},
                                      {0x0002, 0x0004}, {0x0400, 0x0002}, {0x0004, 0x0001}};
    uint32_t ac = 0;
    for (const auto& m : map)
        if (uint32_t(a) & m[0])
            ac |= m[1];
    return ac;
}

TEST(AltitudeTest, GillhamCodesDecodeOverTheWholeRange)
{
    // Every 100-ft level in the Gillham range is encoded once and decoded three ways: from the
    // Mode A layout in hundreds of feet, from the 13-bit AC field and from the 12-bit squitter
    // field.
    for (int feet = -1200; feet <= 126700; feet += 100) {
        const int32_t modeA = gillhamEncode(feet);
        ASSERT_EQ(modeAToAltitude(modeA), feet / 100) << feet;
        const uint32_t ac13 = modeAToAc13(modeA);
        ASSERT_EQ(decodeAltitude13(ac13), feet) << feet;
        // The 12-bit layout is the 13-bit one without the M bit at 0x40. Bits above it move down
        // one place and the six below stay put.
        const uint32_t es12 = ((ac13 & 0x1F80) >> 1) | (ac13 & 0x3F);
        ASSERT_EQ(decodeAltitude12(es12), feet) << feet;
    }
}

// Each case breaks one rule of a valid Gillham code. Some have no C pulse, some set a pulse that
// must be clear, and two set a C pattern (hundreds 6 or 7) that c124 never produces.
TEST(AltitudeTest, InvalidCodesGiveNoAltitude)
{
    const struct {
        const char* what;
        int32_t modeA;
    } cases[] = {
        {"no C pulse", 0x0002},
        {"D1 set", gillhamEncode(5000) | 0x0001},
        {"gap bit", gillhamEncode(5000) | 0x0008},
        {"above A", gillhamEncode(5000) | 0x8000},
        {"C1 C4 (h = 6)", 0x0050},
        {"C1 C2 C4 (h = 7)", 0x0070},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeAToAltitude(c.modeA), kNoAltitude) << c.what;
}

TEST(AltitudeTest, QBitAndSpecialCodes)
{
    // With Q set and every other bit clear, n = 0 is the bottom of the Q scale: -1000 ft.
    EXPECT_EQ(decodeAltitude13(0x0010), -1000); // Q set, n = 0
    EXPECT_EQ(decodeAltitude12(0x0010), -1000);
    EXPECT_EQ(decodeAltitude13(qAltitude13(37000)), 37000);
    EXPECT_EQ(decodeAltitude13(qAltitude13(-975)), -975);
    // 50175 ft gives n = 51175 / 25 = 2047 = 0x7FF, the largest 11-bit step count, so this checks
    // the top of the Q scale.
    EXPECT_EQ(decodeAltitude13(qAltitude13(50175)), 50175);
    EXPECT_EQ(decodeAltitude12(qAltitude12(37050)), 37050);
    EXPECT_EQ(decodeAltitude12(qAltitude12(50175)), 50175);
    EXPECT_EQ(decodeAltitude13(0x0040 | 0x0010), kNoAltitude); // metres
    // Without Q the field is Gillham coded. C4 alone is the lowest level, as gillhamEncode(-1200)
    // gives Gray 0 with c124[0]. In the 12-bit layout that bit moves from 0x100 to 0x80.
    EXPECT_EQ(decodeAltitude13(0x0100), -1200);                // C4 alone
    EXPECT_EQ(decodeAltitude12(0x0080), -1200);                // C4 in the 12-bit layout
    EXPECT_EQ(decodeAltitude13(0x0004), kNoAltitude);          // no C pulse
}

TEST(GroundMovementTest, Table)
{
    const struct {
        uint32_t m;
        int32_t knots;
    } cases[] = {{0, 0},    {1, 0},    {8, 0},     {9, 1},     {12, 2},    {13, 3},   {14, 3},
                 {38, 15},  {39, 16},  {93, 70},   {94, 72},   {108, 100}, {109, 105}, {123, 175},
                 {124, 199}, {127, 199}};
    for (const auto& c : cases)
        EXPECT_EQ(decodeGroundMovement(c.m), c.knots) << c.m;
}

// A score depends on length, format, parity and whether the address is already in the filter. The
// same frames are scored before and after the address is added.
TEST_F(DecodeTest, ScoresByDownlinkFormatAndFilter)
{
    const Frame ident = frameFromHex("8D4840D6202CC371C32CE0576098");
    const Frame allCall0 = allCallReply(0x4840D6, 0);
    const Frame allCall5 = allCallReply(0x4840D6, 5);
    const Frame badAllCall = allCallReply(0x4840D6, 0x80);
    const Frame df4 = addressParityReply(4, 0x4840D6, [](Frame& f) { setFrameBits(f, 20, 32, 0x0C38); });
    const Frame df20 = addressParityReply(20, 0x4840D6, [](Frame& f) { setFrameBits(f, 20, 32, 0x0C38); });
    Frame badCrc = ident;
    // Flips the lowest bit of the last byte, inside the parity field, so the CRC no longer checks.
    badCrc[13] ^= 1;
    Frame df19 = ident;
    // DF 19 with parity computed afresh, so only the format can explain the rejection.
    setFrameBits(df19, 1, 5, 19);
    setParity(df19);
    const Frame zero{};

    // Nothing heard yet.
    EXPECT_EQ(scoreModesFrame(ident.data(), 55, filter_), -2);
    // Length must be 56 or 112 bits: the same good squitter scores -2 at 55 and at 111.
    EXPECT_EQ(scoreModesFrame(ident.data(), 111, filter_), -2);
    EXPECT_EQ(scoreModesFrame(allCall0.data(), 56, filter_), 750);
    // An all-zero frame scores -2 even at 112 bits.
    EXPECT_EQ(scoreModesFrame(zero.data(), 112, filter_), -2);
    EXPECT_EQ(scoreModesFrame(ident.data(), 112, filter_), 1400);
    EXPECT_EQ(scoreModesFrame(badCrc.data(), 112, filter_), -2);
    EXPECT_EQ(scoreModesFrame(df19.data(), 112, filter_), -2);
    // With the address unknown, an all-call with interrogator code 5 and a DF 4 reply score -1,
    // while DF 20 scores -2. Once the address is added, all three score 1000.
    EXPECT_EQ(scoreModesFrame(allCall5.data(), 56, filter_), -1);
    EXPECT_EQ(scoreModesFrame(badAllCall.data(), 56, filter_), -2);
    EXPECT_EQ(scoreModesFrame(df4.data(), 56, filter_), -1);
    EXPECT_EQ(scoreModesFrame(df20.data(), 112, filter_), -2);

    // Knowing the address raises the clean squitter from 1400 to 1800 and the interrogator-0
    // all-call from 750 to 1600. The all-call built with 0x80 stays at -2.
    filter_.add(0x4840D6);
    EXPECT_EQ(scoreModesFrame(ident.data(), 112, filter_), 1800);
    EXPECT_EQ(scoreModesFrame(allCall0.data(), 56, filter_), 1600);
    EXPECT_EQ(scoreModesFrame(allCall5.data(), 56, filter_), 1000);
    EXPECT_EQ(scoreModesFrame(badAllCall.data(), 56, filter_), -2);
    EXPECT_EQ(scoreModesFrame(df4.data(), 56, filter_), 1000);
    EXPECT_EQ(scoreModesFrame(df20.data(), 112, filter_), 1000);
}

// A DF 17 whose parity residual is 0 is decoded, and its address enters the filter.
TEST_F(DecodeTest, ExtendedSquitterWithCleanParityIsAcceptedAndRemembered)
{
    const Frame f = frameFromHex("8D4840D6202CC371C32CE0576098");
    ASSERT_EQ(decode(f), kAccepted);
    EXPECT_EQ(mm.downlinkFormat, 17);
    EXPECT_EQ(mm.bitCount, 112);
    EXPECT_EQ(mm.residual, 0u);
    EXPECT_EQ(mm.address, 0x4840D6u);
    EXPECT_EQ(mm.announcedAddress, 0x4840D6u);
    EXPECT_EQ(mm.origin, FieldOrigin::Adsb);
    EXPECT_EQ(mm.esType, 4);
    ASSERT_TRUE(mm.hasCallsign);
    EXPECT_STREQ(mm.callsign, "KLM1023 ");
    // extSquitter holds the seven ME bytes, frame bytes 4..10.
    EXPECT_EQ(0, std::memcmp(mm.extSquitter, f.data() + 4, 7));
    EXPECT_TRUE(filter_.lookup(0x4840D6));

    Frame damaged = f;
    // A bit flipped inside the ME leaves a non-zero residual, and the squitter is rejected.
    damaged[6] ^= 0x10;
    EXPECT_EQ(decode(damaged), kRejected);
}

TEST_F(DecodeTest, AllZeroFirstSevenBytesAndUnknownFormatsAreRejected)
{
    // Only the first seven bytes are tested for all-zero, so the 0x55 in byte 10 does not save the
    // frame.
    Frame f{};
    f[10] = 0x55; // only the first seven bytes count
    EXPECT_EQ(decode(f), kRejected);
    // Formats the decoder does not handle are rejected even with an address and parity filled in.
    for (int df : {1, 2, 3, 6, 7, 8, 9, 10, 12, 13, 14, 15, 19, 22, 23}) {
        Frame g{};
        setFrameBits(g, 1, 5, uint32_t(df));
        setFrameBits(g, 9, 32, 0x4840D6);
        setParity(g);
        EXPECT_EQ(decode(g), kRejected) << "DF " << df;
    }
}

TEST_F(DecodeTest, AddressParityRepliesNeedAnAddressHeardInACheckedFrame)
{
    const uint32_t addr = 0x3C6586;
    const Frame df4 = addressParityReply(4, addr, [](Frame& f) { setFrameBits(f, 20, 32, qAltitude13(37000)); });
    const Frame df5 = addressParityReply(5, addr, [](Frame& f) { setFrameBits(f, 20, 32, 0x0AAA); });
    const Frame df20 = addressParityReply(20, addr, [](Frame& f) {
        setFrameBits(f, 20, 32, qAltitude13(36000));
        setFrameBits(f, 33, 40, 0x20);
        setCallsign(f, 41, "DLH4AB  ");
    });
    const Frame df21 = addressParityReply(21, addr, [](Frame& f) { setFrameBits(f, 20, 32, 0x0AAA); });

    // No checked frame has named the address yet, so every address/parity reply comes back as
    // unknown.
    for (const Frame* f : {&df4, &df5, &df20, &df21})
        EXPECT_EQ(decode(*f), kUnknownAddress) << "DF " << (f->at(0) >> 3);

    // An all-call with a non-zero interrogator code is accepted but proves nothing.
    ASSERT_EQ(decode(allCallReply(addr, 5)), kAccepted);
    EXPECT_EQ(mm.interrogatorId, 5);
    EXPECT_EQ(mm.origin, FieldOrigin::ModeSChecked);
    EXPECT_EQ(decode(df4), kUnknownAddress);

    // Interrogator code 0 puts the address in the filter, after which the same DF 4 is accepted.
    ASSERT_EQ(decode(allCallReply(addr, 0)), kAccepted);
    ASSERT_EQ(decode(df4), kAccepted);
    EXPECT_EQ(mm.address, addr);
    EXPECT_EQ(mm.origin, FieldOrigin::ModeS);
    EXPECT_TRUE(mm.hasAltitude);
    EXPECT_EQ(mm.altitude, 37000);
    EXPECT_EQ(mm.altitudeKind, AltitudeBarometric);

    ASSERT_EQ(decode(df5), kAccepted);
    EXPECT_TRUE(mm.hasSquawk);
    // Identity 0x0AAA comes out in Mode A layout as 0x7700, as in ModeATest.
    EXPECT_EQ(mm.squawk, 0x7700);
    EXPECT_FALSE(mm.hasAltitude);

    ASSERT_EQ(decode(df20), kAccepted);
    EXPECT_EQ(mm.altitude, 36000);
    EXPECT_TRUE(mm.hasCallsign);
    EXPECT_STREQ(mm.callsign, "DLH4AB  ");
    // commB holds the seven MB bytes, frame bytes 4..10.
    EXPECT_EQ(0, std::memcmp(mm.commB, df20.data() + 4, 7));

    ASSERT_EQ(decode(df21), kAccepted);
    EXPECT_EQ(mm.squawk, 0x7700);
    EXPECT_FALSE(mm.hasCallsign); // MB is not the identification register

    // Forgotten after two generation swaps without another checked frame.
    filter_.swap();
    // After the first swap the entry sits in the older table, which is still searched; the second
    // swap drops it.
    EXPECT_EQ(decode(df4), kAccepted);
    filter_.swap();
    EXPECT_EQ(decode(df4), kUnknownAddress);

    // An extended squitter makes it known again.
    ASSERT_EQ(decode(extendedSquitter(addr, 4, [](Frame& f) { setCallsign(f, 41, "DLH4AB  "); })), kAccepted);
    EXPECT_EQ(decode(df21), kAccepted);
}

// Every frame here is accepted on the known address. Zero identity and zero altitude codes set no
// field, and an invalid Gillham code sets no altitude.
TEST_F(DecodeTest, ZeroCodesReportNothing)
{
    const uint32_t addr = 0x3C6586;
    filter_.add(addr);
    ASSERT_EQ(decode(addressParityReply(5, addr, [](Frame&) {})), kAccepted);
    EXPECT_FALSE(mm.hasSquawk);
    ASSERT_EQ(decode(addressParityReply(0, addr, [](Frame&) {})), kAccepted);
    EXPECT_FALSE(mm.hasAltitude);
    // 0x0050 is C1 with C4, which is hundreds 6.
    ASSERT_EQ(decode(addressParityReply(16, addr, [](Frame& f) { setFrameBits(f, 20, 32, 0x0050); })), kAccepted);
    EXPECT_FALSE(mm.hasAltitude); // h = 6: no valid Gillham code
    ASSERT_EQ(decode(addressParityReply(16, addr, [](Frame& f) { setFrameBits(f, 20, 32, qAltitude13(1000)); })), kAccepted);
    EXPECT_EQ(mm.altitude, 1000);
    // DF 24 is accepted on the known address, with origin ModeS.
    ASSERT_EQ(decode(addressParityReply(24, addr, [](Frame&) {})), kAccepted);
    EXPECT_EQ(mm.origin, FieldOrigin::ModeS);
}

// Interrogator code 5 decodes but adds nothing to the filter, so the score stays -1 until add. An
// interrogator argument of 0x100 is rejected.
TEST_F(DecodeTest, AllCallWithNonZeroInterrogatorCodeDoesNotEnterTheFilter)
{
    ASSERT_EQ(decode(allCallReply(0x4CA2D6, 5)), kAccepted);
    EXPECT_EQ(mm.interrogatorId, 5);
    EXPECT_EQ(mm.address, 0x4CA2D6u);
    EXPECT_FALSE(filter_.lookup(0x4CA2D6));
    EXPECT_EQ(scoreModesFrame(allCallReply(0x4CA2D6, 5).data(), 56, filter_), -1);
    filter_.add(0x4CA2D6);
    EXPECT_EQ(scoreModesFrame(allCallReply(0x4CA2D6, 5).data(), 56, filter_), 1000);
    EXPECT_EQ(decode(allCallReply(0x4CA2D6, 0x100)), kRejected);
}

TEST_F(DecodeTest, CommBIdentificationMustBeCleanButSquitterIdentificationNeedNot)
{
    const uint32_t addr = 0x3C6586;
    filter_.add(addr);
    // '#' gives code 35. A DF 20 identification containing it sets no callsign, while a DF 17 type
    // 4 with the same text keeps it as it stands.
    const Frame commB = addressParityReply(20, addr, [](Frame& f) {
        setFrameBits(f, 33, 40, 0x20);
        setCallsign(f, 41, "AB#12   ");
    });
    ASSERT_EQ(decode(commB), kAccepted);
    EXPECT_FALSE(mm.hasCallsign);

    ASSERT_EQ(decode(extendedSquitter(addr, 4, [](Frame& f) { setCallsign(f, 41, "AB#12   "); })), kAccepted);
    EXPECT_TRUE(mm.hasCallsign);
    EXPECT_STREQ(mm.callsign, "AB#12   ");

    // All eight codes zero: no callsign.
    ASSERT_EQ(decode(extendedSquitter(addr, 2, [](Frame&) {})), kAccepted);
    EXPECT_FALSE(mm.hasCallsign);
    // Codes below 32 map to '@'..'_'.
    ASSERT_EQ(decode(extendedSquitter(addr, 1, [](Frame& f) {
        // Code 27 becomes '[' (27 + 64), and codes 62 down to 56 give '>' down to '8', which
        // spells the expected string.
        for (int i = 0; i < 8; ++i)
            setMeBits(f, 9 + 6 * i, 14 + 6 * i, uint32_t(i == 0 ? 27 : 63 - i));
    })), kAccepted);
    EXPECT_STREQ(mm.callsign, "[>=<;:98");
    EXPECT_EQ(mm.esType, 1);
}

// One airborne-velocity case: the two direction bits, the raw component fields, and the speed and
// heading expected from them.
struct VelocityCase {
    int subtype;
    uint32_t westBit, e, southBit, n;
    bool hasSpeed;
    int speed;
    bool hasHeading;
    int heading;
};

TEST_F(DecodeTest, GroundSpeedAndTrack)
{
    // Each component is its raw field minus one, times 4 kt for subtype 2. Raw e = 9 west and n =
    // 160 south give 8 and 159 kt, so the speed is sqrt(64 + 25281) = 159.2, which becomes 159,
    // and the track is 180 + 2.88, which becomes 183. A raw field of 0 means no information.
    const VelocityCase cases[] = {
        {1, 0, 1, 0, 1, true, 0, false, 0},        // standing still: no track
        {1, 1, 9, 1, 160, true, 159, true, 183},   // 182.88 rounds up
        {1, 0, 101, 0, 1, true, 100, true, 90},
        {1, 1, 101, 0, 1, true, 100, true, 270},
        {1, 1, 101, 0, 101, true, 141, true, 315}, // exactly north-west
        {1, 1, 2, 0, 161, true, 160, true, 0},     // 359.64 rounds to 360, which is 0
        {1, 0, 4, 0, 5, true, 5, true, 37},
        {2, 0, 101, 0, 101, true, 566, true, 45},  // supersonic: 4-kt steps
        {1, 0, 0, 0, 100, false, 0, false, 0},     // no east-west information
        {1, 0, 100, 0, 0, false, 0, false, 0},
    };
    for (const auto& c : cases) {
        // ME bits 6..8 hold the subtype, 14 the west flag, 15..24 the east-west field, 25 the
        // south flag and 26..35 the north-south field.
        const Frame f = extendedSquitter(0x485020, 19, [&](Frame& g) {
            setMeBits(g, 6, 8, uint32_t(c.subtype));
            setMeBits(g, 14, 14, c.westBit);
            setMeBits(g, 15, 24, c.e);
            setMeBits(g, 25, 25, c.southBit);
            setMeBits(g, 26, 35, c.n);
        });
        SCOPED_TRACE("e " + std::to_string(c.e) + " n " + std::to_string(c.n));
        ASSERT_EQ(decode(f), kAccepted);
        EXPECT_EQ(mm.esSubtype, c.subtype);
        EXPECT_EQ(bool(mm.hasSpeed), c.hasSpeed);
        if (c.hasSpeed) {
            EXPECT_EQ(mm.speed, c.speed);
            EXPECT_EQ(mm.speedKind, SpeedGround);
        }
        EXPECT_EQ(bool(mm.hasHeading), c.hasHeading);
        if (c.hasHeading) {
            EXPECT_EQ(mm.heading, c.heading);
        }
    }
}

// A captured frame giving the same speed and track as the 159-kt synthetic case.
TEST_F(DecodeTest, RealVelocityFrame)
{
    ASSERT_EQ(decode(frameFromHex("8D485020994409940838175B284F")), kAccepted);
    EXPECT_EQ(mm.speed, 159);
    EXPECT_EQ(mm.heading, 183);
}

// Airspeed subtypes 3 and 4 use ME bit 25 to choose true over indicated and ME 26..35 for the
// value plus one, times 4 for subtype 4. So 251 gives 250 or 1000 kt. A zero field or subtype 5
// gives no speed, and no case sets a heading.
TEST_F(DecodeTest, Airspeed)
{
    const struct {
        int subtype;
        uint32_t tasBit, s;
        bool hasSpeed;
        int speed, kind;
    } cases[] = {
        {3, 0, 251, true, 250, SpeedIndicated},
        {3, 1, 251, true, 250, SpeedTrue},
        {4, 1, 251, true, 1000, SpeedTrue},
        {3, 0, 0, false, 0, 0},
        {5, 0, 251, false, 0, 0}, // unknown subtype
    };
    for (const auto& c : cases) {
        ASSERT_EQ(decode(extendedSquitter(0x485020, 19, [&](Frame& g) {
            setMeBits(g, 6, 8, uint32_t(c.subtype));
            setMeBits(g, 25, 25, c.tasBit);
            setMeBits(g, 26, 35, c.s);
        })), kAccepted);
        EXPECT_EQ(bool(mm.hasSpeed), c.hasSpeed) << c.subtype << " " << c.s;
        if (c.hasSpeed) {
            EXPECT_EQ(mm.speed, c.speed);
            EXPECT_EQ(mm.speedKind, c.kind);
        }
        EXPECT_FALSE(mm.hasHeading);
    }
}

// Types 9..18 step NUCp down from 9 to 0, and types 20..22 give the other altitude kind. The
// 12-bit Q altitude is at ME 9..20, ME 22 is the odd flag, and the 17-bit latitude and longitude
// follow.
TEST_F(DecodeTest, AirbornePositionTypes)
{
    const struct {
        int type, nucp, kind;
    } cases[] = {{9, 9, 0},  {10, 8, 0}, {11, 7, 0}, {12, 6, 0}, {13, 5, 0}, {14, 4, 0}, {15, 3, 0},
                 {16, 2, 0}, {17, 1, 0}, {18, 0, 0}, {20, 9, 1}, {21, 8, 1}, {22, 0, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(decode(extendedSquitter(0x45AC33, c.type, [](Frame& g) {
            setMeBits(g, 9, 20, qAltitude12(37050));
            setMeBits(g, 22, 22, 1);
            setMeBits(g, 23, 39, 95931);
            setMeBits(g, 40, 56, 52287);
        })), kAccepted);
        SCOPED_TRACE(c.type);
        EXPECT_TRUE(mm.hasCpr);
        EXPECT_EQ(mm.cprKind, CprAirborne);
        EXPECT_TRUE(mm.cprOdd);
        EXPECT_EQ(mm.cprLat, 95931);
        EXPECT_EQ(mm.cprLon, 52287);
        EXPECT_EQ(mm.cprNucp, c.nucp);
        EXPECT_TRUE(mm.hasAltitude);
        EXPECT_EQ(mm.altitude, 37050);
        EXPECT_EQ(mm.altitudeKind, c.kind);
    }

    // Type 0: altitude only.
    ASSERT_EQ(decode(extendedSquitter(0x45AC33, 0, [](Frame& g) {
        setMeBits(g, 9, 20, qAltitude12(5000));
        setMeBits(g, 23, 39, 1234);
    })), kAccepted);
    // Type 0 carries altitude only, so the latitude written at ME 23..39 gives no position.
    EXPECT_FALSE(mm.hasCpr);
    EXPECT_EQ(mm.altitude, 5000);

    // No altitude field: position only.
    ASSERT_EQ(decode(extendedSquitter(0x45AC33, 11, [](Frame& g) { setMeBits(g, 23, 39, 1234); })), kAccepted);
    EXPECT_TRUE(mm.hasCpr);
    EXPECT_FALSE(mm.hasAltitude);
    // ME 22 left clear marks the even format.
    EXPECT_FALSE(mm.cprOdd);
}

TEST_F(DecodeTest, EmptyType15FromFailingTransponderCarriesNothing)
{
    // 0x1F000 alone in the latitude bits of type 15 yields neither position nor altitude. 0x1F001,
    // or any longitude bit, yields a normal position.
    ASSERT_EQ(decode(extendedSquitter(0x45AC33, 15, [](Frame& g) { setMeBits(g, 23, 39, 0x1F000); })), kAccepted);
    EXPECT_FALSE(mm.hasCpr);
    EXPECT_FALSE(mm.hasAltitude);

    // Any of the three fields set: a normal position.
    ASSERT_EQ(decode(extendedSquitter(0x45AC33, 15, [](Frame& g) { setMeBits(g, 23, 39, 0x1F001); })), kAccepted);
    EXPECT_TRUE(mm.hasCpr);
    ASSERT_EQ(decode(extendedSquitter(0x45AC33, 15, [](Frame& g) { setMeBits(g, 40, 56, 1); })), kAccepted);
    EXPECT_TRUE(mm.hasCpr);
}

TEST_F(DecodeTest, SurfacePosition)
{
    ASSERT_EQ(decode(extendedSquitter(0x484175, 6, [](Frame& g) {
        setMeBits(g, 6, 12, 39); // 16 kt
        setMeBits(g, 13, 13, 1);
        setMeBits(g, 14, 20, 65); // 65 * 360 / 128 = 182.8 -> 182
        setMeBits(g, 22, 22, 1);
        setMeBits(g, 23, 39, 11111);
        setMeBits(g, 40, 56, 22222);
    })), kAccepted);
    EXPECT_TRUE(mm.hasCpr);
    EXPECT_EQ(mm.cprKind, CprSurface);
    EXPECT_TRUE(mm.cprOdd);
    EXPECT_EQ(mm.cprLat, 11111);
    EXPECT_EQ(mm.cprLon, 22222);
    // Type 6 gives NUCp 8 and type 7 gives NUCp 7. The track 65 * 360 / 128 = 182.8 is cut to 182,
    // whereas the velocity track rounds.
    EXPECT_EQ(mm.cprNucp, 8);
    EXPECT_TRUE(mm.hasSpeed);
    EXPECT_EQ(mm.speed, 16);
    EXPECT_TRUE(mm.hasHeading);
    EXPECT_EQ(mm.heading, 182);

    // Movement 0 (unknown) and 125 (reserved): no speed; track status clear: no track.
    for (uint32_t m : {0u, 125u}) {
        ASSERT_EQ(decode(extendedSquitter(0x484175, 7, [&](Frame& g) {
            setMeBits(g, 6, 12, m);
            setMeBits(g, 14, 20, 65);
        })), kAccepted);
        // Codes 0 and 125 give no speed, and with ME 13 clear the track field 65 is ignored.
        EXPECT_FALSE(mm.hasSpeed) << m;
        EXPECT_FALSE(mm.hasHeading);
        EXPECT_EQ(mm.cprNucp, 7);
    }
}

TEST_F(DecodeTest, SquawkFromTestAndStatusMessages)
{
    ASSERT_EQ(decode(extendedSquitter(0xA2C1B6, 28, [](Frame& g) {
        setMeBits(g, 6, 8, 1);
        setMeBits(g, 12, 24, 0x0AAA);
    })), kAccepted);
    // Type 28 subtype 1 carries the identity at ME 12..24; subtype 2 with the same bits reports
    // none.
    EXPECT_EQ(mm.esSubtype, 1);
    EXPECT_TRUE(mm.hasSquawk);
    EXPECT_EQ(mm.squawk, 0x7700);

    ASSERT_EQ(decode(extendedSquitter(0xA2C1B6, 28, [](Frame& g) { setMeBits(g, 6, 8, 2); setMeBits(g, 12, 24, 0x0AAA); })), kAccepted);
    EXPECT_FALSE(mm.hasSquawk);

    ASSERT_EQ(decode(extendedSquitter(0xA2C1B6, 23, [](Frame& g) {
        setMeBits(g, 6, 8, 7);
        setMeBits(g, 9, 21, 0x0AAA);
    })), kAccepted);
    // Type 23 subtype 7 carries the identity at ME 9..21, and an all-zero code gives no squawk.
    EXPECT_EQ(mm.esSubtype, 7);
    EXPECT_EQ(mm.squawk, 0x7700);

    ASSERT_EQ(decode(extendedSquitter(0xA2C1B6, 23, [](Frame& g) { setMeBits(g, 6, 8, 7); })), kAccepted);
    EXPECT_FALSE(mm.hasSquawk);

    ASSERT_EQ(decode(frameFromHex("8DA2C1B6E112B600000000760759")), kAccepted);
    EXPECT_EQ(mm.squawk, 0x6513);
}

// For DF 18 the control field decides the origin, whether kNonIcaoMarker is OR-ed into the
// address, and whether the ME is decoded. CF 3 marks only when ME bit 1 is set, which is the top
// bit of type 17 but not of type 4. The filter stores the address including any marker.
TEST_F(DecodeTest, Df18ControlFields)
{
    const struct {
        int cf;
        int type;
        bool marker;
        FieldOrigin origin;
        bool decoded;
    } cases[] = {
        {0, 4, false, FieldOrigin::Adsb, true},  {1, 4, true, FieldOrigin::Adsb, true},
        {2, 4, false, FieldOrigin::Tisb, true},  {3, 4, false, FieldOrigin::Tisb, false},
        {3, 17, true, FieldOrigin::Tisb, false}, // ME bit 1 set
        {4, 4, true, FieldOrigin::Adsb, false},  {5, 4, true, FieldOrigin::Tisb, true},
        {6, 4, false, FieldOrigin::Adsb, true},  {7, 4, true, FieldOrigin::Adsb, false},
    };
    for (const auto& c : cases) {
        const Frame f = extendedSquitter(0xABCDEF, c.type, [](Frame& g) { setCallsign(g, 41, "TISB1   "); }, 18, c.cf);
        SCOPED_TRACE("cf " + std::to_string(c.cf));
        ASSERT_EQ(decode(f), kAccepted);
        EXPECT_EQ(mm.controlField, c.cf);
        EXPECT_EQ(mm.announcedAddress, 0xABCDEFu);
        EXPECT_EQ(mm.address, 0xABCDEFu | (c.marker ? kNonIcaoMarker : 0));
        EXPECT_EQ(mm.origin, c.origin);
        EXPECT_EQ(mm.esType, c.type);
        EXPECT_EQ(bool(mm.hasCallsign), c.decoded && c.type == 4);
        EXPECT_TRUE(filter_.lookup(mm.address)); // entered as it stands
    }
}

// The IMF bit sits at a different ME position for each type and subtype. DF 17 and CF 0 never
// apply it, while CF 2 and CF 6 set the marker whenever it is 1.
TEST_F(DecodeTest, ImfBitMarksNonIcaoOnlyWhereChecked)
{
    const struct {
        int type;
        int subtype;
        int imfBit;
    } types[] = {{11, 0, 8}, {6, 0, 21}, {19, 1, 9}, {19, 7, 9}, {28, 1, 56}, {29, 1, 51}, {29, 2, 51}, {31, 0, 56}};
    const struct {
        int df, cf;
        bool checked;
    } senders[] = {{17, 0, false}, {18, 0, false}, {18, 2, true}, {18, 6, true}};
    for (const auto& t : types) {
        for (const auto& s : senders) {
            const Frame f = extendedSquitter(0x123456, t.type, [&](Frame& g) {
                setMeBits(g, 6, 8, uint32_t(t.subtype));
                // 0x0AAA fills ME 12..24 for every type; only the resulting address is checked.
                setMeBits(g, 12, 24, 0x0AAA);
                setMeBits(g, t.imfBit, t.imfBit, 1);
            }, s.df, s.cf);
            ASSERT_EQ(decode(f), kAccepted);
            EXPECT_EQ(mm.address, 0x123456u | (s.checked ? kNonIcaoMarker : 0))
                << "type " << t.type << " DF " << s.df << " cf " << s.cf;
        }
    }
    // Type 28 checks its IMF bit only in subtype 1.
    ASSERT_EQ(decode(extendedSquitter(0x123456, 28, [](Frame& g) {
        setMeBits(g, 6, 8, 2);
        setMeBits(g, 56, 56, 1);
    }, 18, 6)), kAccepted);
    EXPECT_EQ(mm.address, 0x123456u);
}

TEST_F(DecodeTest, RandomFramesWithGoodParityDecodeIntoSaneFields)
{
    // Fixed seed, so a failure repeats with the same frames.
    std::mt19937 rng(99);
    filter_.add(0x3C6586);
    for (int k = 0; k < 10000; ++k) { // about 1000 new addresses: the filter does not fill
        Frame f{};
        for (auto& b : f)
            b = uint8_t(rng());
        const int df = int(rng() % 32);
        setFrameBits(f, 1, 5, uint32_t(df));
        // Address/parity formats get parity overlaid with the known address 0x3C6586 and the
        // others get plain parity. Every frame therefore passes its check, and acceptance depends
        // on the format alone.
        const bool addressParity = !(df == 11 || df == 17 || df == 18);
        setParity(f, addressParity ? 0x3C6586 : 0);
        const DecodeResult result = decode(f);
        SCOPED_TRACE("DF " + std::to_string(df));
        // The handled formats; 22 and 23 are then rejected like the unhandled ones.
        const bool known = df == 0 || df == 4 || df == 5 || df == 11 || df == 16 || df == 17 || df == 18 || df >= 20;
        ASSERT_EQ(result, known && df != 22 && df != 23 ? kAccepted : kRejected);
        if (result != kAccepted)
            continue;
        // Even a marked address stays below twice kNonIcaoMarker.
        EXPECT_LT(mm.address, 2 * kNonIcaoMarker);
        if (mm.hasHeading) {
            EXPECT_GE(mm.heading, 0);
            EXPECT_LT(mm.heading, 360);
        }
        if (mm.hasSpeed) {
            EXPECT_GE(mm.speed, 0);
        }
        if (mm.hasCpr) {
            EXPECT_LT(mm.cprLat, 1 << 17);
            EXPECT_LT(mm.cprLon, 1 << 17);
        }
        if (mm.hasAltitude) {
            EXPECT_GE(mm.altitude, -1200);
            EXPECT_LE(mm.altitude, 126750);
        }
        if (mm.hasCallsign) {
            EXPECT_EQ(std::strlen(mm.callsign), 8u);
        }
        if (mm.hasSquawk) {
            EXPECT_EQ(mm.squawk & ~0x7777, 0);
        }
    }
    // No box was raised, such as the one a full filter would give.
    EXPECT_TRUE(host_.boxes().empty());
}

} // namespace
