// Playing the history back: the aircraft moves along its stored track, on
// the map as in the model, and the bar drives the time.
#include "support/map_test_support.h"

#include "app/commands.h"
#include "app/history_playback.h"
#include "app/view.h"
#include "history/sqlite_backend.h"
#include "map/overlay.h"
#include "map/trekbuddy.h"
#include "pipeline/radio.h"
#include "support/test_support.h"
#include "ui/settings.h"

#include <QComboBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Base time in milliseconds; every time in this file is written as an offset from it, so only the
// differences carry meaning.
constexpr uint64_t kT0 = 1'797'503'400'000ull;

// Builds a position row for the one address used throughout, with the fifth field set true on
// every row and the altitude last.
PositionRow at(uint64_t t, double lat, double lon, int alt)
{
    return {0x4CA2D6, t, lat, lon, true, alt};
}

// The three rows are a minute apart on latitude 51, moving 0.1 degree east per minute, climbing
// from 10000 to 12000 ft over the first minute and level after. At +30 s the aircraft is half way
// along the first leg, so lon = (0 + 0.1) / 2 = 0.05 and altitude = (10000 + 12000) / 2 = 11000,
// and a track due east gives a heading near 90.
TEST(HistoryPlayback, InterpolatesAlongTheTrackAndLeavesAfterAMinute)
{
    FlightRow f;
    f.address = 0x4CA2D6;
    // Two callsigns in one space-separated string; the shown callsign is expected to be the first
    // of them.
    f.callsigns = "EIN12A EIN12B";
    // The range given runs from a minute before kT0 to an hour after it, so all three rows lie
    // inside it.
    HistoryPlayback playback({at(kT0, 51, 0, 10000), at(kT0 + 60000, 51, 0.1, 12000), at(kT0 + 120000, 51, 0.2, 12000)},
                             {f}, kT0 - 60000, kT0 + 3600000);
    playback.setTime(kT0 + 30000);
    std::vector<Aircraft> now = playback.aircraftNow();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NEAR(now[0].position.value.lon, 0.05, 1e-9);
    EXPECT_NEAR(now[0].position.value.lat, 51, 1e-9);
    EXPECT_EQ(now[0].altitude.value, 11000);
    EXPECT_NEAR(now[0].heading.value, 90, 1);
    EXPECT_STREQ(now[0].callsign.value.data(), "EIN12A");
    auto trails = playback.trailsNow();
    ASSERT_EQ(trails.size(), 1u);
    ASSERT_EQ(trails[0].points.size(), 2u); // the first point and where it is now
    // The trail ends at the interpolated position, not at a stored row.
    EXPECT_NEAR(trails[0].points.back().lon, 0.05, 1e-9);

    playback.setTime(kT0 + 150000); // heard last 30 s ago: still there
    EXPECT_EQ(playback.aircraftNow().size(), 1u);
    // The last row is at +120 s: +150 s is 30 s after it and still listed, while +181 s is 61 s
    // after it, past the minute of silence after which the aircraft is dropped.
    playback.setTime(kT0 + 181000); // a minute silent: gone
    EXPECT_TRUE(playback.aircraftNow().empty());
    // Before the first row nothing has been heard yet, so the list is empty as well.
    playback.setTime(kT0 - 1000);
    EXPECT_TRUE(playback.aircraftNow().empty());

    // Played at 60x: a tenth of a second moves it six seconds or more.
    playback.setTime(kT0);
    playback.setSpeed(60);
    playback.play();
    // At 60x, 450 ms of wall time is about 27 s of playback; the bounds of 6 s to 120 s are wide
    // so that timer delays on a busy machine do not fail the test.
    QTest::qWait(450);
    playback.pause();
    EXPECT_GE(playback.timeMs(), kT0 + 6000);
    EXPECT_LE(playback.timeMs(), kT0 + 60 * 2000);
}

// Builds a single atlas level of 20 x 12 tiles of 64 pixels at zoom 12, points the history
// settings at a database file in a temporary directory, and opens an 800 x 600 view switched to
// the map. Message boxes are collected in boxes instead of shown, and the radio factory returns an
// empty pointer.
struct PlaybackViewFixture : ::testing::Test {
    TempAtlas atlas;
    TempDirectory dir;
    QStringList boxes;
    std::unique_ptr<CVoskView> view;

    void SetUp() override
    {
        CreatorLevel level;
        level.columns = 20;
        level.rows = 12;
        level.tileSize = 64;
        makeLevel(atlas.path(), QStringLiteral("osm12"), level);
        atlas.setZoom(12);
        Settings::HistorySettings h;
        h.file = QString::fromStdString((dir.path() / "history.db").string());
        // Set before the view is built; the tests later open the same path through
        // Settings::history() to write the rows the view plays back.
        Settings::setHistory(h);
        ViewServices services;
        services.messageBox = [this](QWidget*, const QString& t, const QString&, QMessageBox::Icon) { boxes << t; };
        services.makeRadio = [](const SampleSource&, const ReceiverOptions&) { return std::unique_ptr<CRadio>(); };
        view = std::make_unique<CVoskView>(nullptr, services);
        view->resize(800, 600);
        view->show();
        view->OnInitialUpdate();
        ASSERT_NE(view->map(), nullptr);
        view->onCommand(Cmd::ViewMap);
    }
    void TearDown() override { view.reset(); }

    QImage render()
    {
        // The image is filled grey first, so any pixel the view leaves unpainted stays grey.
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        view->OnDraw(painter, image.rect());
        return image;
    }
};

// Writes one flight that crosses the window from 20% to 80% of its width in a minute, at the
// window's middle latitude, then plays it back and checks where the blue dot is drawn.
TEST_F(PlaybackViewFixture, TheMapPlaysTheStoredTrack)
{
    const MapProjection projection = view->map()->projection({800, 600});
    const WindowBounds& b = projection.bounds();
    const double lat = (b.TopLatitude + b.BottomLatitude) / 2;
    const double west = b.LeftLongitude + (b.RightLongitude - b.LeftLongitude) * 0.2;
    const double east = b.LeftLongitude + (b.RightLongitude - b.LeftLongitude) * 0.8;
    {
        // Opened in its own block, so the store goes out of scope once the batch is written and
        // before the view reads the file.
        HistoryStatus status;
        auto store = openSqliteHistory(Settings::history().file.toStdString(), &status);
        ASSERT_TRUE(store) << status.message;
        HistoryBatch batch;
        FlightRow f;
        f.address = 0x4CA2D6;
        f.firstSeenMs = kT0;
        f.lastSeenMs = kT0 + 60000;
        f.callsigns = "EIN12A";
        batch.flights = {f};
        batch.positions = {at(kT0, lat, west, 30000), at(kT0 + 60000, lat, east, 30000)};
        ASSERT_TRUE(store->write(batch).ok());
    }
    // Nothing stored in the range: a box says so.
    EXPECT_FALSE(view->startPlayback(kT0 - 7200000, kT0 - 3600000));
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("|")).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("No positions were stored from")));

    // Starting succeeds now that the range, ten minutes either side of kT0, holds both rows; it
    // also switches the view to the map and opens the playback bar.
    ASSERT_TRUE(view->startPlayback(kT0 - 600000, kT0 + 600000));
    ASSERT_TRUE(view->playback());
    ASSERT_TRUE(view->playbackControls());
    EXPECT_EQ(view->displayState().ViewMode.load(), ViewModeMap);
    EXPECT_EQ(view->playback()->timeMs(), kT0); // where the first aircraft appears

    // Maps a longitude on the flight's latitude to the pixel at the centre of its dot in the view.
    const auto dotAt = [&](double lon) {
        const std::optional<QPoint> p = projection.toWindow(lat, lon);
        EXPECT_TRUE(p);
        return dotCentreInView(p->x(), p->y());
    };
    QImage image = render();
    EXPECT_EQ(image.pixel(dotAt(west)), kDotBlue);
    EXPECT_NE(image.pixel(dotAt((west + east) / 2)), kDotBlue);

    // Half a minute on, by the slider: half way along, its trail behind it.
    view->playbackControls()->slider()->setSliderPosition(630);
    // Position 630 means kT0 + 30000: the slider counts seconds from the start of the range, kT0 -
    // 600 s, and 630 - 600 = 30. setSliderPosition emits sliderMoved only while the slider is held
    // down, so the signal is emitted here by hand.
    emit view->playbackControls()->slider()->sliderMoved(630);
    EXPECT_EQ(view->playback()->timeMs(), kT0 + 30000);
    image = render();
    EXPECT_EQ(image.pixel(dotAt((west + east) / 2)), kDotBlue);
    EXPECT_NE(image.pixel(dotAt(west)), kDotBlue);
    EXPECT_EQ(view->currentAircraft().size(), 1u);

    // Closing the bar ends the playback: the live (empty) table again.
    view->playbackControls()->close();
    // The short wait lets queued events run before the view is checked.
    QTest::qWait(20);
    EXPECT_FALSE(view->playback());
    EXPECT_TRUE(view->currentAircraft().empty());
}

} // namespace

namespace {

// The coverage outline: the farthest range of each sector drawn around the
// receiver, in its band's colour, off while the option is off.
TEST_F(PlaybackViewFixture, CoverageOutlineAroundTheReceiver)
{
    const MapProjection projection = view->map()->projection({800, 600});
    const WindowBounds& b = projection.bounds();
    // Puts the receiver at the centre of the current window, so the outline is drawn around the
    // middle of the render.
    ReceiverLocation home{(b.TopLatitude + b.BottomLatitude) / 2, (b.LeftLongitude + b.RightLongitude) / 2, ""};
    ASSERT_TRUE(Settings::setReceiverLocation(home));
    // Every sector heard to a quarter of the map's height, above 30000 ft.
    const double range = greatCircleDistanceM(b.TopLatitude, home.lon, b.BottomLatitude, home.lon) / 4;
    std::vector<CoverageCell> cells;
    for (int s = 0; s < kHistorySectors; ++s)
        cells.push_back({s, 3, range, 0, 0});
    view->setCoverageOutline(cells);
    const QImage image = render();
    const QColor red(200, 0, 0);
    // True when any pixel in the 5 x 5 square around p, within the image, is exactly the outline
    // red; the square allows for rounding of projected points.
    const auto near = [&](QPoint p) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (image.rect().contains(p + QPoint(dx, dy)) && QColor(image.pixel(p + QPoint(dx, dy))) == red)
                    return true;
        return false;
    };
    const std::optional<QPoint> centre = projection.toWindow(home.lat, home.lon);
    ASSERT_TRUE(centre);
    // Due north and due south of the receiver, a quarter of the height away.
    const double dLat = range / 111195.0;
    const std::optional<QPoint> north = projection.toWindow(home.lat + dLat, home.lon);
    const std::optional<QPoint> south = projection.toWindow(home.lat - dLat, home.lon);
    ASSERT_TRUE(north && south);
    // Red is accepted either at the point shifted by the tile origin or at the point itself; the
    // receiver's own centre, shifted, must carry none.
    EXPECT_TRUE(near(*north + QPoint(kTileOriginX, kTileOriginY)) || near(*north)) << north->x() << "," << north->y();
    EXPECT_TRUE(near(*south + QPoint(kTileOriginX, kTileOriginY)) || near(*south));
    EXPECT_FALSE(near(*centre + QPoint(kTileOriginX, kTileOriginY)));
    view->setCoverageOutline({});
    const QImage off = render();
    // With the outline off, no pixel anywhere in the render may be that red.
    int reds = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x)
            reds += QColor(off.pixel(x, y)) == red;
    EXPECT_EQ(reds, 0);
}

} // namespace
