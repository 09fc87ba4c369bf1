// The map through the view: modes, commands, keys, wheel and mouse.
#include "support/map_test_support.h"

#include "app/commands.h"
#include "ui/display_state.h"
#include "app/text_list.h"
#include "app/view.h"
#include "ui/settings.h"
#include "map/map_paint.h"
#include "map/overlay.h"
#include "pipeline/radio.h"
#include "tracking/aircraft.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds an atlas of two levels, zoom 12 with 20 x 12 tiles and zoom 13 with 40 x 24, both of
// 64-pixel tiles, and starts at zoom 12 in map mode. The aircraft service returns the aircraft
// vector, so a test changes what is drawn by editing it; the dialog service counts its calls and
// stores zoom 13 as a user would.
struct MapViewFixture : ::testing::Test {
    TempAtlas atlas;
    std::vector<Aircraft> aircraft;
    QStringList boxes;
    int dialogs = 0;
    std::unique_ptr<CVoskView> view;

    void SetUp() override
    {
        CreatorLevel level;
        level.columns = 20;
        level.rows = 12;
        level.tileSize = 64;
        makeLevel(atlas.path(), QStringLiteral("osm12"), level);
        // The zoom 13 level has twice the columns and rows, as each zoom step halves a tile's span
        // in degrees.
        level.columns = 40;
        level.rows = 24;
        level.zoom = 13;
        makeLevel(atlas.path(), QStringLiteral("osm13"), level);
        atlas.setZoom(12);
        ViewServices services;
        services.messageBox = [this](QWidget*, const QString& t, const QString&, QMessageBox::Icon) { boxes << t; };
        services.makeRadio = [](const SampleSource&, const ReceiverOptions&) { return std::unique_ptr<CRadio>(); };
        services.aircraft = [this] { return aircraft; };
        services.runDialog = [this](QDialog&) {
            ++dialogs;
            atlas.setZoom(13); // the user picked 13
            return 1;
        };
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
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        view->OnDraw(painter, image.rect());
        return image;
    }
    // Dereferences the view's map; SetUp has already asserted that it exists.
    CTrekbuddy& map() { return *view->map(); }
};

TEST_F(MapViewFixture, MapModePaintsTilesAndAircraft)
{
    EXPECT_EQ(view->displayState().ViewMode.load(), ViewModeMap);
    EXPECT_EQ(map().TileWidth(), 64);
    const MapProjection projection = map().projection({800, 600});
    Aircraft a{};
    a.address = 0x4CA2D6;
    a.position.valid.origin = FieldOrigin::Adsb;
    // 2.5 tiles down and 3.5 tiles across from the window's top-left corner puts the aircraft in
    // the middle of a tile, away from tile edges.
    a.position.value.lat = projection.bounds().TopLatitude - 2.5 * map().geometry().DegreesLatPerTile;
    a.position.value.lon = projection.bounds().LeftLongitude + 3.5 * map().geometry().DegreesLonPerTile;
    aircraft.push_back(a);
    const QImage image = render();
    // This pixel near the top-left of the render lies in the first tile, whose colour tileColour
    // gives.
    EXPECT_EQ(QColor(image.pixel(20, 50)), tileColour(0, 0));
    const auto at = projection.toWindow(a.position.value.lat, a.position.value.lon);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(image.pixel(dotCentreInView(at->x(), at->y())), kDotBlue);

    view->onCommand(Cmd::ViewTrekbuddyMapInfo);
    const QImage info = render();
    EXPECT_EQ(QColor(info.pixel(81, 51)), QColor(50, 50, 50)); // "TopLeftLat ..." on its grey cell
    EXPECT_EQ(QColor(info.pixel(20, 20)), QColor(Qt::gray));   // over the view's own background
}

TEST_F(MapViewFixture, KeysWheelAndMouse)
{
    QTest::keyClick(view.get(), Qt::Key_Home);
    // Home centres the view: PanX 9 and PanY 5 on this 20 x 12 level at 800 x 600. Insert then
    // returns to the left edge, and each arrow key moves one tile.
    EXPECT_EQ(map().PanX(), 9);
    EXPECT_EQ(map().PanY(), 5);
    QTest::keyClick(view.get(), Qt::Key_Insert);
    EXPECT_EQ(map().PanX(), 0);
    QTest::keyClick(view.get(), Qt::Key_Right);
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(map().PanX(), 1);
    EXPECT_EQ(map().PanY(), 1);

    // The Home accelerator command centres too.
    EXPECT_TRUE(view->hasCommandHandler(Cmd::AccelHome));
    view->onCommand(Cmd::AccelHome);
    EXPECT_EQ(map().PanX(), 9);

    // Right drag 200 pixels to the left with 64-pixel tiles: three tiles on.
    QTest::mousePress(view.get(), Qt::RightButton, {}, QPoint(500, 300));
    QTest::mouseRelease(view.get(), Qt::RightButton, {}, QPoint(300, 300));
    // 200 / 64 = 3.125 tiles, so PanX goes from 9 to 12.
    EXPECT_EQ(map().PanX(), 12);

    // Strip: green right arrow, then the Pan button and a click on the pan view.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(390, 10));
    EXPECT_EQ(map().PanX(), 13);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_TRUE(map().PanViewActive());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(map().PanViewActive());

    // A wheel notch away from the user zooms in and stores the zoom.
    QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_EQ(map().Zoom(), 13);
    // The new zoom is also written to the atlas, where storedZoom reads it back.
    EXPECT_EQ(atlas.storedZoom(), 13u);
    // The keypad minus key zooms out one level again.
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(map().Zoom(), 12);

    // The Zoom button runs the atlas zoom dialog and follows the stored zoom.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(map().Zoom(), 13);
    EXPECT_TRUE(map().LevelFolder().endsWith(QStringLiteral("osm13")));
}

TEST_F(MapViewFixture, ZoomOverrideUpdatesTheGeometry)
{
    const float before = map().geometry().DegreesLatPerTile;
    // The override commands are numbered up from zoom 9, so OverrideZoom9 + 4 asks for zoom 13.
    // The tolerance of a hundredth of the old value allows for float rounding.
    view->onCommand(Cmd::OverrideZoom9 + 4);
    EXPECT_EQ(view->displayState().ZoomOverride, 13);
    EXPECT_NEAR(map().geometry().DegreesLatPerTile, before / 2, before / 100); // tiles of zoom 13 are half as high
    view->onCommand(Cmd::OverrideAutoZoom);
    // Auto zoom goes back to the atlas level, zoom 12, and its exact tile height.
    EXPECT_FLOAT_EQ(map().geometry().DegreesLatPerTile, before);
}

} // namespace

namespace {

// Two aircraft at known places of the map's first window.
std::vector<Aircraft> twoAircraftAt(const MapProjection& projection, QPoint first, QPoint second)
{
    std::vector<Aircraft> list;
    uint32_t address = 0x4CA2D6;
    for (const QPoint view : {first, second}) {
        // Points are given in view pixels; the tile origin is taken off before toPosition, which
        // works in the projection's window coordinates.
        const MapPosition p = projection.toPosition(view - QPoint(kTileOriginX, kTileOriginY));
        Aircraft a{};
        // Addresses run 0x4CA2D6 then 0x4CA2D7, the first for the first point.
        a.address = address++;
        a.messages = 5;
        a.position.valid.origin = FieldOrigin::Adsb;
        a.position.value.lat = p.lat;
        a.position.value.lon = p.lon;
        list.push_back(a);
    }
    return list;
}

} // namespace

// Places the two aircraft at (300, 250) and (500, 400), then picks by click, by code, by Escape
// and by list row, checking that a pick survives a refresh and a zoom.
TEST_F(MapViewFixture, PickByClickAndByListRowThroughRefreshesAndZooms)
{
    aircraft = twoAircraftAt(map().projection(view->size()), {300, 250}, {500, 400});
    QSignalSpy picked(view.get(), &CVoskView::selectionChanged);
    // On the classic map: the position dot (or the icon) picks.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(301, 251));
    ASSERT_EQ(view->selectedAircraft(), 0x4CA2D6u);
    EXPECT_EQ(picked.count(), 1);
    EXPECT_TRUE(view->selectedDetailsHtml().contains(QStringLiteral("4CA2D6")));
    view->refreshDisplay();
    EXPECT_EQ(view->selectedAircraft(), 0x4CA2D6u);
    QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_EQ(map().Zoom(), 13);
    EXPECT_EQ(view->selectedAircraft(), 0x4CA2D6u) << "through a zoom";
    // A click on nothing lets it go; so does Esc.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(790, 590));
    EXPECT_EQ(view->selectedAircraft(), std::nullopt);
    // Another click on empty map, then a pick made in code, which Escape must clear as a click
    // does.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(700, 500));
    view->selectAircraft(0x4CA2D7);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(view->selectedAircraft(), std::nullopt);

    // In the list, a row picks its aircraft.
    view->onCommand(Cmd::ViewTextList);
    // Rows start 5 pixels down, one pitch apart: the middle of the second row is at 5 + pitch +
    // pitch / 2, and it holds the second aircraft.
    const int pitch = textRowPitch(view->displayState());
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(100, 5 + pitch + pitch / 2));
    EXPECT_EQ(view->selectedAircraft(), 0x4CA2D7u);
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(100, 5 + pitch / 2));
    EXPECT_EQ(view->selectedAircraft(), 0x4CA2D6u);
    // The picked row is framed.
    const QImage list = render();
    // The frame colour appears just above the picked first row and not at the same place one row
    // lower.
    EXPECT_EQ(QColor(list.pixel(11, 4)), QColor(255, 220, 60));
    EXPECT_NE(QColor(list.pixel(11, 4 + pitch)), QColor(255, 220, 60));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(view->selectedAircraft(), std::nullopt);
}

TEST_F(MapViewFixture, ModernMapFollowsTheMouseAndPicksWithoutDragging)
{
    ASSERT_FALSE(view->modernMap()) << "off by default";
    view->onCommand(Cmd::OptionsModernMap);
    ASSERT_TRUE(view->modernMap());
    EXPECT_EQ(Settings::readDword(QStringLiteral("ModernMap")), 1u);
    aircraft = twoAircraftAt(map().projection(view->size()), {300, 250}, {500, 400});
    // A drag moves the map by pixels as the mouse moves.
    const QPointF before = map().viewport().panPixels();
    QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseMove(view.get(), QPoint(380, 290));
    QTest::mouseMove(view.get(), QPoint(363, 283));
    EXPECT_EQ(map().viewport().panPixels(), before + QPointF(37, 17)) << "live, before the button comes up";
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(363, 283));
    EXPECT_EQ(view->selectedAircraft(), std::nullopt) << "a drag picks nothing";
    // A click on a symbol picks it, wherever the drag left it.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(500 - 37, 400 - 17));
    EXPECT_EQ(view->selectedAircraft(), 0x4CA2D7u);
    view->onCommand(Cmd::OptionsModernMap);
    EXPECT_FALSE(view->modernMap());
    // Back on the classic map the pixel offset is reset to 0.
    EXPECT_EQ(map().viewport().OffsetX, 0) << "the classic map moves by whole tiles";
}

// The import's file is read off the window thread, and again on request
// (as after an import); the details then give the description.
TEST_F(MapViewFixture, DescriptionsReadOffTheWindowThreadShowInTheDetails)
{
    QTemporaryDir folder;
    // The load runs with the temporary folder as the current directory, where the CSV is written,
    // and the previous directory is restored once the descriptionsLoaded signal has arrived.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    {
        QFile file(folder.filePath(QStringLiteral("Importeddata.csv")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file's first line is empty and the second gives the address followed by its
        // description fields.
        file.write("\n4CA2D6,B738,Ryanair,Ireland,2016,");
    }
    QSignalSpy loaded(view.get(), &CVoskView::descriptionsLoaded);
    view->loadDescriptions();
    // The load happens off the window thread; wait() runs the event loop until the signal comes or
    // 5 s pass.
    ASSERT_TRUE(loaded.wait(5000));
    QDir::setCurrent(previous);
    ASSERT_NE(view->descriptions(), nullptr);
    aircraft = twoAircraftAt(map().projection(view->size()), {300, 250}, {500, 400});
    view->selectAircraft(0x4CA2D6);
    const QString details = view->selectedDetailsHtml();
    EXPECT_TRUE(details.contains(QStringLiteral("Ryanair"))) << details.toStdString();
    EXPECT_TRUE(details.contains(QStringLiteral("2016")));
}
