// The details of the decoded fields beyond the basic ones, from an aircraft
// of the table built from frames; and how the modern map marks emergencies
// and climbing or descending aircraft.
#include "support/map_test_support.h"
#include "support/mode_s_frames.h"

#include "base/clock.h"
#include "map/details.h"
#include "map/map_aircraft.h"
#include "map/modern_overlay.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"
#include "sim/frames.h"
#include "tracking/aircraft.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr uint32_t kAddress = 0x4840D6;

struct Table {
    ManualClock clock{1700000000000};
    AircraftTable table{&clock};
    IcaoFilter filter;

    Table() { filter.add(kAddress); }
    void merge(const uint8_t* data)
    {
        ModesMessage mm{};
        ASSERT_EQ(decodeModesFrame(&mm, data, filter), DecodeResult::Accepted);
        table.update(mm);
    }
    void merge(const Frame& f) { merge(f.data()); }
    void merge(const std::vector<uint8_t>& f) { merge(f.data()); }
    Aircraft record() const
    {
        const auto all = table.snapshot();
        return all.empty() ? Aircraft{} : all.front();
    }
    std::map<QString, QString> details()
    {
        DetailsContext c;
        c.now = clock.nowMilliseconds();
        std::map<QString, QString> shown;
        for (const DetailsLine& line : aircraftDetails(record(), c))
            shown[line.name] = line.value;
        return shown;
    }
};

// Emergency/priority status (type 28 subtype 1) with a squawk.
Frame emergencyStatus(uint32_t state, uint32_t code13)
{
    return extendedSquitter(kAddress, 28, [&](Frame& f) {
        setMeBits(f, 6, 8, 1);
        setMeBits(f, 9, 11, state);
        setMeBits(f, 12, 24, code13);
    });
}

} // namespace

TEST(DecodedDetails, TheOlderTargetStateLayoutShowsItsModesAndAdvisory)
{
    Table t;
    // DO-260A layout: 12000 ft from the panel, capturing it; track 270,
    // acquiring it; ACAS not operational, an RA active.
    t.merge(extendedSquitter(kAddress, 29, [](Frame& f) {
        setMeBits(f, 8, 9, 1);
        setMeBits(f, 14, 15, 2);
        setMeBits(f, 16, 25, 130);
        setMeBits(f, 26, 27, 1);
        setMeBits(f, 28, 36, 270);
        setMeBits(f, 37, 37, 1);
        setMeBits(f, 38, 39, 1);
        setMeBits(f, 52, 53, 0b11);
    }));
    const auto shown = t.details();
    EXPECT_EQ(shown.at(QStringLiteral("Selected altitude")), QStringLiteral("12000 ft (autopilot panel)  (now)"));
    EXPECT_EQ(shown.at(QStringLiteral("Selected track")), QStringLiteral("270.0\u00b0  (now)"));
    EXPECT_EQ(shown.at(QStringLiteral("Autopilot modes")),
              QStringLiteral("vertical capturing or maintaining, horizontal acquiring, TCAS off, RA active  (now)"));
}

TEST(DecodedDetails, EachFieldInWordsWithItsAgeOnlyWhenKnown)
{
    Table t;
    t.merge(synthIdentification(kAddress, "KLM1023")); // category A3
    const auto before = t.details();
    for (const char* absent : {"Vertical rate", "Emergency status", "Selected altitude", "ADS-B version", "ACAS RA",
                               "EMERGENCY", "Comm-B 5,0 track and turn", "GNSS height"})
        EXPECT_EQ(before.count(QString::fromLatin1(absent)), 0u) << absent;
    EXPECT_EQ(before.at(QStringLiteral("Category")), QStringLiteral("A3 large  (now)"));

    t.merge(synthVelocity(kAddress, 424, 225, -1024));
    // Target state, DO-260B layout: MCP/FCU 35008 ft, 1013.6 hPa, heading
    // 90 degrees, autopilot, VNAV and LNAV engaged, TCAS on.
    t.merge(extendedSquitter(kAddress, 29, [](Frame& f) {
        setMeBits(f, 6, 7, 1);
        setMeBits(f, 10, 20, 35008 / 32 + 1);
        setMeBits(f, 21, 29, 268); // 800 + 267 * 0.8
        setMeBits(f, 30, 30, 1);
        setMeBits(f, 31, 39, 128);
        setMeBits(f, 47, 49, 0b111);
        setMeBits(f, 53, 54, 0b11);
    }));
    // Operational status, version 2, NACp 9.
    t.merge(extendedSquitter(kAddress, 31, [](Frame& f) {
        setMeBits(f, 41, 43, 2);
        setMeBits(f, 45, 48, 9);
    }));
    // A resolution advisory: climb, corrective, one threat.
    t.merge(extendedSquitter(kAddress, 28, [](Frame& f) {
        setMeBits(f, 6, 8, 2);
        setMeBits(f, 9, 22, 0b11000010000000);
        setMeBits(f, 29, 30, 1);
        setMeBits(f, 31, 54, 0x3C6586);
    }));
    // Fits 5,0 (track 223.9) once ADS-B says the aircraft tracks 225.
    t.merge(addressParityReply(20, kAddress, [](Frame& f) {
        setMeBits(f, 1, 1, 1);
        setMeBits(f, 12, 13, 0b11);
        setMeBits(f, 14, 23, 250);
        setMeBits(f, 46, 46, 1);
        setMeBits(f, 47, 56, 125);
    }));
    // Airborne position with GNSS height (type 20, NIC 11 in version 2).
    t.merge(extendedSquitter(kAddress, 20, [](Frame& f) {
        setMeBits(f, 9, 20, 0x0C38);
        setMeBits(f, 23, 39, 93000);
        setMeBits(f, 40, 56, 51372);
    }));
    t.clock.advance(3000);
    t.merge(emergencyStatus(3, 0b0101010101010)); // minimum fuel, 7700

    const auto shown = t.details();
    const std::pair<const char*, const char*> expected[] = {
        {"EMERGENCY", "squawk 7700, minimum fuel"},
        {"Squawk", "7700  (now)"},
        {"Squawk meaning", "emergency  (now)"},
        {"Emergency status", "minimum fuel  (now)"},
        {"Category", "A3 large  (3 s ago)"},
        {"Vertical rate", "-1024 ft/min, descending (barometric)  (3 s ago)"},
        {"Air/ground", "airborne  (now)"},
        {"Selected altitude", "35008 ft (MCP/FCU)  (3 s ago)"},
        {"Selected heading", "90.0\u00b0  (3 s ago)"},
        {"Barometric setting", "1013.6 hPa  (3 s ago)"},
        {"Autopilot modes", "autopilot, VNAV, LNAV, TCAS on  (3 s ago)"},
        {"ADS-B version", "2 (DO-260B)"},
        {"Integrity (NIC)", "11, containment radius < 7.5 m  (3 s ago)"},
        {"Accuracy (NACp)", "9, < 30.0 m  (3 s ago)"},
        {"ACAS RA", "climb, corrective (ARA 3080), threat 3C6586  (3 s ago)"},
        {"Comm-B 5,0 track and turn", "roll 0.0\u00b0, track 223.9\u00b0, TAS 250 kt  (3 s ago)"},
    };
    for (const auto& [name, value] : expected) {
        const auto it = shown.find(QString::fromUtf8(name));
        ASSERT_NE(it, shown.end()) << name;
        EXPECT_EQ(it->second, QString::fromUtf8(value)) << name;
    }
    EXPECT_TRUE(shown.count(QStringLiteral("GNSS height")));

    // The advisory describes a moment: gone from the details once stale,
    // though the table keeps it a while longer.
    t.clock.advance(10000);
    t.merge(emergencyStatus(0, 0b0100000001000)); // no emergency, 1200
    EXPECT_TRUE(t.record().acasRa.known());
    const auto later = t.details();
    EXPECT_EQ(later.count(QStringLiteral("ACAS RA")), 0u);
    EXPECT_EQ(later.count(QStringLiteral("EMERGENCY")), 0u);
    EXPECT_EQ(later.count(QStringLiteral("Squawk meaning")), 0u);
    EXPECT_EQ(later.at(QStringLiteral("Emergency status")), QStringLiteral("none  (now)"));
}

// What the map reads for the arrow and the red mark.
TEST(DecodedDetails, MapAircraftCarriesVerticalRateAndEmergency)
{
    Table t;
    t.merge(synthVelocity(kAddress, 300, 90, 1600));
    MapAircraft m = mapAircraftFrom(t.record());
    EXPECT_TRUE(m.verticalRateValid);
    EXPECT_EQ(m.verticalRate, 1600);
    EXPECT_FALSE(m.emergency);
    t.merge(emergencyStatus(1, 0b0100000001000));
    EXPECT_TRUE(mapAircraftFrom(t.record()).emergency);
}
