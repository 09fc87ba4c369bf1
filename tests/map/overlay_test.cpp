/*
 * Checks the aircraft overlay drawn over map tiles: the corner geometry of the turned icon, which
 * parts of the sprite are transparent, the text and placement of labels, the altitude filter bands
 * and the conversion from a tracking record. The last two tests render real tile levels and
 * compare overlay pixels with what the tiles show, so a projection error between tiles and overlay
 * shows up as a misplaced dot. renderWithAircraft paints the tiles first, hands the findings back
 * to the map, then paints the overlay with the map's projection for the same size; saveShot writes
 * images only when a folder is named in the environment.
 */
#include "support/map_test_support.h"

#include "map/map_aircraft.h"
#include "map/map_paint.h"
#include "map/overlay.h"
#include "tracking/aircraft.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Builds an aircraft with a fixed address and a valid position; every other field stays at its
// default, so labels show only the address, latitude and longitude.
MapAircraft aircraftAt(double lat, double lon, int heading = 0)
{
    MapAircraft a;
    a.address = 0x4CA2D6;
    a.positionValid = true;
    a.lat = lat;
    a.lon = lon;
    a.heading = heading;
    return a;
}

void saveShot(const QImage& image, const char* name)
{
    // Writes nothing unless AEROVANE_MAP_SHOTS is set to a folder, so runs without it leave no
    // files.
    const QByteArray folder = qgetenv("AEROVANE_MAP_SHOTS");
    if (!folder.isEmpty())
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
}

// Tiles are painted before the overlay so the aircraft sit on top of them.
QImage renderWithAircraft(CTrekbuddy& map, QSize size, const std::vector<MapAircraft>& aircraft,
                          const MapPaintOptions& options = {})
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    map.TakePaintFindings(paintMap(p, image.rect(), map, options));
    paintOverlay(p, map.projection(size), aircraft, options);
    return image;
}

TEST(Icon, ParallelogramOfEveryHeading)
{
    const struct {
        int heading;
        QPoint p0, p1, p2;
    } cases[] = {
        {0, {8, 8}, {76, 8}, {8, 76}},       {90, {76, 8}, {76, 76}, {8, 8}},     {180, {76, 76}, {8, 76}, {76, 8}},
        {315, {0, 42}, {42, 0}, {42, 84}},   {10, {17, 7}, {76, 17}, {7, 66}},    {200, {59, 80}, {3, 59}, {80, 24}},
    };
    for (const auto& c : cases) {
        const IconCorners corners = rotatedIconCorners(c.heading);
        EXPECT_EQ(corners.p0, c.p0) << c.heading;
        EXPECT_EQ(corners.p1, c.p1) << c.heading;
        EXPECT_EQ(corners.p2, c.p2) << c.heading;
    }
    // Away from the multiples of 90 the turned square keeps its corners 42
    // pixels from the box centre.
    for (int heading = 1; heading < 360; heading += 7) {
        const IconCorners c = rotatedIconCorners(heading);
        EXPECT_NEAR(std::hypot(c.p0.x() - 42, c.p0.y() - 42), 42, 1.5) << heading;
    }
}

TEST(Icon, WhiteIsSeeThroughSoTheMapShowsInsideTheAircraft)
{
    // The red background shows through wherever the sprite is transparent, so red pixels prove
    // transparency and other colours prove solid paint.
    const QImage sprite = aircraftSprite(0);
    ASSERT_EQ(sprite.size(), QSize(96, 96));
    QImage over(96, 96, QImage::Format_RGB32);
    over.fill(Qt::red);
    {
        QPainter p(&over);
        DrawRotatePlaneBlue(p, 0, 0, 0);
    }
    saveShot(over.scaled(384, 384), "sprite-heading-0");
    // The centre of the icon is the white fuselage: the map shows through.
    const int centre = static_cast<int>((42 - 1) * 96.0 / 83);
    EXPECT_EQ(QColor(over.pixel(centre, centre)), QColor(Qt::red));
    // The blue disc beside the aircraft is solid.
    EXPECT_EQ(QColor(over.pixel(31, 34)), QColor(30, 60, 210));
    // The dot at the top-left corner, the white box around everything transparent.
    EXPECT_EQ(over.pixel(kDotCentre, kDotCentre), kDotBlue);
    // The top-right corner area is part of the white surround, so it must show the red background.
    EXPECT_EQ(QColor(over.pixel(90, 5)), QColor(Qt::red));
    // The leader line runs from the dot towards the icon; at 45 degrees the
    // icon's corner leaves part of it free.
    {
        QPainter p(&over);
        over.fill(Qt::red);
        DrawRotatePlaneBlue(p, 45, 0, 0);
    }
    EXPECT_EQ(over.pixel(20, 20), qRgb(0, 0, 0));
}

TEST(Labels, TextsOfTheThreeWriters)
{
    MapAircraft bare = aircraftAt(53.12345, -2.5);
    // With no optional fields only the address, latitude and longitude appear, coordinates with
    // five decimals.
    EXPECT_EQ(rightLabelText(bare), QStringLiteral(" -  4CA2D6 lat 53.12345 lon -2.50000 "));
    MapAircraft full = bare;
    // An address wider than six hex digits is shown as a tilde followed by its low six digits.
    full.address = 0x1123456;
    full.squawkValid = true;
    full.squawk = 0x7700;
    std::strcpy(full.callsign.data(), "ABC123");
    full.altitudeValid = true;
    full.altitude = 37000;
    full.speedValid = true;
    full.speed = 450;
    full.headingValid = true;
    full.heading = 93;
    EXPECT_EQ(rightLabelText(full), QStringLiteral(" - ~123456 7700   ABC123 37000 833km 93\u00B0 lat 53.12345 lon -2.50000 "));
    EXPECT_EQ(stackedLabelLines(full),
              QStringList({QStringLiteral("ICAO ~123456 "), QStringLiteral("Squawk 7700 "), QStringLiteral("Callsign   ABC123 "),
                           QStringLiteral("Alt 37000 "), QStringLiteral("Spd 833km "), QStringLiteral("Dir 93\u00B0 "),
                           QStringLiteral("lat 53.12345 "), QStringLiteral("lon -2.50000 ")}));
    // The bare aircraft stacks three lines; every optional field adds one line.
    EXPECT_EQ(stackedLabelLines(bare).size(), 3);

    // Position 1 switches from below to above between 160 and 161; position 2 is always below; 0
    // and 7 both fall back to the right.
    EXPECT_EQ(labelPlaceFor(1, 160), LabelPlace::Below);
    EXPECT_EQ(labelPlaceFor(1, 161), LabelPlace::Above);
    EXPECT_EQ(labelPlaceFor(2, 500), LabelPlace::Below);
    EXPECT_EQ(labelPlaceFor(0, 10), LabelPlace::Right);
    EXPECT_EQ(labelPlaceFor(7, 10), LabelPlace::Right);
}

TEST(Filter, AltitudeBands)
{
    const struct {
        int filter;
        int altitude;
        bool drawn;
    } cases[] = {{0, 40000, true}, {1, 499, true}, {1, 500, false}, {2, 2999, true}, {2, 3000, false},
                 {3, 5999, true},  {3, 6000, false}, {4, 300, false}, {4, 301, true}};
    for (const auto& c : cases) {
        MapAircraft a = aircraftAt(0, 0);
        a.altitudeValid = true;
        a.altitude = c.altitude;
        EXPECT_EQ(passesAltitudeFilter(a, c.filter), c.drawn) << c.filter << " " << c.altitude;
        // An aircraft without a valid altitude is never removed by the altitude filter.
        a.altitudeValid = false;
        EXPECT_TRUE(passesAltitudeFilter(a, c.filter));
    }
}

TEST(Filter, MapAircraftFromTheTableRecord)
{
    // Value-initialised, so every field not set here keeps a zero origin and is treated as
    // invalid.
    Aircraft record{};
    record.address = 0x4CA2D6;
    std::strcpy(record.callsign.value.data(), "EZY12AB");
    record.altitude.value = 12000;
    record.altitude.valid.origin = FieldOrigin::Adsb;
    record.heading.value = 270;
    record.position.valid.origin = FieldOrigin::ModeS;
    record.position.value.lat = 51.1;
    record.position.value.lon = -0.2;
    const MapAircraft m = mapAircraftFrom(record);
    EXPECT_EQ(m.address, 0x4CA2D6u);
    EXPECT_STREQ(m.callsign.data(), "EZY12AB");
    EXPECT_TRUE(m.altitudeValid);
    EXPECT_EQ(m.altitude, 12000);
    // The heading value is copied even though no origin marks it valid.
    EXPECT_FALSE(m.headingValid);
    EXPECT_EQ(m.heading, 270);
    EXPECT_TRUE(m.positionValid);
    EXPECT_FALSE(m.speedValid);
    EXPECT_DOUBLE_EQ(m.lon, -0.2);
}

// Each aircraft's position dot is centred on the pixel of the drawn tiles
// that shows its latitude and longitude (marked in the tiles themselves).
TEST(Overlay, DotCentreOnThePositionInTheTiles)
{
    TempAtlas atlas;
    int checked = 0;
    for (const TestPlace& place : testPlaces()) {
        for (uint32_t zoom = 12; zoom <= 15; ++zoom) {
            // Each place gets a 5 x 4 tile level at zooms 12 to 15, so every aircraft is checked
            // against sixteen level layouts.
            CreatorLevel plan = levelAt(place, zoom, 5, 4);
            // Aircraft places: fractions of the level, each marked in its tile.
            const std::vector<QPointF> fractions{{0.13, 0.21}, {0.55, 0.37}, {0.81, 0.66}, {0.32, 0.88}};
            // tx and ty are the indices of the tile holding the place, which is the level's
            // top-left tile.
            const double n = std::ldexp(1.0, static_cast<int>(zoom));
            const double tx = std::floor(mercatorPixelX(place.lon, zoom) / 256);
            const double ty = std::floor(mercatorPixelY(place.lat, zoom) / 256);
            std::vector<MapAircraft> aircraft;
            std::vector<QPoint> levelPixels;
            for (const QPointF& f : fractions) {
                // A fraction is turned into a world pixel; for example 0.55 of 5 columns is 704
                // pixels in, column 2 at x 192.
                const double gx = tx * 256 + f.x() * plan.columns * 256, gy = ty * 256 + f.y() * plan.rows * 256;
                // Inverse Web Mercator from world pixel to longitude and latitude.
                const double lon = gx / (256 * n) * 360 - 180;
                const double lat = std::atan(std::sinh(M_PI * (1 - 2 * gy / (256 * n)))) * 180 / M_PI;
                // Headings step by 97 degrees so the four aircraft use different icon turns.
                aircraft.push_back(aircraftAt(lat, lon, static_cast<int>(levelPixels.size()) * 97));
                // The marker pixel is recomputed from the rounded-trip latitude and longitude so
                // it matches the forward projection the map uses.
                levelPixels.emplace_back(static_cast<int>(std::floor(mercatorPixelX(lon, zoom) - tx * 256)),
                                         static_cast<int>(std::floor(mercatorPixelY(lat, zoom) - ty * 256)));
            }
            // Marks each aircraft's pixel inside the tile that contains it, using the column and
            // row of its level pixel.
            plan.paint = [&](QImage& tile, int column, int row) {
                for (const QPoint& p : levelPixels)
                    if (p.x() / 256 == column && p.y() / 256 == row)
                        tile.setPixel(p.x() % 256, p.y() % 256, kMarker);
            };
            const QString placeAtlas = atlas.path() + QLatin1Char('/') + QString::fromLatin1(place.name);
            atlas.setFolder(placeAtlas);
            makeLevel(placeAtlas, QStringLiteral("osm%1").arg(zoom), plan);
            atlas.setZoom(static_cast<int>(zoom));
            auto map = makeMap();
            map->EnterMapView();

            QImage tilesOnly(1280, 1100, QImage::Format_RGB32);
            {
                QPainter p(&tilesOnly);
                paintMap(p, tilesOnly.rect(), *map, MapPaintOptions{});
            }
            const QImage drawn = renderWithAircraft(*map, {1280, 1100}, aircraft);
            if (zoom == 12 && std::string(place.name) == "north-east")
                saveShot(drawn, "aircraft-on-tiles");
            for (size_t k = 0; k < aircraft.size(); ++k) {
                // The marker as the tiles show it.
                const QPoint expected(levelPixels[k].x() + kTileOriginX, levelPixels[k].y() + kTileOriginY);
                // First confirms the tiles themselves put the marker where expected, so a failure
                // in the dot check below points at the overlay.
                ASSERT_EQ(tilesOnly.pixel(expected), kMarker) << place.name << " zoom " << zoom << " aircraft " << k;
                // Looks for the blue dot within 14 pixels of the marker and allows a 2-pixel error
                // in its centre.
                const auto dot = centreOf(drawn, kDotBlue, expected, 14);
                ASSERT_TRUE(dot.has_value()) << place.name << " zoom " << zoom << " aircraft " << k;
                EXPECT_LE(std::fabs(dot->x() - expected.x()), 2.0) << place.name << " zoom " << zoom << " aircraft " << k;
                EXPECT_LE(std::fabs(dot->y() - expected.y()), 2.0) << place.name << " zoom " << zoom << " aircraft " << k;
                ++checked;
            }
        }
    }
    // Every place, zoom and aircraft must reach the dot check.
    EXPECT_EQ(checked, static_cast<int>(testPlaces().size()) * 4 * 4);
}

TEST(Overlay, LabelsFilterAndOutsideAircraft)
{
    TempAtlas atlas;
    CreatorLevel plan;
    plan.columns = 5;
    plan.rows = 4;
    makeLevel(atlas.path(), QStringLiteral("osm12"), plan);
    atlas.setZoom(12);
    auto map = makeMap();
    map->EnterMapView();
    const MapProjection projection = map->projection({1280, 800});
    // Places the aircraft 1.2 tiles below the top and 1.5 tiles right of the left edge, well
    // inside the view; the second aircraft sits just above the top and the third has no position.
    const double lat = projection.bounds().TopLatitude - 1.2 * map->geometry().DegreesLatPerTile;
    const double lon = projection.bounds().LeftLongitude + 1.5 * map->geometry().DegreesLonPerTile;
    MapAircraft high = aircraftAt(lat, lon);
    high.altitudeValid = true;
    high.altitude = 35000;
    MapAircraft outside = aircraftAt(projection.bounds().TopLatitude + 0.01, lon);
    MapAircraft noPosition = aircraftAt(lat, lon);
    noPosition.positionValid = false;

    MapPaintOptions options;
    QImage image = renderWithAircraft(*map, {1280, 800}, {high, outside, noPosition}, options);
    saveShot(image, "label-right");
    const auto at = projection.toWindow(lat, lon);
    ASSERT_TRUE(at.has_value());
    const QPoint dot = dotCentreInView(at->x(), at->y());
    // Turns the dot's window position back into the top-left corner of the aircraft drawing.
    const QPoint origin = dot - QPoint(kDotCentre, kDotCentre);
    // The right label's grey cell starts 80 right of and 50 below the drawing's corner.
    EXPECT_EQ(QColor(image.pixel(origin + QPoint(81, 51))), QColor(50, 50, 50));
    EXPECT_EQ(image.pixel(dot), kDotBlue);

    // Position 2 puts the stacked label below; the aircraft has an altitude, so one line more than
    // a bare aircraft gives four lines at a 20-pixel pitch.
    options.labelPosition = 2;
    image = renderWithAircraft(*map, {1280, 800}, {high}, options);
    saveShot(image, "label-below");
    EXPECT_EQ(QColor(image.pixel(origin + QPoint(1, 101))), QColor(50, 50, 50));
    EXPECT_EQ(QColor(image.pixel(origin + QPoint(1, 101 + 20 * 3))), QColor(50, 50, 50)); // 4 lines
    EXPECT_NE(QColor(image.pixel(origin + QPoint(1, 101 + 20 * 4))), QColor(50, 50, 50));

    // Filter 2 draws only altitudes under 3000, so the 35000 aircraft is not drawn and its dot
    // pixel is no longer blue.
    options.altitudeFilter = 2;
    image = renderWithAircraft(*map, {1280, 800}, {high}, options);
    EXPECT_NE(image.pixel(dot), kDotBlue);
}

} // namespace
