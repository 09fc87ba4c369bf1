// The detail the decoder reads beside the address, altitude, identity,
// speed, track and position: real frames with published decodes, and frames
// built field by field with a correct parity for each message kind and
// version.
#include "support/mode_s_frames.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/detail_names.h"
#include "modes/icao_filter.h"

#include <gtest/gtest.h>

namespace {

// Decodes `f`; address/parity replies have their address made known first.
ModesMessage decoded(const Frame& f)
{
    IcaoFilter filter;
    const int df = f[0] >> 3;
    if (df != 11 && df != 17 && df != 18)
        filter.add(crcResidual(f.data(), frameLength(f)));
    ModesMessage mm{};
    EXPECT_EQ(decodeModesFrame(&mm, f.data(), filter), DecodeResult::Accepted);
    return mm;
}

bool has(const ModesMessage& mm, uint32_t bit) { return (mm.detail.present & bit) != 0; }

} // namespace

// Worked examples of "The 1090 MHz Riddle" (Junzi Sun, TU Delft, 2021):
// chapter "Airborne velocity", subtype 1 and subtype 3 examples.
TEST(DecodeDetail, AirborneVelocityOfThePublishedExamples)
{
    // Subtype 1: 159 kt over ground, descending at 832 ft/min; GNSS height
    // 550 ft above the barometric altitude.
    const ModesMessage gs = decoded(frameFromHex("8D485020994409940838175B284F"));
    ASSERT_TRUE(has(gs, DetailVerticalRate));
    EXPECT_EQ(gs.detail.verticalRate, -832);
    ASSERT_TRUE(has(gs, DetailGeoBaroDiff));
    EXPECT_EQ(gs.detail.geoMinusBaro, 550);
    EXPECT_FALSE(has(gs, DetailAirHeading)); // ground speed subtypes carry a track, not a heading
    EXPECT_TRUE(has(gs, DetailAirGround));
    EXPECT_EQ(gs.detail.onGround, 0);

    // Subtype 3: true airspeed 375 kt on heading 243.98 degrees, descending
    // at 2304 ft/min.
    const ModesMessage as = decoded(frameFromHex("8DA05F219B06B6AF189400CBC33F"));
    ASSERT_TRUE(has(as, DetailAirHeading));
    EXPECT_NEAR(as.detail.airHeading, 243.98, 0.01);
    ASSERT_TRUE(has(as, DetailVerticalRate));
    EXPECT_EQ(as.detail.verticalRate, -2304);
    EXPECT_EQ(as.speed, 375);
}

TEST(DecodeDetail, VerticalRateSourceSignAndAbsence)
{
    struct Case {
        uint32_t source, sign, rate;
        bool present;
        int expected;
    } cases[] = {
        {1, 0, 1, true, 0},         // barometric, level
        {0, 0, 33, true, 2048},     // geometric, climbing
        {1, 1, 511, true, -32640},  // the largest descent
        {1, 0, 0, false, 0},        // no information
    };
    for (const Case& c : cases) {
        const Frame f = extendedSquitter(0x4840D6, 19, [&](Frame& fr) {
            setMeBits(fr, 6, 8, 1);
            setMeBits(fr, 15, 24, 101);
            setMeBits(fr, 26, 35, 201);
            setMeBits(fr, 36, 36, c.source);
            setMeBits(fr, 37, 37, c.sign);
            setMeBits(fr, 38, 46, c.rate);
        });
        const ModesMessage mm = decoded(f);
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(has(mm, DetailVerticalRate), c.present);
        if (c.present) {
            EXPECT_EQ(mm.detail.verticalRate, c.expected);
            EXPECT_EQ(mm.detail.verticalRateSource, c.source);
        }
        EXPECT_FALSE(has(mm, DetailGeoBaroDiff)); // bits 50..56 are zero: no information
    }
}

// "The 1090 MHz Riddle", chapter "Aircraft identification": KLM1023, type
// code 4 with category 0 (A0, no information).
TEST(DecodeDetail, EmitterCategoryFromTheTypeCodeAndSubtype)
{
    const ModesMessage klm = decoded(frameFromHex("8D4840D6202CC371C32CE0576098"));
    ASSERT_TRUE(has(klm, DetailCategory));
    EXPECT_EQ(categoryText(klm.detail.categorySet, klm.detail.categoryCode), "A0");

    struct Case {
        int type, code;
        const char* text;
        const char* name;
        EmitterKind kind;
    } cases[] = {
        {4, 5, "A5", "heavy", EmitterKind::Heavy},
        {4, 7, "A7", "rotorcraft", EmitterKind::Rotorcraft},
        {3, 1, "B1", "glider", EmitterKind::Glider},
        {3, 6, "B6", "UAV", EmitterKind::Drone},
        {2, 1, "C1", "surface emergency vehicle", EmitterKind::Vehicle},
        {1, 3, "D3", "", EmitterKind::Unknown},
    };
    for (const Case& c : cases) {
        const ModesMessage mm = decoded(extendedSquitter(0x4840D6, c.type, [&](Frame& f) {
            setMeBits(f, 6, 8, uint32_t(c.code));
            setMeBits(f, 9, 14, 1); // "A"
        }));
        SCOPED_TRACE(c.text);
        EXPECT_EQ(categoryText(mm.detail.categorySet, mm.detail.categoryCode), c.text);
        EXPECT_STREQ(categoryName(mm.detail.categorySet, mm.detail.categoryCode), c.name);
        EXPECT_EQ(emitterKind(mm.detail.categorySet, mm.detail.categoryCode), c.kind);
    }
}

TEST(DecodeDetail, StatusFieldsOfEveryFormat)
{
    const uint32_t a = 0x4840D6;
    // Flight status: alert, SPI and airborne/ground.
    struct Fs {
        uint32_t fs;
        bool alert, spi, airGroundKnown, ground;
    } statuses[] = {
        {0, false, false, true, false}, {1, false, false, true, true}, {2, true, false, true, false},
        {3, true, false, true, true},   {4, true, true, false, false}, {5, false, true, false, false},
    };
    for (const Fs& s : statuses) {
        const ModesMessage mm = decoded(addressParityReply(5, a, [&](Frame& f) {
            setFrameBits(f, 6, 8, s.fs);
            setFrameBits(f, 20, 32, 0x0808);
        }));
        SCOPED_TRACE(s.fs);
        ASSERT_TRUE(has(mm, DetailFlightStatus));
        EXPECT_EQ(mm.detail.alert, s.alert);
        EXPECT_EQ(mm.detail.spi, s.spi);
        ASSERT_EQ(has(mm, DetailAirGround), s.airGroundKnown);
        if (s.airGroundKnown)
            EXPECT_EQ(mm.detail.onGround, s.ground);
    }

    // Capability of an all-call reply: 4 on the ground, 5 airborne, 6 either.
    for (uint32_t ca : {4u, 5u, 6u}) {
        Frame f = allCallReply(a);
        setFrameBits(f, 6, 8, ca);
        setParity(f);
        const ModesMessage mm = decoded(f);
        EXPECT_EQ(mm.detail.capability, ca);
        EXPECT_EQ(has(mm, DetailAirGround), ca != 6);
        if (ca != 6)
            EXPECT_EQ(mm.detail.onGround, ca == 4);
    }

    // DF 0: vertical status, sensitivity level, reply information.
    const ModesMessage acas = decoded(addressParityReply(0, a, [](Frame& f) {
        setFrameBits(f, 6, 6, 1);
        setFrameBits(f, 9, 11, 7);
        setFrameBits(f, 14, 17, 11); // maximum airspeed 150..300 kt
        setFrameBits(f, 20, 32, 0x0C38);
    }));
    ASSERT_TRUE(has(acas, DetailAirAir));
    EXPECT_EQ(acas.detail.verticalStatus, 1);
    EXPECT_EQ(acas.detail.sensitivityLevel, 7);
    EXPECT_EQ(acas.detail.replyInformation, 11);
    EXPECT_EQ(acas.detail.onGround, 1);

    // DF 16 with an ACAS resolution advisory in its MV field (3,0 layout).
    const ModesMessage ra = decoded(addressParityReply(16, a, [](Frame& f) {
        setFrameBits(f, 14, 17, 3);
        setFrameBits(f, 33, 40, 0x30);
        setMeBits(f, 9, 22, 0x2000);
        setMeBits(f, 29, 30, 1);
        setMeBits(f, 31, 54, 0xABCDEF);
    }));
    ASSERT_TRUE(has(ra, DetailAcasRa));
    EXPECT_EQ(ra.detail.ra.activeRa, 0x2000);
    EXPECT_EQ(ra.detail.ra.threatType, 1);
    EXPECT_EQ(ra.detail.ra.threatId >> 2, 0xABCDEFu);
}

TEST(DecodeDetail, PositionsGiveGnssHeightSurveillanceStatusAndTheirType)
{
    // "The 1090 MHz Riddle", chapter "Airborne position": type code 11,
    // surveillance status 0, NIC supplement B 0, 38000 ft.
    const ModesMessage baro = decoded(frameFromHex("8D40621D58C382D690C8AC2863A7"));
    ASSERT_TRUE(has(baro, DetailSurveillance));
    EXPECT_EQ(baro.detail.surveillanceStatus, 0);
    EXPECT_EQ(baro.detail.positionType, 11);
    EXPECT_FALSE(has(baro, DetailGnssAltitude));

    const ModesMessage gnss = decoded(extendedSquitter(0x40621D, 20, [](Frame& f) {
        setMeBits(f, 6, 7, 1); // permanent alert
        setMeBits(f, 8, 8, 1);
        setMeBits(f, 9, 20, 0x0C38);
        setMeBits(f, 23, 39, 93000);
        setMeBits(f, 40, 56, 51372);
    }));
    ASSERT_TRUE(has(gnss, DetailGnssAltitude));
    EXPECT_EQ(gnss.altitudeKind, AltitudeGeometric);
    EXPECT_EQ(gnss.detail.surveillanceStatus, 1);
    EXPECT_TRUE(gnss.detail.alert);
    EXPECT_EQ(gnss.detail.nicSupplementB, 1);

    // TIS-B (DF 18, control field 2) uses ME bit 8 for its IMF, not NIC-B.
    const ModesMessage tisb = decoded(extendedSquitter(
        0x40621D, 11,
        [](Frame& f) {
            setMeBits(f, 8, 8, 1);
            setMeBits(f, 9, 20, 0x0C38);
            setMeBits(f, 23, 39, 93000);
        },
        18, 2));
    EXPECT_EQ(tisb.detail.nicSupplementB, 0);
    // Coarse TIS-B (control field 3): the ME is not read at all.
    const ModesMessage coarse = decoded(extendedSquitter(0x40621D, 11, [](Frame& f) { setMeBits(f, 6, 7, 3); }, 18, 3));
    EXPECT_EQ(coarse.detail.present, 0u);
}

TEST(DecodeDetail, EmergencyStatusAndResolutionAdvisoryBroadcast)
{
    // Type 28 subtype 1: emergency state 5 (unlawful interference), squawk 7500.
    const ModesMessage em = decoded(extendedSquitter(0x4840D6, 28, [](Frame& f) {
        setMeBits(f, 6, 8, 1);
        setMeBits(f, 9, 11, 5);
        setMeBits(f, 12, 24, 0b0101010100010); // A=7 (A1 A2 A4), B=5 (B1 B4)
    }));
    ASSERT_TRUE(has(em, DetailEmergency));
    EXPECT_EQ(em.detail.emergencyState, 5);
    EXPECT_STREQ(emergencyName(em.detail.emergencyState), "unlawful interference");
    EXPECT_EQ(em.squawk, 0x7500);

    // Subtype 2: the RA broadcast, threat by its address.
    const ModesMessage ra = decoded(extendedSquitter(0x4840D6, 28, [](Frame& f) {
        setMeBits(f, 6, 8, 2);
        setMeBits(f, 9, 22, 0x1234);
        setMeBits(f, 23, 26, 0x8);
        setMeBits(f, 27, 27, 1);
        setMeBits(f, 29, 30, 1);
        setMeBits(f, 31, 54, 0x3C6586);
    }));
    ASSERT_TRUE(has(ra, DetailAcasRa));
    EXPECT_EQ(ra.detail.ra.activeRa, 0x1234);
    EXPECT_EQ(ra.detail.ra.complements, 0x8);
    EXPECT_EQ(ra.detail.ra.terminated, 1);
    EXPECT_EQ(ra.detail.ra.threatId >> 2, 0x3C6586u);
}

TEST(DecodeDetail, TargetStateInBothLayouts)
{
    // Version 2 layout (subtype 1): FMS altitude 35008 ft, 1013.6 hPa,
    // heading 90 degrees, autopilot, VNAV and LNAV engaged, TCAS on.
    const ModesMessage v2 = decoded(extendedSquitter(0x4840D6, 29, [](Frame& f) {
        setMeBits(f, 6, 7, 1);
        setMeBits(f, 9, 9, 1);
        setMeBits(f, 10, 20, 35008 / 32 + 1);
        setMeBits(f, 21, 29, 268); // 800 + 267 * 0.8
        setMeBits(f, 30, 30, 1);
        setMeBits(f, 31, 39, 128); // 128 * 180 / 256
        setMeBits(f, 40, 43, 9);
        setMeBits(f, 45, 46, 3);
        setMeBits(f, 47, 49, 0b111);
        setMeBits(f, 53, 54, 0b11);
    }));
    ASSERT_TRUE(has(v2, DetailTargetState));
    const TargetState& t = v2.detail.target;
    EXPECT_EQ(t.layout, 2);
    EXPECT_EQ(t.selectedAltitude, 35008);
    EXPECT_EQ(t.altitudeSource, 1);
    EXPECT_NEAR(t.baroSetting, 1013.6, 0.01);
    EXPECT_NEAR(t.selectedHeading, 90.0, 0.01);
    EXPECT_EQ(t.nacp, 9);
    EXPECT_EQ(t.sil, 3);
    EXPECT_TRUE(t.has & TargetState::HasModes);
    EXPECT_TRUE(t.autopilot && t.vnav && t.lnav && t.tcas);
    EXPECT_FALSE(t.altitudeHold || t.approach);

    // Version 1 layout (subtype 0): MCP/FCU altitude 12000 ft above mean sea
    // level, panel altitudes possible, capturing it; track 270, acquiring it;
    // ACAS not operational with an RA active; emergency status 1.
    const ModesMessage v1 = decoded(extendedSquitter(0x4840D6, 29, [](Frame& f) {
        setMeBits(f, 8, 9, 1);
        setMeBits(f, 10, 10, 1);
        setMeBits(f, 12, 13, 1);
        setMeBits(f, 14, 15, 2);
        setMeBits(f, 16, 25, 130); // 130 * 100 - 1000
        setMeBits(f, 26, 27, 1);
        setMeBits(f, 28, 36, 270);
        setMeBits(f, 37, 37, 1);
        setMeBits(f, 38, 39, 1);
        setMeBits(f, 52, 53, 0b11);
        setMeBits(f, 54, 56, 1);
    }));
    const TargetState& o = v1.detail.target;
    EXPECT_EQ(o.layout, 1);
    EXPECT_EQ(o.selectedAltitude, 12000);
    EXPECT_NEAR(o.selectedHeading, 270, 0.01);
    EXPECT_EQ(o.headingIsTrack, 1);
    EXPECT_EQ(o.emergency, 1);
    ASSERT_TRUE(o.has & TargetState::HasLayout1Modes);
    EXPECT_EQ(o.altitudeIsMsl, 1);
    EXPECT_EQ(o.altitudeCapability, 1);
    EXPECT_EQ(o.verticalMode, 2);
    EXPECT_EQ(o.horizontalMode, 1);
    EXPECT_FALSE(o.tcas);
    EXPECT_EQ(o.raActive, 1);
    // The codes' zero is ACAS operational and no RA (the version 1 sense).
    const ModesMessage quiet = decoded(extendedSquitter(0x4840D6, 29, [](Frame& f) { setMeBits(f, 8, 9, 1); }));
    EXPECT_TRUE(quiet.detail.target.tcas);
    EXPECT_EQ(quiet.detail.target.raActive, 0);
    EXPECT_EQ(quiet.detail.target.altitudeIsMsl, 0);
    // Neither layout's "no data" is mistaken for a value.
    const ModesMessage empty = decoded(extendedSquitter(0x4840D6, 29, [](Frame& f) { setMeBits(f, 6, 7, 1); }));
    EXPECT_FALSE(empty.detail.target.has & (TargetState::HasSelectedAltitude | TargetState::HasBaroSetting |
                                            TargetState::HasSelectedHeading));
}

TEST(DecodeDetail, OperationalStatusByVersionAndKind)
{
    // Real frame of the corpus: an airborne version 2 operational status.
    const ModesMessage real = decoded(frameFromHex("8DAB2760F8230006004AB84A4446"));
    ASSERT_TRUE(has(real, DetailOpStatus));
    const OpStatus& op = real.detail.op;
    EXPECT_EQ(op.version, 2);
    EXPECT_EQ(op.surface, 0);
    EXPECT_EQ(op.nacp, 10);
    EXPECT_EQ(op.gva, 2);
    EXPECT_EQ(op.sil, 3);
    EXPECT_EQ(op.sda, 2);
    EXPECT_EQ(op.nicBaro, 1);
    EXPECT_TRUE(op.acas);

    // Version 1 says "not ACAS" in the bit where version 2 says "ACAS".
    for (uint32_t version : {1u, 2u}) {
        const ModesMessage mm = decoded(extendedSquitter(0x4840D6, 31, [&](Frame& f) {
            setMeBits(f, 11, 11, 1);
            setMeBits(f, 41, 43, version);
            setMeBits(f, 44, 44, 1);
            setMeBits(f, 45, 48, 8);
        }));
        EXPECT_EQ(mm.detail.op.acas, version == 2);
        EXPECT_EQ(mm.detail.op.nicSupplementA, 1);
        EXPECT_EQ(mm.detail.op.nacp, 8);
    }
    // Surface: length/width code and NIC supplement C (version 2).
    const ModesMessage surface = decoded(extendedSquitter(0x4840D6, 31, [](Frame& f) {
        setMeBits(f, 6, 8, 1);
        setMeBits(f, 20, 20, 1);
        setMeBits(f, 21, 24, 0xB);
        setMeBits(f, 41, 43, 2);
    }));
    EXPECT_EQ(surface.detail.op.surface, 1);
    EXPECT_EQ(surface.detail.op.lengthWidth, 0xB);
    EXPECT_EQ(surface.detail.op.nicSupplementC, 1);
    // Version 0 shares only the version field.
    const ModesMessage v0 = decoded(extendedSquitter(0x4840D6, 31, [](Frame& f) { setMeBits(f, 45, 48, 8); }));
    EXPECT_EQ(v0.detail.op.version, 0);
    EXPECT_EQ(v0.detail.op.nacp, 0);
}

// The Parts' fields of a frame come out the same with the detail decoded:
// esSubtype stays 0 for types 29 and 31.
TEST(DecodeDetail, LeavesThePartsFieldsAlone)
{
    const ModesMessage ts = decoded(frameFromHex("8DADA526EA2D086FC55C085E782E"));
    EXPECT_EQ(ts.esType, 29);
    EXPECT_EQ(ts.esSubtype, 0);
    EXPECT_FALSE(ts.hasAltitude || ts.hasHeading || ts.hasSpeed);
}
