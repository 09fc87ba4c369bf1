/*
 * Checks the aircraft overlays drawn over a generated level: label placement in a crowd, emergency
 * order and colour, label texts and the altitude colour scale, range rings against the Mercator
 * formula, navigation by wheel, strip and pixel pans, fitting all aircraft, symbols per kind, hit
 * testing and the details list. Aircraft are placed by turning a view pixel into a position with
 * the level's projection, so each test knows where their symbols should fall. paintModern paints
 * the map and then the modern overlay on one painter and returns the overlay's counts and
 * rectangles for the tests to inspect.
 */
#include "support/map_test_support.h"

#include "map/details.h"
#include "map/hit_test.h"
#include "map/map_aircraft.h"
#include "map/map_paint.h"
#include "map/modern_overlay.h"
#include "map/navigation.h"
#include "tracking/aircraft.h"
#include "tracking/descriptions.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Every value follows from the address, so tests can predict labels: for 0x400000 (4194304) the
// altitude is 1000 + 24 * 1000 = 25000 ft and the callsign TST4304.
MapAircraft aircraftAt(uint32_t address, double lat, double lon)
{
    MapAircraft a;
    a.address = address;
    a.positionValid = true;
    a.lat = lat;
    a.lon = lon;
    a.altitudeValid = true;
    // address % 40 keeps altitudes between 1000 and 40000 ft in 1000-foot steps.
    a.altitude = 1000 + static_cast<int>(address % 40) * 1000;
    a.speedValid = true;
    a.speed = 420;
    a.headingValid = true;
    a.heading = static_cast<int>(address * 37 % 360);
    // The callsign is "TST" and the address's last four decimal digits, zero-padded.
    std::snprintf(a.callsign.data(), a.callsign.size(), "TST%04u", address % 10000);
    return a;
}

struct Level {
    TempAtlas atlas;
    CreatorLevel made;
    std::unique_ptr<CTrekbuddy> map;

    // A six by five tile level at the given place and zoom in a folder named osm with a two-digit
    // zoom, such as osm10; a valid fill colour paints every tile with it.
    explicit Level(double lat = 51.5, double lon = -0.3, uint32_t zoom = 10, QColor fill = QColor())
    {
        CreatorLevel plan;
        plan.zoom = zoom;
        plan.lat = lat;
        plan.lon = lon;
        plan.columns = 6;
        plan.rows = 5;
        // Without a fill the level's own default tile painting is used.
        if (fill.isValid())
            plan.paint = [fill](QImage& tile, int, int) { tile.fill(fill); };
        made = makeLevel(atlas.path(), QStringLiteral("osm%1").arg(zoom, 2, 10, QLatin1Char('0')), plan);
        atlas.setZoom(static_cast<int>(zoom));
        map = makeMap();
        map->EnterMapView();
    }
    // The position at a view pixel of the level's first window.
    MapPosition at(QSize window, QPoint view) const
    {
        // Projections work in frame coordinates below the strip, so the view pixel is moved by the
        // tile origin first.
        return map->projection(window).toPosition(view - QPoint(kTileOriginX, kTileOriginY));
    }
};

ModernPaintResult paintModern(CTrekbuddy& map, QSize size, const std::vector<MapAircraft>& aircraft,
                              const MapPaintOptions& options, QImage* out = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    // The map's findings are taken before the overlay reads the projection, so a corrected pan is
    // what the overlay draws against.
    map.TakePaintFindings(paintMap(p, image.rect(), map, options));
    const ModernPaintResult result = paintModernOverlay(p, map.projection(size), aircraft, options);
    // The painter is ended before the image is copied out.
    p.end();
    if (out)
        *out = image;
    return result;
}

// A crowd: every symbol drawn, labels inside the window, clear of each
// other and of every symbol, and those that found no room counted.
TEST(ModernOverlay, CrowdedLabelsNeverOverlap)
{
    // A fixed seed makes the same crowd every run.
    Level level;
    const QSize window(900, 700);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(20, 880), y(50, 680), near(380, 520);
    std::vector<MapAircraft> aircraft;
    for (uint32_t k = 0; k < 160; ++k) {
        // Half spread out, half in a knot in the middle.
        const QPoint pixel = k % 2 ? QPoint(x(random), y(random)) : QPoint(near(random), near(random) - 80);
        const MapPosition p = level.at(window, pixel);
        aircraft.push_back(aircraftAt(0x400000 + k, p.lat, p.lon));
    }
    MapPaintOptions options;
    options.modern = true;
    // The first aircraft is picked, so its label is placed first.
    options.selected = aircraft[0].address;
    const ModernPaintResult r = paintModern(*level.map, window, aircraft, options);
    EXPECT_EQ(r.symbols, 160);
    // Every aircraft's label is either shown or counted as hidden, never both.
    EXPECT_EQ(r.labelsShown + r.labelsHidden, 160);
    EXPECT_GT(r.labelsHidden, 0) << "the knot leaves no room for every label";
    EXPECT_GT(r.labelsShown, 40);
    // Labels must stay below the strip as well as inside the window.
    const QRect inside(0, kTileOriginY, window.width(), window.height() - kTileOriginY);
    for (size_t i = 0; i < r.labelRects.size(); ++i) {
        EXPECT_TRUE(inside.contains(r.labelRects[i])) << i;
        for (size_t j = i + 1; j < r.labelRects.size(); ++j)
            EXPECT_FALSE(r.labelRects[i].intersects(r.labelRects[j])) << i << " and " << j;
        for (const QRect& symbol : r.symbolRects)
            EXPECT_FALSE(r.labelRects[i].intersects(symbol)) << i;
    }
    // The picked aircraft's label goes first, so it always shows.
    const QStringList lines = modernLabelLines(aircraft[0], false);
    // aircraft[0] is address 0x400000: callsign TST4304 and 25000 ft shown as FL250; false leaves
    // out the description line.
    EXPECT_EQ(lines, QStringList({QStringLiteral("TST4304"), QStringLiteral("FL250  420 kt")}));
}

// An aircraft in emergency is red, drawn over one at the same place and
// labelled before any other: its label shows in a knot where others hide.
TEST(ModernOverlay, EmergencyInRedOnTopAndLabelledFirst)
{
    Level level;
    const QSize window(600, 500);
    const QPoint knot(300, 260);
    std::vector<MapAircraft> aircraft;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> spread(-45, 45);
    // Forty aircraft within 45 pixels of the knot each way, with their own label texts competing
    // for room.
    for (uint32_t k = 0; k < 40; ++k) {
        const MapPosition p = level.at(window, knot + QPoint(spread(random), spread(random)));
        aircraft.push_back(aircraftAt(0x400000 + k, p.lat, p.lon));
    }
    const MapPosition p = level.at(window, knot);
    MapAircraft emergency = aircraftAt(0x4840D6, p.lat, p.lon);
    // An altitude far from red on the colour scale, so a red symbol can only come from the
    // emergency.
    emergency.altitude = 30000; // blue on the scale: red only as an emergency
    emergency.emergency = true;
    // Inserted mid-list, so it is not drawn last by its place in the list.
    aircraft.insert(aircraft.begin() + 20, emergency);
    // Same place, pushed last: by list order it would cover the emergency symbol.
    aircraft.push_back(aircraftAt(0x400100, p.lat, p.lon)); // hides it unless drawn last
    MapPaintOptions options;
    options.modern = true;
    QImage image;
    const ModernPaintResult r = paintModern(*level.map, window, aircraft, options, &image);
    EXPECT_GT(r.labelsHidden, 0) << "the knot leaves no room for every label";
    auto red = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60; };
    // The last symbol drawn is expected to be the emergency's, within 3 pixels of the knot.
    const QPoint centre = r.symbolRects.empty() ? QPoint() : r.symbolRects.back().center();
    EXPECT_LE((centre - knot).manhattanLength(), 3);
    EXPECT_TRUE(red(image.pixel(centre))) << QColor(image.pixel(centre)).name().toStdString();
    // The first label placed is the emergency's: red, near its symbol.
    ASSERT_FALSE(r.labelRects.empty());
    const QRect label = r.labelRects.front();
    // The first label rectangle is within 120 pixels of that symbol.
    EXPECT_LT(QLineF(label.center(), centre).length(), 120);
    int redPixels = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x)
            redPixels += red(image.pixel(x, y));
    // More than half the label box red marks it as the emergency's label.
    EXPECT_GT(redPixels, label.width() * label.height() / 2);
    // A click there picks the one drawn on top.
    EXPECT_EQ(aircraftUnder(level.map->projection(window), aircraft, knot, options), 0x4840D6u);
}

TEST(ModernOverlay, LabelTexts)
{
    // 0x4CA2D6 is 5022422, so the callsign is TST2422; 36025 ft shows as FL360, the hundreds
    // dropped.
    MapAircraft a = aircraftAt(0x4CA2D6, 51, 0);
    a.altitude = 36025;
    a.description = QStringLiteral("B738 \u00b7 Ryanair");
    // With true the description follows as a third line.
    EXPECT_EQ(modernLabelLines(a, true),
              QStringList({QStringLiteral("TST2422"), QStringLiteral("FL360  420 kt"), a.description}));
    a.callsign = {};
    a.speedValid = false;
    // With no callsign the label shows "~" and the address's low six hex digits, here from a value
    // wider than 24 bits; without a valid speed the "kt" part goes.
    a.address = 0x14CA2D6;
    EXPECT_EQ(modernLabelLines(a, false), QStringList({QStringLiteral("~4CA2D6"), QStringLiteral("FL360")}));
    // An arrow after the altitude when climbing or descending at 250 ft/min or more.
    a.verticalRateValid = true;
    // The threshold is 250 ft/min either way: -250 and 256 get arrows, ±192 does not.
    for (const auto& [rate, text] : std::initializer_list<std::pair<int, const char*>>{
             {-1024, "FL360\u2193"}, {-250, "FL360\u2193"}, {-192, "FL360"}, {192, "FL360"}, {256, "FL360\u2191"}}) {
        a.verticalRate = rate;
        EXPECT_EQ(modernLabelLines(a, false).value(1), QString::fromUtf8(text)) << rate;
    }
    a.verticalRateValid = false;
    // An invalid rate gives no arrow whatever the stored value.
    EXPECT_EQ(modernLabelLines(a, false).value(1), QStringLiteral("FL360"));
    a.altitudeValid = false;
    // Without a valid altitude only the name line is left.
    EXPECT_EQ(modernLabelLines(a, false), QStringList({QStringLiteral("~4CA2D6")}));
    // One continuous scale: neighbouring altitudes have neighbouring colours.
    EXPECT_NE(altitudeColour(0), altitudeColour(40000));
    // 700 ft apart the hues differ by less than 12.
    EXPECT_LT(std::abs(altitudeColour(20000).hue() - altitudeColour(20700).hue()), 12);
}

// The rings lie at their distance from the receiver, north of it, at the
// equator and far north (where a nautical mile takes twice the pixels).
TEST(ModernOverlay, RangeRingsAtTheirPixelRadius)
{
    for (const double lat : {0.3, 60.2}) {
        SCOPED_TRACE(lat);
        // Zoom 8 with grey tiles, so the ring's blue pixels stand out from the map.
        Level level(lat, 10.0, 8, QColor(90, 90, 90));
        const QSize window(1400, 1200);
        const QPoint centre(700, 640);
        const MapPosition receiverAt = level.at(window, centre);
        MapPaintOptions options;
        options.modern = true;
        // The receiver sits at the view pixel (700, 640), where both rings due north are inside
        // the window.
        options.receiver = ReceiverLocation{receiverAt.lat, receiverAt.lon, ""};
        QImage image;
        paintModern(*level.map, window, {}, options, &image);
        // The pixel row of the 50 and 100 nm rings due north, by the formula.
        const double frameY = centre.y() - kTileOriginY + 0.5;
        // The level's first tile row ty in 256-pixel tiles turns the frame row into a global
        // Mercator row.
        const double globalY = level.made.ty * 256.0 + frameY;
        for (const int ring : {50, 100}) {
            // Metres over the mean Earth radius give the angle north in radians: 50 nm is 92600 m,
            // about 0.833 degrees.
            const double north = receiverAt.lat + ring * 1852.0 / 6371008.8 * 180 / M_PI;
            // The ring's global row at zoom 8, moved back into view rows.
            const double expected = mercatorPixelY(north, 8) - globalY + centre.y();
            // The first blue pixel above the expected row's neighbourhood,
            // in a few columns (the ring is dashed).
            double found = -1;
            for (int x = centre.x() - 3; x <= centre.x() + 3; ++x)
                for (int y = static_cast<int>(expected) - 6; y <= static_cast<int>(expected) + 6; ++y) {
                    const QRgb p = image.pixel(x, y);
                    // A pixel counts as ring blue when its blue exceeds its red by over 40; of
                    // those, the one nearest the expected row is kept.
                    if (qBlue(p) - qRed(p) > 40 && (found < 0 || std::fabs(y - expected) < std::fabs(found - expected)))
                        found = y;
                }
            ASSERT_GE(found, 0) << ring;
            // The ring must lie within 1.5 pixels of the formula.
            EXPECT_NEAR(found, expected, 1.5) << ring;
        }
    }
}

// The wheel zooms about the cursor: the place under it stays under it, and
// a zoom the atlas has no level for is passed over; past the last, nothing.
TEST(ModernNavigation, ZoomAboutTheCursorThroughTheLevelsTheAtlasHas)
{
    TempAtlas atlas;
    for (const uint32_t zoom : {10u, 11u, 13u}) {
        CreatorLevel plan;
        plan.zoom = zoom;
        plan.lat = 51.9;
        plan.lon = -1.2;
        // Each level covers the same area, twice as many tiles across per zoom step: 4 by 3 at 10,
        // 8 by 6 at 11, 32 by 24 at 13.
        plan.columns = 4 << (zoom - 10);
        plan.rows = 3 << (zoom - 10);
        makeLevel(atlas.path(), QStringLiteral("osm%1").arg(zoom), plan);
    }
    atlas.setZoom(10);
    auto map = makeMap();
    map->EnterMapView();
    const QSize window(800, 600);
    // Panning away from the level's corner first gives the zoom room around the cursor.
    panByPixels(*map, {-300, -200});
    const QPoint cursor(523, 347);
    // The position under the cursor, in fractional frame coordinates.
    auto under = [&] {
        return map->projection(window).toPositionF(QPointF(cursor) - QPointF(kTileOriginX, kTileOriginY));
    };
    const MapPosition before = under();
    ASSERT_TRUE(zoomAbout(*map, 1, cursor, window));
    EXPECT_EQ(map->Zoom(), 11);
    auto pixelOf = [&](const MapPosition& p) { return *map->projection(window).toWindowF(p.lat, p.lon); };
    const QPointF expected = QPointF(cursor) - QPointF(kTileOriginX, kTileOriginY);
    EXPECT_LE(std::hypot(pixelOf(before).x() - expected.x(), pixelOf(before).y() - expected.y()), 1.0);
    ASSERT_TRUE(zoomAbout(*map, 1, cursor, window));
    EXPECT_EQ(map->Zoom(), 13) << "12 is passed over";
    EXPECT_LE(std::hypot(pixelOf(before).x() - expected.x(), pixelOf(before).y() - expected.y()), 1.0);
    // No deeper level than 13: the zoom fails and stays.
    EXPECT_FALSE(zoomAbout(*map, 1, cursor, window));
    EXPECT_EQ(map->Zoom(), 13);
    // The zoom reached is also stored in the atlas.
    EXPECT_EQ(atlas.storedZoom(), 13u);
    // Zooming out from 13 likewise passes over 12 to 11.
    ASSERT_TRUE(zoomAbout(*map, -1, cursor, window));
    EXPECT_EQ(map->Zoom(), 11);
    EXPECT_LE(std::hypot(pixelOf(before).x() - expected.x(), pixelOf(before).y() - expected.y()), 1.0);

    // The strip's zoom arrows zoom about the window's middle; its pan arrows
    // move by a quarter of the window.
    const QPoint middle(400, (600 + kTileOriginY) / 2);
    const MapPosition centre = map->projection(window).toPositionF(QPointF(middle) - QPointF(kTileOriginX, kTileOriginY));
    // x = 140 is the zoom-in arrow: 11 goes to 13, with the window's middle kept in place.
    ASSERT_TRUE(modernStripClick(*map, 140, window));
    EXPECT_EQ(map->Zoom(), 13);
    const QPointF centreNow = *map->projection(window).toWindowF(centre.lat, centre.lon);
    EXPECT_LE(std::hypot(centreNow.x() - (middle.x() - kTileOriginX), centreNow.y() - (middle.y() - kTileOriginY)), 1.0);
    ASSERT_TRUE(modernStripClick(*map, 390, window)); // right
    // The right arrow moves the content left by a quarter of 800 pixels, 200.
    EXPECT_NEAR(map->projection(window).toWindowF(centre.lat, centre.lon)->x(), centreNow.x() - 200, 1e-6);
    EXPECT_FALSE(modernStripClick(*map, 40, window)) << "the Zoom button opens its dialog as before";
    // x = 170 is the zoom-out arrow: 13 back to 11.
    ASSERT_TRUE(modernStripClick(*map, 170, window));
    EXPECT_EQ(map->Zoom(), 11);

    // Pixel pans: the content follows the mouse.
    const QPointF was = pixelOf(before);
    // The content moves by exactly the pixels given, in the same direction.
    panByPixels(*map, {-37, 21});
    EXPECT_NEAR(pixelOf(before).x(), was.x() - 37, 1e-6);
    EXPECT_NEAR(pixelOf(before).y(), was.y() + 21, 1e-6);
}

// "Show all aircraft": the deepest level that holds them all, centred on them.
TEST(ModernNavigation, ShowAllAircraftFitsThem)
{
    TempAtlas atlas;
    for (const uint32_t zoom : {9u, 10u, 11u}) {
        CreatorLevel plan;
        plan.zoom = zoom;
        plan.lat = 52.3;
        plan.lon = -1.5;
        // The three levels cover the same area: 6 by 4 tiles at 9, 12 by 8 at 10, 24 by 16 at 11.
        plan.columns = 6 << (zoom - 9);
        plan.rows = 4 << (zoom - 9);
        makeLevel(atlas.path(), QStringLiteral("osm%1").arg(zoom), plan);
    }
    atlas.setZoom(9);
    auto map = makeMap();
    map->EnterMapView();
    const QSize window(800, 600);
    // Some 0.9 degrees across: too wide for zoom 11's 800 pixels, not for 10's.
    const std::vector<MapPosition> positions{{51.9, -1.2}, {51.5, -0.3}, {51.7, -0.8}};
    // fitPositions chooses the level and centre; starting from 9, it ends on 10.
    ASSERT_TRUE(fitPositions(*map, positions, window));
    EXPECT_EQ(map->Zoom(), 10);
    for (const MapPosition& p : positions)
        EXPECT_TRUE(map->projection(window).toWindow(p.lat, p.lon).has_value()) << p.lat << "," << p.lon;
    // An empty list fits nothing and gives false.
    EXPECT_FALSE(fitPositions(*map, {}, window));
}

// Classic labels that would run past an edge go to the other side.
TEST(ClassicOverlay, LabelsStayInTheWindow)
{
    Level level;
    const QSize window(1000, 700);
    std::vector<MapAircraft> aircraft;
    uint32_t address = 0x400000;
    // Four points near the right, bottom, left and top edges and one in the middle.
    for (const QPoint pixel : {QPoint(990, 100), QPoint(950, 690), QPoint(5, 680), QPoint(600, 40), QPoint(500, 400)}) {
        const MapPosition p = level.at(window, pixel);
        aircraft.push_back(aircraftAt(address++, p.lat, p.lon));
    }
    // Each of the three label positions must keep every label in the window.
    for (const int labelPosition : {0, 1, 2}) {
        SCOPED_TRACE(labelPosition);
        MapPaintOptions options;
        options.labelPosition = labelPosition;
        QImage image(window, QImage::Format_RGB32);
        QPainter p(&image);
        std::vector<QRect> labels;
        // All five aircraft are drawn, each with one label rectangle.
        EXPECT_EQ(paintOverlay(p, level.map->projection(window), aircraft, options, &labels), 5);
        ASSERT_EQ(labels.size(), 5u);
        for (const QRect& r : labels)
            EXPECT_TRUE(QRect(QPoint(0, 0), window).contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

// Each kind its own symbol; the emitter categories onto the kinds.
TEST(ModernOverlay, SymbolsByKind)
{
    const struct {
        int set, code;
        AircraftKind kind;
    } categories[] = {{0, 1, AircraftKind::Light},  {0, 3, AircraftKind::Large},  {0, 5, AircraftKind::Heavy},
                      {0, 7, AircraftKind::Rotorcraft}, {1, 1, AircraftKind::Glider}, {1, 2, AircraftKind::Balloon},
                      {2, 1, AircraftKind::Ground},  {2, 4, AircraftKind::Unknown}, {0, 0, AircraftKind::Unknown},
                      {3, 2, AircraftKind::Unknown}};
    // The table covers each kind with its set and code; set 2 code 4, set 0 code 0 and set 3 fall
    // to Unknown.
    for (const auto& c : categories)
        EXPECT_EQ(aircraftKindOfCategory(c.set, c.code), c.kind) << c.set << "," << c.code;
    // The record's decoded category chooses the symbol; without one, the unknown kind.
    Aircraft heavy{};
    EXPECT_EQ(aircraftKindOf(heavy), AircraftKind::Unknown);
    // Giving the field an ADS-B origin makes its set 0 code 5 count, which is Heavy.
    heavy.category.valid.origin = FieldOrigin::Adsb;
    heavy.category.value.set = 0;
    heavy.category.value.code = 5;
    EXPECT_EQ(aircraftKindOf(heavy), AircraftKind::Heavy);
    EXPECT_EQ(mapAircraftFrom(heavy).kind, AircraftKind::Heavy);
    std::vector<QImage> pictures;
    for (const AircraftKind kind : {AircraftKind::Unknown, AircraftKind::Light, AircraftKind::Heavy,
                                    AircraftKind::Rotorcraft, AircraftKind::Glider, AircraftKind::Balloon,
                                    AircraftKind::Ground}) {
        pictures.push_back(aircraftSymbol(kind, QColor(200, 60, 60), 0, false, false));
        // Each new kind's picture is compared with every earlier one, so all seven differ.
        for (size_t k = 0; k + 1 < pictures.size(); ++k)
            EXPECT_NE(pictures[k], pictures.back()) << int(kind);
    }
    // Turned to the track: 90 degrees is the picture turned a quarter.
    const QImage north = aircraftSymbol(AircraftKind::Large, QColor(200, 60, 60), 0, false, false);
    const QImage east = aircraftSymbol(AircraftKind::Large, QColor(200, 60, 60), 90, false, false);
    // (16, 16) is the picture's middle: heading 0 puts the fuselage above it, heading 90 to its
    // right.
    EXPECT_EQ(QColor(north.pixel(16, 10)).red(), 200) << "the fuselage, north of the middle";
    EXPECT_EQ(QColor(east.pixel(22, 16)).red(), 200) << "the fuselage, east of the middle";
    EXPECT_EQ(qAlpha(east.pixel(30, 16)), 0) << "past the nose";
    // After the quarter turn nothing is left near the top edge where the north nose was.
    EXPECT_EQ(qAlpha(east.pixel(16, 2)), 0) << "nothing left where north was";
    EXPECT_GT(qAlpha(north.pixel(16, 6)), 0) << "the nose";
}

TEST(HitTest, NearestSymbolOrIconWithinReach)
{
    Level level;
    const QSize window(800, 600);
    // Two aircraft 18 pixels apart in one row.
    const MapPosition p1 = level.at(window, {300, 300}), p2 = level.at(window, {318, 300});
    const std::vector<MapAircraft> aircraft{aircraftAt(1, p1.lat, p1.lon), aircraftAt(2, p2.lat, p2.lon)};
    const MapProjection projection = level.map->projection(window);
    MapPaintOptions modern;
    modern.modern = true;
    // (302, 301) is nearer the first; (314, 298) is 4 pixels from the second and 14 from the
    // first.
    EXPECT_EQ(aircraftUnder(projection, aircraft, {302, 301}, modern), 1u);
    EXPECT_EQ(aircraftUnder(projection, aircraft, {314, 298}, modern), 2u);
    // 60 pixels below both symbols is out of reach.
    EXPECT_EQ(aircraftUnder(projection, aircraft, {300, 360}, modern), std::nullopt);
    // The classic icon lies down and right of its dot.
    MapPaintOptions classic;
    // The classic pick area follows the icon, so 42 pixels down and right still hits the first
    // aircraft, while the same distance up and left does not.
    EXPECT_EQ(aircraftUnder(projection, aircraft, {300 + 42, 300 + 42}, classic), 1u);
    EXPECT_EQ(aircraftUnder(projection, aircraft, {250, 250}, classic), std::nullopt);
    // Filtered out is never hit.
    modern.altitudeFilter = 1; // below 500 ft
    EXPECT_EQ(aircraftUnder(projection, aircraft, {302, 301}, modern), std::nullopt);
}

TEST(Details, EveryFieldWithItsAgeDistanceAndDescription)
{
    Aircraft a{};
    a.address = 0x4CA2D6;
    a.seen = 100000;
    a.messages = 345;
    a.signalLevel = 128;
    // Giving a field an ADS-B origin and update time makes it count as known, with an age against
    // c.now.
    auto known = [](auto& field, auto value, uint64_t at) {
        field.valid.origin = FieldOrigin::Adsb;
        field.valid.updatedAt = at;
        field.value = value;
    };
    // With now at 100000: altitude 2 s old, speed 0.5 s shown as now, track 1 s, squawk 60 s,
    // callsign 10 s.
    known(a.altitude, 35000, 98000);
    known(a.speed, 450, 99500);
    known(a.heading, 271, 99000);
    known(a.squawk, 0x7700, 40000);
    Callsign callsign{};
    std::memcpy(callsign.data(), "RYR12AB ", 8);
    known(a.callsign, callsign, 90000);
    known(a.position, Position{51.6, -0.2, 7}, 99000);
    // A comma-separated line of address, model, operator, country and year.
    const DescriptionIndex index = DescriptionIndex::fromText("\n4CA2D6,B738,Ryanair,Ireland,2016,");
    DetailsContext c;
    c.now = 100000;
    c.receiver = ReceiverLocation{51.47, -0.45, "Home"};
    c.descriptions = &index;
    std::map<QString, QString> shown;
    for (const DetailsLine& line : aircraftDetails(a, c))
        shown[line.name] = line.value;
    EXPECT_EQ(shown[QStringLiteral("Address")], QStringLiteral("4CA2D6"));
    EXPECT_EQ(shown[QStringLiteral("Callsign")], QStringLiteral("RYR12AB  (10 s ago)"));
    EXPECT_EQ(shown[QStringLiteral("Altitude")], QStringLiteral("35000 ft  (2 s ago)"));
    // 450 kt at 1.852 km/h each is 833.4, shown as 833.
    EXPECT_EQ(shown[QStringLiteral("Ground speed")], QStringLiteral("450 kt (833 km/h)  (now)"));
    EXPECT_EQ(shown[QStringLiteral("Squawk")], QStringLiteral("7700  (60 s ago)"));
    EXPECT_EQ(shown[QStringLiteral("Track")], QStringLiteral("271\u00b0  (1 s ago)"));
    EXPECT_EQ(shown[QStringLiteral("Messages")], QStringLiteral("345"));
    // 128 of 255 as 20 log10(128 / 255) is -5.99, shown as -6.0 dBFS.
    EXPECT_EQ(shown[QStringLiteral("Signal level")], QStringLiteral("128 / 255 (-6.0 dBFS)"));
    // 51.47,-0.45 to 51.6,-0.2: 14.5 km north and 17.3 km east, 22.5 km
    // (12.2 nm) on a bearing of 50 degrees.
    EXPECT_EQ(shown[QStringLiteral("From the receiver")], QStringLiteral("12.2 nm, bearing 50\u00b0"));
    EXPECT_EQ(shown[QStringLiteral("Model")], QStringLiteral("B738"));
    EXPECT_EQ(shown[QStringLiteral("Operator")], QStringLiteral("Ryanair"));
    EXPECT_EQ(shown[QStringLiteral("Country")], QStringLiteral("Ireland"));
    EXPECT_EQ(shown[QStringLiteral("Year")], QStringLiteral("2016"));
    // True airspeed was never set, so it has no line.
    EXPECT_EQ(shown.count(QStringLiteral("True airspeed")), 0u);
    // The same distance, 22.5 km, in kilometres with the bearing unchanged.
    c.kilometres = true;
    for (const DetailsLine& line : aircraftDetails(a, c))
        if (line.name == QStringLiteral("From the receiver"))
            EXPECT_EQ(line.value, QStringLiteral("22.5 km, bearing 50\u00b0"));
}

} // namespace
