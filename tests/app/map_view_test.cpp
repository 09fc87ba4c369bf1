// The map through the view: modes, commands, keys, wheel and mouse.
#include "support/map_test_support.h"

#include "app/commands.h"
#include "ui/display_state.h"
#include "app/view.h"
#include "map/map_paint.h"
#include "map/overlay.h"
#include "pipeline/radio.h"
#include "tracking/aircraft.h"

#include <QDialog>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

namespace {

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
    a.position.value.lat = projection.bounds().TopLatitude - 2.5 * map().geometry().DegreesLatPerTile;
    a.position.value.lon = projection.bounds().LeftLongitude + 3.5 * map().geometry().DegreesLonPerTile;
    aircraft.push_back(a);
    const QImage image = render();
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
    EXPECT_EQ(atlas.storedZoom(), 13u);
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
    view->onCommand(Cmd::OverrideZoom9 + 4);
    EXPECT_EQ(view->displayState().ZoomOverride, 13);
    EXPECT_NEAR(map().geometry().DegreesLatPerTile, before / 2, before / 100); // tiles of zoom 13 are half as high
    view->onCommand(Cmd::OverrideAutoZoom);
    EXPECT_FLOAT_EQ(map().geometry().DegreesLatPerTile, before);
}

} // namespace
