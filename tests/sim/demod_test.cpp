#include "sim/frames.h"
#include "sim/synth.h"
#include "pipeline/accept.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/demod.h"
#include "modes/demod_detail.h"
#include "modes/icao_filter.h"
#include "base/log.h"
#include "support/test_support.h"
#include "tracking/aircraft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <vector>

namespace {

using Frame = std::vector<uint8_t>;

constexpr int kOverlap = 326;

Frame df17(uint32_t address, bool odd = false)
{
    return synthAirbornePosition(address, 52.0 + (address & 0xFF) * 0.001, 4.0, 35000, odd);
}

Frame df11(uint32_t address)
{
    return synthBuildFrame({0x5D, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)});
}

// Noise-free magnitudes: a slot of `length` new samples plus its look-ahead,
// with each reply's first preamble pulse at `start` (index into data).
struct Placed {
    Frame frame;
    double start;
    double amplitude = 8000;
};

std::vector<uint16_t> renderSlot(uint32_t length, const std::vector<Placed>& replies, double floor = 0)
{
    std::vector<double> envelope(length + kOverlap, floor);
    for (const auto& p : replies) {
        SynthReply r;
        r.frame = p.frame;
        r.start = p.start;
        r.amplitude = p.amplitude;
        synthAddEnvelope(envelope, r);
    }
    std::vector<uint16_t> m(envelope.size());
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = static_cast<uint16_t>(std::lround(std::min(envelope[k], 65535.0)));
    return m;
}

// The start of a reply that alignment t at position j slices exactly: bit k
// starts (95 + t + 12k) / 5 samples after j, the data 19.2 samples after the
// reply's start.
double startFor(int j, int t) { return j + (95.0 + t) / 5.0 - 19.2; }

class DemodTest : public ::testing::Test {
protected:
    void SetUp() override { path_.addListener(collector_); }
    void demodulate(std::vector<uint16_t>& data, uint32_t length)
    {
        MagBuffer slot;
        slot.data = data.data();
        slot.length = length;
        demodulate2400(slot, path_.filter(), path_, *log_);
    }

    std::vector<Frame> accepted;

    struct Collector : MessageListener {
        explicit Collector(std::vector<Frame>& out) : out(out) {}
        void onMessage(const ModesMessage& mm) override { out.emplace_back(mm.frame, mm.frame + mm.bitCount / 8); }
        std::vector<Frame>& out;
    };
    Collector collector_{accepted};
    MessagePath path_;
    DiagnosticLog quiet_{false};
    DiagnosticLog* log_ = &quiet_; // where the candidates are written
};

TEST_F(DemodTest, SlotOfLengthZeroProducesNothing)
{
    auto m = renderSlot(2000, {{df17(0x4840D6), 100}});
    demodulate(m, 0);
    MagBuffer empty; // no data at all
    demodulate2400(empty, path_.filter(), path_, *log_);
    EXPECT_TRUE(accepted.empty());
    demodulate(m, 2000); // the same samples do hold a reply
    EXPECT_EQ(accepted, std::vector<Frame>{df17(0x4840D6)});
}

// Hand-made preamble windows a0..a18: the first pattern whose shape fits
// decides, and the level checks apply to its sums.
TEST(DemodPreamble, PatternsAndAcceptance)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> a;
        int expected;
    };
    const std::vector<Case> cases = {
        {"pattern 1", {0, 100, 10, 100, 10, 0, 0, 0, 0, 100, 10, 100, 100, 0, 0, 0, 0, 0, 0}, 1},
        {"pattern 2: a10 == a11, a11 < a12", {0, 100, 10, 100, 10, 0, 0, 0, 0, 100, 10, 10, 100, 0, 0, 0, 0, 0, 0}, 2},
        {"pattern 3: pulses spread over two samples", {0, 100, 20, 60, 60, 0, 0, 0, 0, 60, 60, 20, 100, 0, 0, 0, 0, 0, 0}, 3},
        {"pattern 4", {0, 100, 20, 20, 100, 0, 0, 0, 0, 20, 100, 10, 100, 0, 0, 0, 0, 0, 0}, 4},
        {"pattern 5", {0, 20, 100, 10, 100, 0, 0, 0, 0, 10, 100, 10, 100, 0, 0, 0, 0, 0, 0}, 5},
        {"no rise at a0 < a1", {100, 100, 10, 100, 10, 0, 0, 0, 0, 100, 10, 100, 100, 0, 0, 0, 0, 0, 0}, 0},
        {"no fall at a12 > a13", {0, 100, 10, 100, 10, 0, 0, 0, 0, 100, 10, 100, 100, 100, 0, 0, 0, 0, 0}, 0},
        {"no shape fits", {0, 100, 100, 100, 10, 0, 0, 0, 0, 100, 10, 100, 100, 0, 0, 0, 0, 0, 0}, 0},
        // Pattern 1: signal 300, high 125. 2 * 300 >= 3 * 200 passes, 3 * 201 does not.
        {"noise at the limit", {0, 100, 10, 100, 10, 100, 100, 0, 0, 100, 10, 100, 100, 0, 0, 0, 0, 0, 0}, 1},
        {"noise above the limit", {0, 100, 10, 100, 10, 100, 100, 1, 0, 100, 10, 100, 100, 0, 0, 0, 0, 0, 0}, 0},
        // With a9 = 200, high is 600 / 4 = 150.
        {"a8 below high", {0, 100, 10, 100, 10, 0, 0, 0, 149, 200, 10, 100, 100, 0, 0, 0, 0, 0, 0}, 1},
        {"a8 at high", {0, 100, 10, 100, 10, 0, 0, 0, 150, 200, 10, 100, 100, 0, 0, 0, 0, 0, 0}, 0},
        {"a14 at high", {0, 100, 10, 100, 10, 0, 0, 0, 0, 100, 10, 100, 100, 0, 125, 0, 0, 0, 0}, 0},
        {"a18 at high", {0, 100, 10, 100, 10, 0, 0, 0, 0, 100, 10, 100, 100, 0, 0, 0, 0, 0, 125}, 0},
        {"a18 below high", {0, 100, 10, 100, 10, 0, 0, 0, 0, 100, 10, 100, 100, 0, 0, 0, 0, 0, 124}, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> m(5, 7); // the window starts at j = 5
        m.insert(m.end(), c.a.begin(), c.a.end());
        EXPECT_EQ(demod::preambleAt(m.data(), 5), c.expected) << c.what;
    }
}

// The word-wide screen must let through every position the full test accepts.
TEST(DemodPreamble, ScreenKeepsEveryPreamble)
{
    std::mt19937 rng(3);
    for (int range : {3, 50, 65536}) {
        std::uniform_int_distribution<int> value(0, range - 1);
        std::vector<uint16_t> m(64 * 200 + 200);
        for (auto& v : m)
            v = static_cast<uint16_t>(value(rng));
        int found = 0;
        for (int base = 0; base < 64 * 200; base += 64) {
            const uint64_t mask = demod::preambleShapeMask(m.data(), base);
            for (int i = 0; i < 64; ++i) {
                if (demod::preambleAt(m.data(), base + i)) {
                    ++found;
                    EXPECT_TRUE((mask >> i) & 1) << "range " << range << " position " << base + i;
                }
            }
        }
        EXPECT_GT(found, 0) << "range " << range;
    }
}

// A window m[p-1 .. p+4] where the slice of (p, phase) says 1 while the
// slice of a rival (p + rivalShift, rivalPhase) says 0. If bit k of a
// candidate comes out 1 over such a window for every rival (the other phases
// at p, the same phase a sample either side), it was sliced at (p, phase).
bool findWindow(int phase, int rivalShift, int rivalPhase, std::vector<uint16_t>& window)
{
    static const uint16_t kValues[] = {0, 1, 2, 4, 8, 16};
    std::vector<uint16_t> m(16, 0);
    const int p = 6;
    for (int code = 0; code < 46656; ++code) {
        int c = code;
        for (int k = -1; k <= 4; ++k) {
            m[p + k] = kValues[c % 6];
            c /= 6;
        }
        if (demod::sliceValue(m.data(), p, phase) > 0 &&
            demod::sliceValue(m.data(), p + rivalShift, rivalPhase) <= 0) {
            window.assign(m.begin() + p - 1, m.begin() + p + 5);
            return true;
        }
    }
    return false;
}

TEST(DemodSlicing, BitPositionsAndPhases)
{
    struct Case {
        int t, bit, offset, phase;
    };
    // The five bit decisions, on one window.
    const uint16_t w[] = {7, 3, 2, 5};
    const int32_t values[] = {22, 19, 16, 13, 7};
    for (int phase = 0; phase < 5; ++phase)
        EXPECT_EQ(demod::sliceValue(w, 0, phase), values[phase]) << "phase " << phase;

    // Bit k of alignment t starts 95 + t + 12k fifths of a sample after j.
    const Case cases[] = {{4, 0, 19, 4}, {5, 0, 20, 0}, {8, 0, 20, 3}, {4, 1, 22, 1}, {6, 1, 22, 3}, {7, 2, 25, 1}};
    struct Rival {
        int shift, phase;
    };
    for (const auto& c : cases) {
        // Both demodulators time their bits by the one helper.
        EXPECT_EQ(demod::bitStart(c.t, c.bit).sample, c.offset) << "t " << c.t << " bit " << c.bit;
        EXPECT_EQ(demod::bitStart(c.t, c.bit).phase, c.phase) << "t " << c.t << " bit " << c.bit;
        std::vector<Rival> rivals = {{-1, c.phase}, {1, c.phase}};
        for (int other = 0; other < 5; ++other)
            if (other != c.phase)
                rivals.push_back({0, other});
        for (const auto& rival : rivals) {
            std::vector<uint16_t> window;
            ASSERT_TRUE(findWindow(c.phase, rival.shift, rival.phase, window));
            for (int j : {0, 37}) {
                std::vector<uint16_t> m(j + 400, 0);
                std::copy(window.begin(), window.end(), m.begin() + j + c.offset - 1);
                uint8_t out[14];
                demod::sliceCandidate(m.data(), j, c.t, out);
                EXPECT_TRUE(out[c.bit / 8] & (0x80 >> (c.bit % 8)))
                    << "t " << c.t << " bit " << c.bit << " should be sliced at j+" << c.offset << " phase "
                    << c.phase << ", not at j+" << c.offset + rival.shift << " phase " << rival.phase;
            }
        }
    }
}

TEST(DemodSlicing, EveryAlignmentRecoversACleanReply)
{
    const Frame frame = df17(0xA1B2C3);
    const Frame shortFrame = df11(0x3C4D5E);
    for (int t = 4; t <= 8; ++t) {
        for (const Frame& f : {frame, shortFrame}) {
            const int j = 40;
            auto m = renderSlot(600, {{f, startFor(j, t)}});
            uint8_t out[14];
            const int bytes = demod::sliceCandidate(m.data(), j, t, out);
            ASSERT_EQ(bytes, static_cast<int>(f.size())) << "t " << t;
            EXPECT_EQ(Frame(out, out + bytes), f) << "t " << t;
            EXPECT_TRUE(std::all_of(out + bytes, out + 14, [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(DemodSlicing, LengthFollowsTheDownlinkFormat)
{
    for (int df = 0; df < 32; ++df) {
        const int expected = (df == 0 || df == 4 || df == 5 || df == 11) ? 7
                             : (df == 16 || df == 17 || df == 18 || df == 20 || df == 21 || df == 24) ? 14
                                                                                                       : 1;
        EXPECT_EQ(demod::candidateBytes(static_cast<uint8_t>(df << 3 | 5)), expected) << "DF " << df;
    }
}

TEST_F(DemodTest, DownlinkFormat1IsSlicedToOneByteAndScoredOn8Bits)
{
    // A DF 1 first byte followed by a full reply's worth of pulses.
    Frame frame = df17(0x112233);
    frame[0] = 0x0D; // DF 1
    const int j = 30;
    auto m = renderSlot(600, {{frame, startFor(j, 6)}});
    uint8_t out[14];
    ASSERT_EQ(demod::sliceCandidate(m.data(), j, 6, out), 1);
    EXPECT_EQ(out[0], 0x0D);
    EXPECT_TRUE(std::all_of(out + 1, out + 14, [](uint8_t b) { return b == 0; }));
    int score = 0;
    EXPECT_EQ(demod::bestCandidate(m.data(), j, out, &score, path_.filter()), -1);
    EXPECT_EQ(score, scoreModesFrame(out, 8, path_.filter()));
    demodulate(m, 600);
    EXPECT_TRUE(accepted.empty());
}

TEST_F(DemodTest, EarlierAlignmentWinsATie)
{
    const Frame frame = df17(0x4840D6);
    int checked = 0;
    for (int trueT = 4; trueT <= 8; ++trueT) {
        const int j = 50;
        auto m = renderSlot(600, {{frame, startFor(j, trueT)}});
        int scores[9] = {};
        for (int t = 4; t <= 8; ++t) {
            uint8_t out[14];
            const int bytes = demod::sliceCandidate(m.data(), j, t, out);
            scores[t] = scoreModesFrame(out, bytes * 8, path_.filter());
        }
        const int best = *std::max_element(scores + 4, scores + 9);
        const int first = static_cast<int>(std::find(scores + 4, scores + 9, best) - scores);
        if (std::count(scores + 4, scores + 9, best) < 2)
            continue; // no tie at this placement
        ++checked;
        uint8_t out[14];
        int score = 0;
        EXPECT_EQ(demod::bestCandidate(m.data(), j, out, &score, path_.filter()), first) << "reply at t " << trueT;
        EXPECT_EQ(score, best);
        EXPECT_EQ(Frame(out, out + 14), frame);
    }
    EXPECT_GT(checked, 0) << "no placement gave two alignments the same score";
}

// Reply B starts 8 + `bitsBefore` us after reply A, on A's bit grid, with
// B's preamble pulses where A's last bits have theirs. Whether B is found
// tells whether the scan resumed before or at B's preamble position.
struct SkipCase {
    bool longReply;
    int tA;     // alignment of A at its position
    int gap;    // B's preamble position minus A's
    bool found; // B expected
};

std::ostream& operator<<(std::ostream& os, const SkipCase& c)
{
    return os << (c.longReply ? "112" : "56") << "-bit reply, B at j+" << c.gap;
}

class DemodSkipTest : public DemodTest, public ::testing::WithParamInterface<SkipCase> {};

// A frame of A whose bits k..k+4 are 1 1 x 0 0 (the preamble's pulse halves)
// from a search over addresses; the parity makes up the last bits.
Frame frameEndingForPreamble(bool longReply, int k)
{
    for (uint32_t address = 0x100000;; ++address) {
        const Frame f = longReply ? df17(address) : df11(address);
        auto bit = [&](int n) { return (f[n / 8] >> (7 - n % 8)) & 1; };
        if (bit(k) == 1 && bit(k + 1) == 1 && bit(k + 3) == 0 && bit(k + 4) == 0)
            return f;
    }
}

TEST_P(DemodSkipTest, ScanResumesAfterTheDecodedReply)
{
    const SkipCase c = GetParam();
    const int bits = c.longReply ? 112 : 56;
    const int k = bits - 8; // B's preamble covers A's last eight bits
    const Frame a = frameEndingForPreamble(c.longReply, k);
    const Frame b = df11(0x7E5D4C);
    const int jA = 100;
    const double startA = startFor(jA, c.tA);
    const double startB = startA + (8.0 + k) * 2.4;
    ASSERT_EQ(static_cast<int>(std::floor(startB - 0.6)) - jA, c.gap) << "placement";

    // Alone, B is found where it is.
    auto onlyB = renderSlot(1000, {{b, startB}});
    demodulate(onlyB, 1000);
    ASSERT_EQ(accepted, std::vector<Frame>{b});
    accepted.clear();

    auto both = renderSlot(1000, {{a, startA}, {b, startB}});
    demodulate(both, 1000);
    std::vector<Frame> expected{a};
    if (c.found)
        expected.push_back(b);
    EXPECT_EQ(accepted, expected) << "B's preamble at j+" << c.gap;
}

INSTANTIATE_TEST_SUITE_P(NextPosition, DemodSkipTest,
                         ::testing::Values(SkipCase{false, 4, 134, false}, SkipCase{false, 8, 135, true},
                                           SkipCase{true, 4, 268, false}, SkipCase{true, 8, 269, true}));

TEST_F(DemodTest, ReplyAtTheEndOfASlotIsLookedForInTheNextSlot)
{
    // Consecutive slots as the ring hands them over: slot k's data starts
    // kSlot samples after slot k-1's, its first 326 samples being the last
    // 326 new samples of slot k-1.
    constexpr int kSlot = 131072;
    const Frame a = df17(0x0A0A0A), b = df17(0x0B0B0B, true), c = df11(0x0C0C0C);
    // a: the last position of slot 0, read through the look-ahead.
    // b: the first position slot 1 leaves to slot 2.
    // c: position 300 of slot 2, still within what slot 1 carried over.
    auto m = renderSlot(3 * kSlot, {{a, startFor(kSlot - 1, 6)}, {b, startFor(2 * kSlot, 6)}, {c, startFor(2 * kSlot + 300, 5)}});
    std::vector<std::pair<int, Frame>> found;
    for (int k = 0; k < 3; ++k) {
        accepted.clear();
        MagBuffer slot;
        slot.data = m.data() + size_t(k) * kSlot;
        slot.length = kSlot;
        demodulate2400(slot, path_.filter(), path_, *log_);
        for (const auto& f : accepted)
            found.emplace_back(k, f);
    }
    const std::vector<std::pair<int, Frame>> expected = {{0, a}, {2, b}, {2, c}};
    EXPECT_EQ(found, expected);
}

TEST_F(DemodTest, RepliesAcrossTheSlotAreFoundOnceAndLogged)
{
    TempDirectory dir;
    DiagnosticLog on; // into the temporary directory
    log_ = &on;
    std::vector<Placed> replies;
    std::vector<Frame> frames;
    for (int i = 0; i < 20; ++i) {
        frames.push_back(i % 3 == 0 ? df11(0x200000 + i) : df17(0x300000 + i, i % 2));
        replies.push_back({frames.back(), 50.0 + i * 333.7, 3000.0 + i * 400});
    }
    auto m = renderSlot(20 * 334 + 100, replies, 300);
    demodulate(m, 20 * 334 + 100);
    EXPECT_EQ(accepted, frames);

    on.flush();
    const std::string log = dir.readFile("VKlog.txt");
    char dump[200];
    const Frame& f = frames[1];
    std::snprintf(dump, sizeof dump, "\nbestscore 1400\n\nmsglen 112\n\nbestmsg %02x  %02x  %02x  %02x  ", f[0], f[1], f[2], f[3]);
    EXPECT_NE(log.find(dump), std::string::npos) << log.substr(0, 400);
    // The dump shows the 14 candidate bytes, then zeros.
    EXPECT_NE(log.find("00  00  00  00  00 \n\n"), std::string::npos);
}

} // namespace
