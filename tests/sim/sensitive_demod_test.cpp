#include "sim/frames.h"
#include "sim/synth.h"
#include "base/log.h"
#include "modes/crc.h"
#include "modes/parity_correction.h"
#include "modes/sensitive_demod.h"
#include "pipeline/accept.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

constexpr uint32_t kAddress = 0x4840D6;
constexpr int kTail = 326; // look-ahead after the last position

Frame df17(uint32_t address, bool odd = false) { return synthAirbornePosition(address, 52.1, 4.2, 35000, odd); }

Frame df11(uint32_t address)
{
    return synthBuildFrame({0x5D, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)});
}

Frame flipped(Frame f, std::initializer_list<int> bits)
{
    for (int b : bits)
        f[b / 8] ^= uint8_t(0x80 >> (b % 8));
    return f;
}

class SensitiveDemodTest : public ::testing::Test {
protected:
    SensitiveDemodTest() { path.addListener(collector); }

    // Noise-free magnitudes of the frames as sent (wrong bits and all),
    // 400 samples apart, demodulated as one slot.
    void play(const std::vector<Frame>& sent)
    {
        const uint32_t length = uint32_t(400 * sent.size() + 400);
        std::vector<double> envelope(length + kTail, 0.0);
        for (size_t i = 0; i < sent.size(); ++i) {
            SynthReply r;
            r.frame = sent[i];
            r.start = 100.0 + 400.0 * double(i);
            r.amplitude = 8000;
            synthAddEnvelope(envelope, r);
        }
        std::vector<uint16_t> m(envelope.size());
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = uint16_t(std::lround(std::min(envelope[k], 65535.0)));
        demodulate(m.data(), length);
    }

    // Replies 1200 samples apart over a steady floor, weak enough for the
    // sequence decision: each sent as `heard`, except that where `heard`
    // differs from `sent` the bit's two chips carry 0.7 and 0.3 of the
    // pulse, wrong and right, so those bits come out wrong but unsure.
    struct Blurred {
        Frame sent, heard;
    };
    void playBlurred(const std::vector<Blurred>& replies)
    {
        const double gap = 1200, amplitude = 8000, share = 0.7;
        const uint32_t length = uint32_t(gap * replies.size() + 400);
        std::vector<double> envelope(length + kTail, 0.0);
        for (size_t i = 0; i < replies.size(); ++i) {
            SynthReply r;
            r.start = 100.0 + gap * double(i);
            r.frame = replies[i].heard;
            r.amplitude = share * amplitude;
            synthAddEnvelope(envelope, r);
            r.frame = replies[i].sent;
            r.amplitude = (1 - share) * amplitude;
            synthAddEnvelope(envelope, r);
        }
        std::vector<uint16_t> m(envelope.size());
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = uint16_t(std::lround(2000 + envelope[k]));
        demodulate(m.data(), length);
    }

    void demodulate(uint16_t* data, uint32_t length)
    {
        MagBuffer slot;
        slot.data = data;
        slot.length = length;
        demod.demodulate(slot, path.filter(), path, quiet);
    }

    struct Collector : MessageListener {
        void onMessage(const ModesMessage& mm) override
        {
            frames.emplace_back(mm.frame, mm.frame + mm.bitCount / 8);
            corrected.push_back(mm.correctedBits);
        }
        std::vector<Frame> frames;
        std::vector<int> corrected;
    };

    Collector collector;
    MessagePath path;
    DiagnosticLog quiet{false};
    SensitiveDemodulator demod;
};

TEST(SensitiveSyndromes, EachBitHasItsOwnSyndrome)
{
    for (int bits : {56, 112}) {
        for (int b = 0; b < bits; ++b) {
            EXPECT_EQ(sensitive::bitForSyndrome(sensitive::syndromeOfBit(b, bits), bits), b) << bits << " " << b;
        }
        EXPECT_EQ(sensitive::bitForSyndrome(0, bits), -1);
    }
}

TEST(SensitiveParity, FlipsAsFarAsTheReachAllows)
{
    // Confidences: the bits named unsure, or surer than the rest.
    auto unsure = [](std::initializer_list<int> bits, std::initializer_list<int> sure = {}) {
        std::vector<float> c(112, 40.0f);
        for (int b : bits)
            c[size_t(b)] = 1.0f;
        for (int b : sure)
            c[size_t(b)] = 100.0f;
        return c;
    };
    const Frame even = df17(kAddress);
    struct Case {
        const char* what;
        Frame heard;
        std::vector<float> confidence;
        sensitive::FlipReach reach;
        int flips;
    };
    const Case cases[] = {
        {"clean", even, unsure({}), sensitive::FlipReach::OneBit, 0},
        {"one by the syndrome", flipped(even, {70}), unsure({}), sensitive::FlipReach::OneBit, 1},
        {"two unsure, one allowed", flipped(even, {44, 71}), unsure({44, 71}), sensitive::FlipReach::OneBit,
         sensitive::kUncorrectable},
        {"two unsure", flipped(even, {44, 71}), unsure({44, 71}), sensitive::FlipReach::UpToThree, 2},
        {"three unsure", flipped(even, {5, 44, 71}), unsure({5, 44, 71}), sensitive::FlipReach::UpToThree, 3},
        {"two sure", flipped(even, {44, 71}), unsure({10, 20, 30}, {44, 71}), sensitive::FlipReach::UpToThree,
         sensitive::kUncorrectable},
    };
    for (const Case& c : cases) {
        Frame frame = c.heard;
        EXPECT_EQ(sensitive::correctPureParity(frame.data(), c.confidence.data(), c.reach), c.flips) << c.what;
        // Corrected to what was sent, or left as heard.
        EXPECT_EQ(frame, c.flips == sensitive::kUncorrectable ? c.heard : even) << c.what;
    }

    // A short all-call reply passes with the long frame's bytes cleared.
    Frame shortReply = flipped(df11(kAddress), {30});
    shortReply.resize(14, 0xA5);
    EXPECT_EQ(sensitive::correctPureParity(shortReply.data(), nullptr, sensitive::FlipReach::OneBit), 1);
    Frame sent = df11(kAddress);
    sent.resize(14, 0);
    EXPECT_EQ(shortReply, sent);
}

TEST(SensitiveHeldFrames, AFrameVouchesFromAReplysSpanToAMinuteAfter)
{
    using sensitive::HeldFrames;
    const Frame even = df17(kAddress), odd = df17(kAddress, true);
    const Frame oneWrong = flipped(odd, {60});
    const uint64_t heard = 1000;
    struct Case {
        uint64_t later;
        bool vouches;
    };
    // The same reply read at another position is no second frame; a
    // frame older than a minute of signal vouches for nothing.
    const Case cases[] = {{0, false},
                          {HeldFrames::kReplySamples - 1, false},
                          {HeldFrames::kReplySamples, true},
                          {HeldFrames::kHoldSamples, true},
                          {HeldFrames::kHoldSamples + 1, false}};
    for (const Case& c : cases) {
        HeldFrames held;
        held.hold(even.data(), kAddress, 1, heard);
        uint8_t aided[14];
        int flips = 0;
        EXPECT_EQ(held.readAsHeld(oneWrong.data(), nullptr, heard + c.later, aided, &flips), c.vouches) << c.later;
        if (c.vouches) {
            EXPECT_EQ(Frame(aided, aided + 14), odd);
            EXPECT_EQ(flips, 1);
        }

        // The same window for a failed squitter vouching for a corrected frame.
        HeldFrames unpassed;
        unpassed.rememberUnpassed(oneWrong.data(), nullptr, heard);
        uint8_t partner[14];
        int partnerFlips = 0;
        EXPECT_EQ(unpassed.voucherFor(kAddress, heard + c.later, partner, &partnerFlips),
                  c.vouches ? sensitive::Voucher::UnpassedFrame : sensitive::Voucher::None)
            << c.later;
    }
}

TEST(SensitiveHeldFrames, WhoVouchesAndWhatARelease)
{
    using sensitive::HeldFrames;
    using sensitive::Voucher;
    constexpr uint32_t kOther = 0x3C6DD0;
    const Frame even = df17(kAddress), odd = df17(kAddress, true);
    const uint64_t now = 10 * HeldFrames::kReplySamples;
    uint8_t partner[14];
    int partnerFlips = 0;

    // A failed squitter whose address came through, but nothing more.
    HeldFrames held;
    held.rememberUnpassed(flipped(odd, {60, 75, 90}).data(), nullptr, 0);
    EXPECT_EQ(held.voucherFor(kAddress, now, partner, &partnerFlips), Voucher::UnpassedAddress);
    EXPECT_EQ(held.voucherFor(kOther, now, partner, &partnerFlips), Voucher::None);
    // One that passes as from the address is handed over once.
    held.rememberUnpassed(flipped(odd, {60}).data(), nullptr, 0);
    EXPECT_EQ(held.voucherFor(kAddress, now, partner, &partnerFlips), Voucher::UnpassedFrame);
    EXPECT_EQ(Frame(partner, partner + 14), odd);
    EXPECT_EQ(partnerFlips, 1);
    EXPECT_EQ(held.voucherFor(kAddress, now, partner, &partnerFlips), Voucher::UnpassedAddress);

    // A held frame vouches whenever it is held; a release hands over the
    // address's fresh frames in order and drops the stale ones.
    held.hold(odd.data(), kAddress, 2, 0);
    held.hold(df17(kOther).data(), kOther, 1, now);
    held.hold(even.data(), kAddress, 1, now);
    EXPECT_EQ(held.voucherFor(kAddress, now, partner, &partnerFlips), Voucher::Held);
    EXPECT_EQ(held.count(), 3);
    std::vector<std::pair<Frame, int>> released;
    auto collect = [&](const uint8_t* frame, int corrected) {
        released.emplace_back(Frame(frame, frame + 14), corrected);
    };
    held.release(kAddress, HeldFrames::kHoldSamples + 1, collect);
    EXPECT_EQ(released, (std::vector<std::pair<Frame, int>>{{even, 1}}));
    EXPECT_EQ(held.count(), 1);
    EXPECT_FALSE(held.holds(kAddress));
    EXPECT_TRUE(held.holds(kOther));
}

TEST(SensitiveHeldFrames, TheOldestGivesWayWhenAllPlacesAreTaken)
{
    sensitive::HeldFrames held;
    const Frame frame = df17(kAddress);
    int places = 0;
    for (; held.count() == places; ++places)
        held.hold(frame.data(), 0x100000 + uint32_t(places), 1, 1000 + uint64_t(places));
    // The count stopped at the number of places; the first one made room.
    EXPECT_EQ(held.count(), places - 1);
    EXPECT_FALSE(held.holds(0x100000));
    EXPECT_TRUE(held.holds(0x100001));
    EXPECT_TRUE(held.holds(0x100000 + uint32_t(places - 1)));
}

TEST_F(SensitiveDemodTest, OneFlippedBitIsCorrectedForAKnownAddress)
{
    path.filter().add(kAddress);
    play({flipped(df17(kAddress), {60}), flipped(df11(kAddress), {30}), df17(kAddress, true)});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{df17(kAddress), df11(kAddress), df17(kAddress, true)}));
    EXPECT_EQ(collector.corrected, (std::vector<int>{1, 1, 0}));
}

TEST_F(SensitiveDemodTest, ACorrectedFrameAloneMakesNoAircraft)
{
    play({flipped(df17(kAddress), {40})});
    EXPECT_TRUE(collector.frames.empty());
    EXPECT_EQ(path.aircraft().count(), 0u);
    EXPECT_EQ(demod.heldCount(), 1);

    // A second frame from the address vouches for the held one.
    play({df17(kAddress, true)});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{df17(kAddress, true), df17(kAddress)}));
    EXPECT_EQ(collector.corrected, (std::vector<int>{0, 1}));
    EXPECT_EQ(demod.heldCount(), 0);
}

TEST_F(SensitiveDemodTest, ASquitterTooBrokenToPassStillVouchesWithItsAddress)
{
    // Held, then vouched for by a later squitter whose address came through
    // although three other bits did not.
    play({flipped(df17(kAddress), {40})});
    EXPECT_EQ(demod.heldCount(), 1);
    play({flipped(df17(kAddress, true), {60, 75, 90})});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{df17(kAddress)}));
    EXPECT_EQ(demod.heldCount(), 0);

    // And the other way round: the broken one first, the corrected one after.
    constexpr uint32_t kOther = 0x3C6DD0;
    play({flipped(df17(kOther, true), {60, 75, 90}), flipped(df17(kOther), {40})});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{df17(kAddress), df17(kOther)}));
    EXPECT_EQ(collector.corrected, (std::vector<int>{1, 1}));

    // A broken squitter of some other address vouches for nothing.
    play({flipped(df17(0x400001), {40}), flipped(df17(0x400002, true), {60, 75, 90})});
    EXPECT_EQ(collector.frames.size(), 2u);
    EXPECT_EQ(demod.heldCount(), 1);
}

TEST_F(SensitiveDemodTest, UnsureBitsOfAWeakReplyAreCorrected)
{
    path.filter().add(kAddress);
    const Frame even = df17(kAddress), odd = df17(kAddress, true);
    playBlurred({{even, flipped(even, {44, 71})}, {odd, flipped(odd, {50, 66, 93})}, {even, flipped(even, {20})}});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{even, odd, even}));
    EXPECT_EQ(collector.corrected, (std::vector<int>{2, 3, 1}));
}

TEST_F(SensitiveDemodTest, ASquitterReadAsFromAHeldAddressIsDeliveredWithIt)
{
    // A corrected frame from an unknown address is held; a squitter with
    // four unsure bits wrong, two of them in the address, fails parity, but
    // read as from the held address it passes: both count.
    const Frame even = df17(kAddress), odd = df17(kAddress, true);
    playBlurred({{even, flipped(even, {60})}, {odd, flipped(odd, {14, 27, 80, 95})}});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{odd, even}));
    EXPECT_EQ(collector.corrected, (std::vector<int>{4, 1}));
    EXPECT_EQ(demod.heldCount(), 0);

    // The failed squitter first, the corrected frame after.
    constexpr uint32_t kOther = 0x3C6DD0;
    const Frame otherEven = df17(kOther), otherOdd = df17(kOther, true);
    playBlurred({{otherOdd, flipped(otherOdd, {14, 27, 80, 95})}, {otherEven, flipped(otherEven, {60})}});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{odd, even, otherEven, otherOdd}));
    EXPECT_EQ(collector.corrected, (std::vector<int>{4, 1, 1, 4}));

    // Address bits that came out surely different are another aircraft's,
    // though the held address would make the squitter pass.
    constexpr uint32_t kThird = 0x71C2A0;
    const Frame third = df17(kThird), stranger = flipped(df17(kThird, true), {22, 23});
    playBlurred({{third, flipped(third, {60})}, {stranger, flipped(stranger, {50, 66})}});
    EXPECT_EQ(collector.frames.size(), 4u);
    EXPECT_EQ(demod.heldCount(), 1);
}

TEST_F(SensitiveDemodTest, ThreeWrongBitsAreNeitherCorrectedNorInvented)
{
    path.filter().add(kAddress);
    // Three bits that came through surely wrong (two in a DF 11).
    play({flipped(df17(kAddress), {10, 50, 90}), flipped(df11(kAddress), {12, 30}),
          flipped(df17(kAddress, true), {33, 70, 100})});
    // Three unsure wrong bits with a fourth sure one, and four unsure ones.
    const Frame even = df17(kAddress), odd = df17(kAddress, true);
    playBlurred({{flipped(even, {90}), flipped(even, {44, 71, 90, 100})}, {odd, flipped(odd, {40, 50, 66, 93})}});
    EXPECT_TRUE(collector.frames.empty());
    EXPECT_EQ(demod.heldCount(), 0);
}

TEST_F(SensitiveDemodTest, AddressParityAndNonZeroInterrogatorAreNotCorrected)
{
    path.filter().add(kAddress);
    const Frame df4 = synthBuildFrame({0x20, 0x00, 0x17, 0x30}, kAddress);
    const Frame df11ic = synthBuildFrame({0x5D, 0x48, 0x40, 0xD6}, 5);
    play({flipped(df4, {20}), flipped(df11ic, {20}), df4, df11ic});
    EXPECT_EQ(collector.frames, (std::vector<Frame>{df4, df11ic}));
}

TEST_F(SensitiveDemodTest, PureNoiseProducesNothing)
{
    for (double sigma : {3.0, 10.0}) {
        SynthOptions options;
        options.noiseSigma = sigma;
        options.seed = 11;
        const uint64_t total = 2400000; // one second
        const std::vector<uint8_t> iq = synthRenderToMemory({}, total, options);
        std::vector<uint16_t> m(total + kTail, 0);
        synthMagnitudes(iq.data(), total, m.data());
        demodulate(m.data(), uint32_t(total - kTail));
    }
    EXPECT_TRUE(collector.frames.empty());
    EXPECT_EQ(demod.heldCount(), 0);
}

} // namespace
