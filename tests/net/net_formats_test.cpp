// The three output formats and the two feed parsers: frames against the
// exact lines and bytes they must give, and bytes against the frames read.
#include "support/mode_s_frames.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "net/feed_parser.h"
#include "net/formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A fixed time for every SBS line, so the expected lines can embed kStamp, which holds that date
// and time twice because each line carries them twice.
const SbsTime kTime{2026, 12, 15, 9, 1, 55, 961};
const std::string kStamp = "2026/12/15,09:01:55.961,2026/12/15,09:01:55.961";

// Runs a test frame through the real decoder and records a non-fatal failure unless it is
// Accepted; the message is returned either way. Only a nonzero `known` address is added to the
// filter first, and the surveillance and air-to-air cases pass one so their address/parity replies
// decode.
ModesMessage decoded(const Frame& f, uint32_t known = 0)
{
    IcaoFilter filter;
    if (known)
        filter.add(known);
    ModesMessage mm{};
    EXPECT_EQ(decodeModesFrame(&mm, f.data(), filter), DecodeResult::Accepted);
    return mm;
}

// Writes one message as an SBS line at kTime. The test passes lat/lon in itself, and they are used
// only when `position` is true; otherwise the line's latitude and longitude fields stay empty.
std::string sbs(const ModesMessage& mm, bool position = false, double lat = 0, double lon = 0)
{
    SbsContext context;
    context.time = kTime;
    context.hasPosition = position;
    context.lat = lat;
    context.lon = lon;
    std::string out;
    appendSbsLine(out, mm, context);
    return out;
}

// DF 4/5/20/21 surveillance replies with flight status `fs` and a 13-bit
// altitude or identity code.
Frame surveillance(int df, uint32_t address, uint32_t fs, uint32_t code13)
{
    // The bit ranges are inclusive: 6..8 holds the three bits of `fs` and 20..32 the thirteen bits
    // of `code13`.
    return addressParityReply(df, address, [&](Frame& f) {
        setFrameBits(f, 6, 8, fs);
        setFrameBits(f, 20, 32, code13);
    });
}

// 37000 ft as a 25-ft Q-bit altitude code.
constexpr uint32_t kAltitude37000 = 0b1011110110000;
// Squawk 7700: A1 A2 A4 B1 B2 B4 set.
constexpr uint32_t kSquawk7700 = 0b0101010101010;
// Squawk 1200: A1 and B2 set.
constexpr uint32_t kSquawk1200 = 0b0100000001000;

// Every SBS line ends in CR LF, so each expected line is built through this helper.
std::string line(const std::string& fields) { return fields + "\r\n"; }

} // namespace

TEST(SbsLines, EachMessageKindGivesItsExactLine)
{
    // The address for replies whose address is carried only in the parity, so each of them passes
    // `a` as the known address to decoded().
    const uint32_t a = 0x4840D6;
    struct Case {
        const char* what;
        ModesMessage mm;
        bool position;
        double lat, lon;
        std::string expected;
    };
    // A type-6 surface squitter. The 7-bit heading field counts in 360/128-degree steps, so 32 *
    // 2.8125 gives the 90 in the expected line, and movement code 39 gives its ground speed of 16.
    const Frame surface = extendedSquitter(0x3C6586, 6, [](Frame& f) {
        setMeBits(f, 6, 12, 39);
        setMeBits(f, 13, 13, 1);
        setMeBits(f, 14, 20, 32); // 90 degrees
    });
    // A DF 0 reply with bit 6 set, which comes out as -1 in the line's last field; the DF 16 reply
    // below carries the same bits and must give the identical MSG,7 line.
    const Frame airToAir = addressParityReply(0, a, [](Frame& f) {
        setFrameBits(f, 6, 6, 1); // on the ground
        setFrameBits(f, 20, 32, kAltitude37000);
    });
    const Frame longAirToAir = addressParityReply(16, a, [](Frame& f) {
        setFrameBits(f, 6, 6, 1); // on the ground
        setFrameBits(f, 20, 32, kAltitude37000);
    });
    // The airborne position below with surveillance status 1..3.
    auto positionWithStatus = [](uint32_t status) {
        Frame f = frameFromHex("8D40621D58C382D690C8AC2863A7");
        // Overwrites ME bits 6..7 with the surveillance status. setParity then recomputes the
        // parity, because otherwise the changed frame would no longer be Accepted by decoded().
        setMeBits(f, 6, 7, status);
        setParity(f);
        return f;
    };
    // The velocity below, climbing at 1984 ft/min (32 * 64 - 64) by GNSS.
    Frame climbing = frameFromHex("8D485020994409940838175B284F");
    // Bit 36 cleared selects the GNSS rate source, and bit 37 cleared is the upward sign; the
    // unmodified frame reads as -832 in the plain velocity case.
    setMeBits(climbing, 36, 36, 0);
    setMeBits(climbing, 37, 37, 0);
    setMeBits(climbing, 38, 46, 32);
    setParity(climbing);
    // After kStamp the fields run callsign, altitude, ground speed, track, latitude, longitude,
    // vertical rate, squawk, then four flags (alert, emergency, SPI, on ground). Flags are written
    // as -1 for true and 0 for false, and a field a message does not carry stays empty.
    const Case cases[] = {
        {"identification", decoded(frameFromHex("8D4840D6202CC371C32CE0576098")), false, 0, 0,
         line("MSG,1,1,1,4840D6,1," + kStamp + ",KLM1023,,,,,,,,,,,0")},
        {"airborne position with the table's position",
         decoded(frameFromHex("8D40621D58C382D690C8AC2863A7")), true, 52.2572, 3.919372,
         line("MSG,3,1,1,40621D,1," + kStamp + ",,38000,,,52.25720,3.91937,,,0,0,0,0")},
        {"airborne position without one", decoded(frameFromHex("8D40621D58C382D690C8AC2863A7")), false, 0, 0,
         line("MSG,3,1,1,40621D,1," + kStamp + ",,38000,,,,,,,0,0,0,0")},
        {"surface position", decoded(surface), true, 51.5, -0.125,
         line("MSG,2,1,1,3C6586,1," + kStamp + ",,,16,90,51.50000,-0.12500,,,,,,-1")},
        {"velocity", decoded(frameFromHex("8D485020994409940838175B284F")), false, 0, 0,
         line("MSG,4,1,1,485020,1," + kStamp + ",,,159,183,,,-832,,,,,0")},
        {"surveillance altitude", decoded(surveillance(4, a, 0, kAltitude37000), a), false, 0, 0,
         line("MSG,5,1,1,4840D6,1," + kStamp + ",,37000,,,,,,,0,,0,0")},
        {"surveillance identity, emergency, alert and ident", decoded(surveillance(5, a, 4, kSquawk7700), a), false,
         0, 0, line("MSG,6,1,1,4840D6,1," + kStamp + ",,,,,,,,7700,-1,-1,-1,0")},
        {"surveillance identity on the ground", decoded(surveillance(21, a, 1, kSquawk1200), a), false, 0, 0,
         line("MSG,6,1,1,4840D6,1," + kStamp + ",,,,,,,,1200,0,0,0,-1")},
        {"air to air", decoded(airToAir, a), false, 0, 0,
         line("MSG,7,1,1,4840D6,1," + kStamp + ",,37000,,,,,,,,,,-1")},
        {"long air to air on the ground", decoded(longAirToAir, a), false, 0, 0,
         line("MSG,7,1,1,4840D6,1," + kStamp + ",,37000,,,,,,,,,,-1")},
        {"airborne position with a permanent alert (emergency)", decoded(positionWithStatus(1)), false, 0, 0,
         line("MSG,3,1,1,40621D,1," + kStamp + ",,38000,,,,,,,-1,-1,0,0")},
        {"airborne position with a temporary alert", decoded(positionWithStatus(2)), false, 0, 0,
         line("MSG,3,1,1,40621D,1," + kStamp + ",,38000,,,,,,,-1,0,0,0")},
        {"airborne position with SPI", decoded(positionWithStatus(3)), false, 0, 0,
         line("MSG,3,1,1,40621D,1," + kStamp + ",,38000,,,,,,,0,0,-1,0")},
        {"velocity climbing by geometric rate", decoded(climbing), false, 0, 0,
         line("MSG,4,1,1,485020,1," + kStamp + ",,,159,183,,,1984,,,,,0")},
        {"all-call", decoded(allCallReply(a)), false, 0, 0,
         line("MSG,8,1,1,4840D6,1," + kStamp + ",,,,,,,,,,,,0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = sbs(c.mm, c.position, c.lat, c.lon);
        EXPECT_EQ(got, c.expected);
        // 22 fields: 21 commas.
        EXPECT_EQ(std::count(got.begin(), got.end(), ','), 21);
    }
}

TEST(SbsLines, MessagesWithoutATransmissionTypeGiveNone)
{
    // ADS-B aircraft status (type 28) has no BaseStation line.
    const ModesMessage status = decoded(extendedSquitter(0x4840D6, 28, [](Frame&) {}));
    std::string out;
    // With no transmission type, appendSbsLine returns false and leaves `out` unchanged, even with
    // a default context.
    EXPECT_FALSE(appendSbsLine(out, status, SbsContext{}));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(sbsTransmissionType(status), SbsType::None);
}

TEST(SbsLines, NonIcaoAddressesAreMarked)
{
    ModesMessage mm = decoded(frameFromHex("8D4840D6202CC371C32CE0576098"));
    // With the marker bit set, the hex address is printed with a leading ~; only the first 20
    // characters are compared.
    mm.address |= kNonIcaoMarker;
    EXPECT_EQ(sbs(mm).substr(0, 20), "MSG,1,1,1,~4840D6,1,");
}

TEST(AvrLines, FramesAsUpperCaseHex)
{
    const Frame f = frameFromHex("8D4840D6202CC371C32CE0576098");
    std::string out;
    // The length argument is in bytes: 14 for a 112-bit frame and 7 for a 56-bit one. Each frame
    // becomes '*', upper-case hex, ';' and a newline.
    appendAvrLine(out, f.data(), 14);
    appendAvrLine(out, allCallReply(0xABCDEF).data(), 7);
    const Frame allCall = allCallReply(0xABCDEF);
    char tail[8];
    // The last three bytes of the all-call reply come from allCallReply, so the expected text is
    // built from the frame instead of written out.
    std::snprintf(tail, sizeof tail, "%02X%02X%02X", allCall[4], allCall[5], allCall[6]);
    EXPECT_EQ(out, "*8D4840D6202CC371C32CE0576098;\n*5DABCDEF" + std::string(tail) + ";\n");
}

namespace {
// Beast output is binary held in a std::string, so it is compared as a byte vector.
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
}

// Expected layout: 0x1a, then '1', '2' or '3' for a 2, 7 or 14-byte frame, then the timestamp as 6
// big-endian bytes, one level byte and the frame. Every 0x1a after the leading one is doubled. In
// the last case, ticks 0x1a00001a1a1a give 1a 00 00 1a 1a 1a, which escaped become ten bytes.
TEST(BeastFrames, FramingEscapingAndTimestamps)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        uint64_t ticks;
        uint8_t level;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"Mode A/C", {0x12, 0x34}, 0x010203040506, 0x40,
         {0x1a, '1', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40, 0x12, 0x34}},
        {"56 bits", {0x5D, 0x48, 0x40, 0xD6, 0x01, 0x02, 0x03}, 0xFF, 0x80,
         {0x1a, '2', 0, 0, 0, 0, 0, 0xFF, 0x80, 0x5D, 0x48, 0x40, 0xD6, 0x01, 0x02, 0x03}},
        {"112 bits", {0x8D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3, 0x71, 0xC3, 0x2C, 0xE0, 0x57, 0x60, 0x98},
         0xFFFFFFFFFFFF, 0,
         {0x1a, '3', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x8D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3, 0x71, 0xC3,
          0x2C, 0xE0, 0x57, 0x60, 0x98}},
        {"0x1a in timestamp, level and frame doubled", {0x1a, 0x00, 0x1a, 0x1a, 0x01, 0x02, 0x1a}, 0x1a00001a1a1a,
         0x1a,
         {0x1a, '2', 0x1a, 0x1a, 0x00, 0x00, 0x1a, 0x1a, 0x1a, 0x1a, 0x1a, 0x1a, 0x1a, 0x1a, 0x1a, 0x1a, 0x00, 0x1a,
          0x1a, 0x1a, 0x1a, 0x01, 0x02, 0x1a, 0x1a}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        // The frame type is chosen from this byte count.
        appendBeastFrame(out, c.frame.data(), int(c.frame.size()), c.ticks, c.level);
        EXPECT_EQ(bytesOf(out), c.expected);

        // And read back as it was.
        BeastParser parser;
        std::vector<FeedFrame> got;
        parser.feed(reinterpret_cast<const uint8_t*>(out.data()), out.size(),
                    [&](const FeedFrame& f) { got.push_back(f); });
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::vector<uint8_t>(got[0].bytes, got[0].bytes + got[0].length), c.frame);
        EXPECT_EQ(got[0].ticks12MHz, c.ticks);
        EXPECT_EQ(got[0].level, c.level);
    }
}

namespace {
// Feeds the input in pieces of `chunk` bytes, with a shorter last piece, so frames split across
// feed() calls must still come out whole. Each frame is turned into upper-case hex inside the
// callback, which reads f.bytes during that call.
std::vector<std::string> readAll(FeedParser& parser, const std::string& input, size_t chunk)
{
    std::vector<std::string> frames;
    for (size_t i = 0; i < input.size(); i += chunk) {
        const size_t n = std::min(chunk, input.size() - i);
        parser.feed(reinterpret_cast<const uint8_t*>(input.data() + i), n, [&](const FeedFrame& f) {
            std::string hex;
            char b[3];
            for (int k = 0; k < f.length; ++k) {
                std::snprintf(b, sizeof b, "%02X", f.bytes[k]);
                hex += b;
            }
            frames.push_back(hex);
        });
    }
    return frames;
}

std::string beast(const std::string& hex)
{
    const Frame f = frameFromHex(hex);
    std::string out;
    // Timestamp 0x1a1a and level 0x1a put doubled 0x1a bytes into every header this builds, so the
    // parser cases below always exercise unescaping.
    appendBeastFrame(out, f.data(), int(hex.size() / 2), 0x1a1a, 0x1a);
    return out;
}
} // namespace

TEST(FeedParsers, FindTheFormatAndSurviveBrokenInput)
{
    const std::string id = "8D4840D6202CC371C32CE0576098";
    const std::string pos = "8D40621D58C382D690C8AC2863A7";
    const std::string allCall = "5D4840D6A1B2C3";
    struct Case {
        const char* what;
        std::string input;
        FeedParser::Format format;
        std::vector<std::string> frames;
    };
    // 200 hex digits are 100 bytes, more than any frame, and this line must give no frame.
    const std::string overlong = "*" + std::string(200, 'A') + ";\n";
    // In the AVR case, "*12345;" (an odd digit count) and the non-hex "ZZ" line give nothing. The
    // '@' line yields pos, so its twelve leading hex digits are not taken as frame bytes, and
    // "*7700;" yields a 2-byte frame. In the Beast cases, a 0x1a followed by a type byte starts a
    // new frame and drops the cut-off one, while an unknown type and trailing bytes give nothing.
    const Case cases[] = {
        {"AVR lines, any line end, lower case", "*" + id + ";\n*" + allCall + ";\r\n*8d40621d58c382d690c8ac2863a7;",
         FeedParser::Format::Avr, {id, allCall, pos}},
        {"AVR with garbage, overlong, short and odd lines between", "hello\n" + overlong + "*12345;\n*" + id +
             ";\n*ZZ4840D6202CC371C32CE0576098;\n@0000001A2B3C" + pos + ";\n*7700;\n",
         FeedParser::Format::Avr, {id, pos, "7700"}},
        {"Beast after garbage", std::string("\x01\x02\x1a\x1a garbage") + beast(id) + beast(allCall),
         FeedParser::Format::Beast, {id, allCall}},
        {"Beast frame cut short by the next one", beast(id).substr(0, 12) + beast(pos), FeedParser::Format::Beast,
         {pos}},
        {"Beast with an unknown type and trailing bytes", beast(id) + "\x1a" "9xyz" + beast(pos) + "tail",
         FeedParser::Format::Beast, {id, pos}},
        {"nothing but noise", std::string(1000, '\x55'), FeedParser::Format::Unknown, {}},
    };
    for (const Case& c : cases) {
        // Each case is read byte by byte, in 7-byte pieces and whole, with a fresh parser each
        // time. The results must match, so the parser has to keep its state across feed() calls.
        for (size_t chunk : {size_t(1), size_t(7), c.input.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
            FeedParser parser;
            EXPECT_EQ(readAll(parser, c.input, chunk), c.frames);
            EXPECT_EQ(parser.format(), c.format);
        }
    }
}

TEST(FeedParsers, ResetFindsTheFormatAfresh)
{
    FeedParser parser;
    readAll(parser, beast("8D4840D6202CC371C32CE0576098"), 100);
    EXPECT_EQ(parser.format(), FeedParser::Format::Beast);
    // reset() clears the detected format, so AVR input after Beast is recognised as AVR.
    parser.reset();
    EXPECT_EQ(readAll(parser, "*8D4840D6202CC371C32CE0576098;\n", 100),
              std::vector<std::string>{"8D4840D6202CC371C32CE0576098"});
    EXPECT_EQ(parser.format(), FeedParser::Format::Avr);
}
