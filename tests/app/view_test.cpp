/*
 * Drives CVoskView through its commands, keys, wheel, timer and paint. The view is built with test
 * ViewServices that record message boxes and requested radio sources, feed the list from the
 * fixture's aircraft vector, and route dialogs and the font chooser to swappable fixture
 * functions. Each test gets a fresh settings file in a temporary directory, so stored options such
 * as Startview and StartRadio are written only where a test wants them. refreshDisplay stands in
 * for a display-timer tick, and rendering calls OnDraw on an 800×600 image. A few tests instead
 * use the real receiver, the application's frame or a receiver thread.
 */
#include "app/commands.h"
#include "ui/display_state.h"
#include "app/main_frame.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "app/text_list.h"
#include "app/view.h"
#include "app/vosk_app.h"
#include "app/vosk_doc.h"
#include "support/gui_test_support.h"
#include "pipeline/radio.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// A recorded message box: its text and caption, compared and printed in expectations.
struct Box {
    QString text, caption;
    bool operator==(const Box& o) const { return text == o.text && caption == o.caption; }
};
std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << '"' << b.text.toStdString() << "\" / \"" << b.caption.toStdString() << '"';
}

Aircraft someAircraft(uint32_t address)
{
    Aircraft a{};
    a.address = address;
    a.messages = 3;
    return a;
}

class ViewTest : public ::testing::Test {
protected:
    // Points the settings store at the temporary directory before the view is made, so the view
    // reads no real stored options.
    void SetUp() override
    {
        ASSERT_TRUE(storeDir.isValid());
        Settings::setStoreFileForTests(storeDir.filePath(QStringLiteral("navro.ini")));
        ShellHooks::setMessageHook([](const QString&) {});
        view = makeView();
        view->resize(800, 600);
    }
    void TearDown() override
    {
        view.reset();
        restoreDefaultTestHooks();
    }
    // Boxes are recorded, no radio is made, the list shows `aircraft`, and
    // dialogs and the font chooser go to the fixture's functions.
    ViewServices testServices()
    {
        ViewServices services;
        // Boxes are recorded rather than shown, so no test blocks on a modal box.
        services.messageBox = [this](QWidget*, const QString& t, const QString& c, QMessageBox::Icon) {
            boxes.push_back({t, c});
        };
        // Records the requested source and returns no radio. Tests can count start attempts
        // without a receiver running.
        services.makeRadio = [this](const SampleSource& s, const ReceiverOptions&) {
            radioSources.push_back(s);
            return std::unique_ptr<CRadio>();
        };
        services.aircraft = [this] { return aircraft; };
        // These forward to the fixture members at call time. A test may replace runDialog or
        // chooseFont after the view is built.
        services.runDialog = [this](QDialog& dialog) { return runDialog(dialog); };
        services.chooseFont = [this](const QFont& initial) { return chooseFont(initial); };
        return services;
    }
    std::unique_ptr<CVoskView> makeView(const ViewStartOptions& start = {})
    {
        return std::make_unique<CVoskView>(nullptr, testServices(), start);
    }
    // A view in place of the fixture's. The old one goes first: each view
    // puts back, when it goes, the receiver host that was there before it.
    void remakeView(const ViewStartOptions& start = {})
    {
        view.reset();
        view = makeView(start);
    }
    DisplayState& displayState() { return view->displayState(); }
    // One display timer tick.
    void tick() { view->refreshDisplay(); }
    // The magenta prefill shows any pixel that OnDraw left untouched.
    QImage render(QColor prefill = QColor(255, 0, 255))
    {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(prefill);
        QPainter painter(&image);
        view->OnDraw(painter, QRect(0, 0, 800, 600));
        return image;
    }
    // Also expects the command to be enabled, so a disabled item fails rather than reading as
    // unchecked.
    bool checked(int id)
    {
        CommandUi ui;
        view->onUpdateCommand(id, ui);
        EXPECT_TRUE(ui.enabled);
        return ui.checked;
    }

    QTemporaryDir storeDir;
    std::vector<Box> boxes;
    std::vector<SampleSource> radioSources;
    std::vector<Aircraft> aircraft;
    ViewServices::DialogRunner runDialog = [](QDialog&) { return 0; };
    ViewServices::FontChooser chooseFont = [](const QFont&) { return std::optional<QFont>(); };
    std::unique_ptr<CVoskView> view;
};

} // namespace

TEST_F(ViewTest, InitialDisplayState)
{
    const DisplayState& ds = displayState();
    // The defaults: text list, 20 px font at a 24 px pitch, and no display timer.
    EXPECT_EQ(ds.ViewMode.load(), ViewModeText);
    EXPECT_EQ(ds.TextFontName, QStringLiteral("Trebuchet MS"));
    EXPECT_EQ(ds.TextFontHeight, 20);
    EXPECT_EQ(ds.TextLineHeight, 24);
    EXPECT_EQ(ds.TimerHandle, 0u);
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
}

TEST_F(ViewTest, StopTimerWithoutTimerOnlyReports)
{
    EXPECT_TRUE(view->onCommand(Cmd::ViewStopDisplayTimer));
    // With no timer, stopping only reports and still returns true, meaning the command was
    // handled.
    EXPECT_EQ(boxes, (std::vector<Box>{{"TimerHandle == 0.", "OnViewStopdisplaytimer()"}}));
    EXPECT_EQ(displayState().TimerHandle, 0u);
    EXPECT_FALSE(view->displayTimerRunning());
}

TEST_F(ViewTest, StartAndStopTimerCommands)
{
    view->onCommand(Cmd::ViewStartDisplayTimer);
    // A started timer's handle is 100.
    EXPECT_EQ(displayState().TimerHandle, 100u);
    EXPECT_TRUE(view->displayTimerRunning());
    EXPECT_TRUE(boxes.empty());

    // Starting again replaces the running timer silently.
    view->onCommand(Cmd::ViewStartDisplayTimer);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(view->displayTimerRunning());

    view->onCommand(Cmd::ViewStopDisplayTimer);
    EXPECT_EQ(boxes, (std::vector<Box>{{"KillTimer(TimerHandle) OK.", "OnViewStopdisplaytimer()"}}));
    EXPECT_EQ(displayState().TimerHandle, 0u);
    EXPECT_FALSE(view->displayTimerRunning());

    boxes.clear();
    view->onCommand(Cmd::ViewStartDisplayTimer);
    // ViewSetMaxTextRows also stops the timer. Its box uses the destructor's caption.
    view->onCommand(Cmd::ViewSetMaxTextRows);
    EXPECT_EQ(boxes, (std::vector<Box>{{"KillTimer(TimerHandle) OK.", "~CVoskView()"}}));
    EXPECT_EQ(displayState().TimerHandle, 0u);
    EXPECT_FALSE(view->displayTimerRunning());

    boxes.clear();
    view->onCommand(Cmd::ViewSetMaxTextRows);
    EXPECT_EQ(boxes, (std::vector<Box>{{"TimerHandle == 0.", "~CVoskView()"}}));
}

TEST_F(ViewTest, StoppingATimerThatDoesNotRunFailsAndClearsTheHandle)
{
    // A handle with no timer behind it makes the stop report a failure. The stop still clears the
    // handle.
    displayState().TimerHandle = 100; // remembered, but no timer runs
    view->onCommand(Cmd::ViewStopDisplayTimer);
    EXPECT_EQ(boxes, (std::vector<Box>{{"KillTimer(TimerHandle) failed.", "OnViewStopdisplaytimer()"}}));
    EXPECT_EQ(displayState().TimerHandle, 0u);

    boxes.clear();
    displayState().TimerHandle = 100;
    // Starting first tries to stop the remembered handle, which reports the failure. It then
    // starts a timer, handle 100.
    view->onCommand(Cmd::ViewStartDisplayTimer);
    EXPECT_EQ(boxes, (std::vector<Box>{{"KillTimer(TimerHandle) failed.", "OnViewStopdisplaytimer()"}}));
    EXPECT_EQ(displayState().TimerHandle, 100u);
    EXPECT_TRUE(view->displayTimerRunning());
}

TEST_F(ViewTest, DestructionStopsTheTimer)
{
    // The display state goes with the view: what shows is whether the timer stopped.
    view->onCommand(Cmd::ViewStartDisplayTimer);
    // A running timer is stopped silently when the view goes.
    view.reset();
    EXPECT_TRUE(boxes.empty());

    remakeView();
    displayState().TimerHandle = 100;
    view.reset();
    // A remembered handle with no timer gives the failure box at destruction.
    EXPECT_EQ(boxes, (std::vector<Box>{{"KillTimer(TimerHandle) failed.", "~CVoskView()"}}));
}

TEST_F(ViewTest, FilterAndZoomCommandsCheckExactlyTheirItem)
{
    const int filters[] = {Cmd::FilterOff, Cmd::FilterBelow500, Cmd::FilterBelow3000, Cmd::FilterBelow6000,
                           Cmd::FilterAbove300};
    // Filter index 0–4 is stored as AltitudeFilter. The command asks for no repaint, and exactly
    // one item is checked.
    for (int value = 0; value < 5; ++value) {
        const int repaints = view->repaintRequests();
        ASSERT_TRUE(view->onCommand(filters[value]));
        EXPECT_EQ(displayState().AltitudeFilter, value);
        EXPECT_EQ(view->repaintRequests(), repaints) << "the filter waits for the next paint";
        for (int other = 0; other < 5; ++other)
            EXPECT_EQ(checked(filters[other]), other == value) << filters[other];
    }

    // OverrideAutoZoom + i sets ZoomOverride to 0 for automatic, then 9 to 15.
    const int zoomValues[] = {0, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(view->onCommand(Cmd::OverrideAutoZoom + i));
        EXPECT_EQ(displayState().ZoomOverride, zoomValues[i]);
        for (int other = 0; other < 8; ++other)
            EXPECT_EQ(checked(Cmd::OverrideAutoZoom + other), other == i);
    }
}

TEST_F(ViewTest, ViewModeCommandsSetModeTitleAndChecks)
{
    struct Case {
        int command;
        int mode;
        QString title;
    };
    view->setWindowTitle(QStringLiteral("before"));
    const Case cases[] = {
        {Cmd::ViewMap, ViewModeMap, QStringLiteral("Aerovane Trekbuddy View")},
        {Cmd::ViewTrekbuddyMapInfo, ViewModeMapInfo, QStringLiteral("Aerovane Trekbuddy View")},
        {Cmd::ViewTextList, ViewModeText, QStringLiteral("Aerovane Trekbuddy View")},
    };
    // Each mode command sets the mode and title, asks for one repaint, and checks only its own
    // item.
    for (const Case& c : cases) {
        const int repaints = view->repaintRequests();
        ASSERT_TRUE(view->onCommand(c.command));
        EXPECT_EQ(displayState().ViewMode.load(), c.mode);
        EXPECT_EQ(view->windowTitle(), c.title);
        EXPECT_EQ(view->repaintRequests(), repaints + 1);
        EXPECT_EQ(checked(Cmd::ViewMap), c.mode == ViewModeMap);
        EXPECT_EQ(checked(Cmd::ViewTextList), c.mode == ViewModeText);
        EXPECT_EQ(checked(Cmd::ViewTrekbuddyMapInfo), c.mode == ViewModeMapInfo);
    }
}

TEST_F(ViewTest, SmallCommands)
{
    EXPECT_TRUE(view->onCommand(Cmd::Grid1km));
    EXPECT_EQ(boxes, (std::vector<Box>{{"does this work", "Vosk"}}));

    boxes.clear();
    // Handled and reported as handled, but never checked, and neither shows a box.
    for (int id : {Cmd::ViewSetTextLineHeight, Cmd::TrekbuddyAtlasZoom}) {
        EXPECT_TRUE(view->hasCommandHandler(id));
        EXPECT_TRUE(view->onCommand(id));
        EXPECT_TRUE(checked(id) == false);
    }
    EXPECT_TRUE(boxes.empty());

    // Grid lines other than 1km, grid colours: not the view's.
    for (int id : {Cmd::GridNone, Cmd::Grid10km, Cmd::GridColourRed, Cmd::TrekbuddyShortcutKeys, Cmd::EditCopy}) {
        EXPECT_FALSE(view->hasCommandHandler(id)) << id;
        EXPECT_FALSE(view->onCommand(id)) << id;
    }
}

TEST_F(ViewTest, AtlasFolderCommandRepaintsAfterTheDialog)
{
    int dialogs = 0;
    // Counts dialogs without showing them. The atlas-folder command then asks for one repaint.
    runDialog = [&](QDialog&) {
        ++dialogs;
        return 0;
    };
    const int repaints = view->repaintRequests();
    EXPECT_TRUE(view->onCommand(Cmd::TrekbuddyAtlasFolder));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(view->repaintRequests(), repaints + 1);

    EXPECT_TRUE(view->onCommand(Cmd::OptionsAutostart));
    EXPECT_TRUE(view->onCommand(Cmd::OptionsLabelPosition));
    EXPECT_EQ(dialogs, 3);
}

TEST_F(ViewTest, ExtraSensitivityTogglesTheStoredSetting)
{
    // Starts from a known value, because the setting persists in the store file.
    Settings::setExtraSensitivity(false);
    CommandUi ui;
    view->onUpdateCommand(Cmd::OptionsExtraSensitivity, ui);
    EXPECT_FALSE(ui.checked);
    EXPECT_TRUE(view->onCommand(Cmd::OptionsExtraSensitivity));
    EXPECT_TRUE(Settings::extraSensitivity());
    // The toggle is written to the store as DWORD 1.
    EXPECT_EQ(Settings::readDword(QStringLiteral("ExtraSensitivity")), std::optional<uint32_t>(1));
    view->onUpdateCommand(Cmd::OptionsExtraSensitivity, ui);
    EXPECT_TRUE(ui.checked);
    EXPECT_TRUE(view->onCommand(Cmd::OptionsExtraSensitivity));
    EXPECT_FALSE(Settings::extraSensitivity());
}

TEST_F(ViewTest, ToolCommandsRunTheirDialogs)
{
    QStringList titles;
    runDialog = [&](QDialog& dialog) {
        titles << dialog.windowTitle();
        return 0;
    };
    // The import command shows its box and then runs the import dialog. The titles show which
    // dialog each command ran.
    EXPECT_TRUE(view->onCommand(Cmd::DbImportJson));
    EXPECT_EQ(boxes, (std::vector<Box>{{"OnDbImportfromjsonfiles", "Vosk"}}));
    EXPECT_TRUE(view->onCommand(Cmd::BrotherSendFirmware));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Import aircraft descriptions"), QStringLiteral("Brother firmware")}));
    // The map's tools need the map object.
    for (int id : {Cmd::TrekbuddyMakePanFiles, Cmd::TrekbuddyPrintZoomLevel}) {
        EXPECT_TRUE(view->hasCommandHandler(id));
        // Map tools are called only when the view has no map, so no tool works on a real map here.
        if (!view->map()) {
            EXPECT_TRUE(view->onCommand(id));
        }
    }
}

TEST(TextFontSize, TenthsOfAPoint)
{
    // The cases pin the conversion: 120 tenths → 12 px at a 15 px pitch, 90 → 9 at 11, 105 → 10 at
    // 13.
    EXPECT_EQ(CVoskView::textFontSizeFromTenths(120).fontHeight, 12);
    EXPECT_EQ(CVoskView::textFontSizeFromTenths(120).lineHeight, 15);
    EXPECT_EQ(CVoskView::textFontSizeFromTenths(90).fontHeight, 9);
    EXPECT_EQ(CVoskView::textFontSizeFromTenths(90).lineHeight, 11);
    EXPECT_EQ(CVoskView::textFontSizeFromTenths(105).fontHeight, 10);
    EXPECT_EQ(CVoskView::textFontSizeFromTenths(105).lineHeight, 13);
}

// The em height in pixels of a font the dialog is offered in points.
int offeredCell(const QFont& offered)
{
    // Converts the offered point size to pixels by the pixel-to-point ratio QFontInfo reports for
    // that font.
    return qRound(offered.pointSizeF() * QFontInfo(offered).pixelSize() / QFontInfo(offered).pointSizeF());
}

TEST_F(ViewTest, FontDialogTakesFaceAndSize)
{
    QFont offered;
    // Records the font the dialog is offered and returns a bold 9 pt face.
    chooseFont = [&](const QFont& initial) -> std::optional<QFont> {
        offered = initial;
        QFont chosen(QStringLiteral("DejaVu Sans"));
        chosen.setPointSize(9);
        chosen.setBold(true);
        return chosen;
    };
    const int repaints = view->repaintRequests();
    view->onCommand(Cmd::ViewSetTextFont);
    EXPECT_EQ(offered.family(), QStringLiteral("Trebuchet MS"));
    // Offered at the row pitch taken as the cell: 24 px is less than 18 pt.
    EXPECT_LT(offered.pointSizeF(), 18.0);
    EXPECT_EQ(offeredCell(offered), textFont(QStringLiteral("Trebuchet MS"), 24).pixelSize());
    EXPECT_EQ(displayState().TextFontName, QStringLiteral("DejaVu Sans"));
    // 9 pt gives a 9 px font and an 11 px pitch, as textFontSizeFromTenths(90) does. No repaint is
    // asked.
    EXPECT_EQ(displayState().TextFontHeight, 9);
    EXPECT_EQ(displayState().TextLineHeight, 11);
    EXPECT_EQ(view->repaintRequests(), repaints);

    // The next time the dialog starts from what it returned, with the current face and pitch.
    view->onCommand(Cmd::ViewSetTextFont);
    // The second offer starts from the returned font, keeping it bold, sized to the current 11 px
    // pitch.
    EXPECT_TRUE(offered.bold());
    EXPECT_EQ(offered.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(offeredCell(offered), textFont(QStringLiteral("DejaVu Sans"), 11).pixelSize());

    // A cancelled dialog returns no font and leaves the sizes as they were.
    chooseFont = [](const QFont&) { return std::optional<QFont>(); };
    view->onCommand(Cmd::ViewSetTextFont);
    EXPECT_EQ(displayState().TextFontHeight, 9);
    EXPECT_EQ(displayState().TextLineHeight, 11);
}

TEST_F(ViewTest, StartViewOptions)
{
    struct Case {
        std::optional<uint32_t> startView;
        int mode;
        QString title;
    };
    // Startview 0–2 picks text, map or replay and sets the title. A missing value or 5 leaves the
    // title as it was.
    const Case cases[] = {
        {std::nullopt, ViewModeText, QStringLiteral("unchanged")},
        {0u, ViewModeText, QStringLiteral("Aerovane Aircraft list view")},
        {1u, ViewModeMap, QStringLiteral("Aerovane Trekbuddy View")},
        {2u, ViewModeReplay, QStringLiteral("Aerovane Replay view")},
        {5u, ViewModeText, QStringLiteral("unchanged")},
    };
    for (const Case& c : cases) {
        // Removes the store so each case sees only its own Startview.
        QFile::remove(storeDir.filePath(QStringLiteral("navro.ini")));
        if (c.startView) {
            ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), *c.startView));
        }
        remakeView();
        view->setWindowTitle(QStringLiteral("unchanged"));
        // Case 5 presets the map-info mode, so the test can show it still ends in text mode.
        displayState().ViewMode.store(c.startView == 5u ? ViewModeMapInfo : ViewModeText);
        view->OnInitialUpdate();
        EXPECT_EQ(displayState().ViewMode.load(), c.mode);
        EXPECT_EQ(view->windowTitle(), c.title);
        // StartRadio is unset, so no receiver starts.
        EXPECT_FALSE(view->radioRunning());
    }
}

TEST_F(ViewTest, ReplayStartViewDrawsNothingUntilAModeCommand)
{
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 2));
    view->OnInitialUpdate();
    QImage untouched(800, 600, QImage::Format_RGB32);
    untouched.fill(QColor(255, 0, 255));
    // In replay mode OnDraw leaves every pixel of the prefill.
    EXPECT_EQ(render(), untouched);

    view->onCommand(Cmd::ViewTextList);
    const QImage text = render();
    // Text mode paints a grey (190) outline to the edges and a black interior.
    EXPECT_EQ(text.pixelColor(0, 0), QColor(190, 190, 190));
    EXPECT_EQ(text.pixelColor(799, 599), QColor(190, 190, 190));
    EXPECT_EQ(text.pixelColor(400, 300), QColor(Qt::black));
}

TEST_F(ViewTest, StartRadioOptionAndOneReceiverAtATime)
{
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("StartRadio"), 1));
    view->OnInitialUpdate();
    ASSERT_EQ(radioSources.size(), 1u);
    // The StartRadio option starts a receiver on the stick source and the display timer.
    EXPECT_EQ(radioSources[0].kind, SampleSource::Kind::Stick);
    EXPECT_TRUE(view->radioRunning());
    EXPECT_EQ(displayState().TimerHandle, 100u);

    // File New sends another initial update: nothing happens.
    view->OnInitialUpdate();
    EXPECT_EQ(radioSources.size(), 1u);

    // The flight scanner is refused while a receiver runs. It says so in a box and requests no
    // second radio.
    EXPECT_TRUE(view->onCommand(Cmd::RadioFlightScanner));
    EXPECT_EQ(radioSources.size(), 1u);
    EXPECT_EQ(boxes, (std::vector<Box>{{"The radio is already running.", "Flight scanner"}}));
}

TEST_F(ViewTest, FlightScannerStartsRadioAndTimer)
{
    view->OnInitialUpdate();
    EXPECT_TRUE(radioSources.empty());
    EXPECT_TRUE(view->onCommand(Cmd::RadioFlightScanner));
    EXPECT_EQ(radioSources.size(), 1u);
    EXPECT_TRUE(view->displayTimerRunning());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewTest, RecordingStartUpShowsTheListWhateverTheOptions)
{
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("StartRadio"), 0));
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 1));
    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = "/tmp/some.cu8";
    source.realtime = true;
    source.loop = true;
    ViewStartOptions start;
    start.source = source;
    // A recording source given at start is used even though StartRadio is 0. The list view is
    // forced over Startview 1.
    remakeView(start);
    view->OnInitialUpdate();
    ASSERT_EQ(radioSources.size(), 1u);
    EXPECT_EQ(radioSources[0].kind, SampleSource::Kind::Recording);
    EXPECT_EQ(radioSources[0].path, "/tmp/some.cu8");
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeText);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Aerovane Aircraft list view"));

    // The receiver's set-up page comes and goes back to the list.
    displayState().ViewMode.store(ViewModeRadioStatus);
    // From the status page, tick, paint and tick bring the view back to the list.
    tick();
    render();
    tick();
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeText);
}

TEST_F(ViewTest, StatusPageDrawsItsLinesThenSwitchesToTheStartView)
{
    DisplayState& ds = displayState();
    ds.TextFontHeight = 14;
    ds.TextLineHeight = 20;
    ds.setRadioStatusLine(0, QStringLiteral("modesInitRTLSDR: Found 1 device(s)."));
    ds.setRadioStatusLine(3, QStringLiteral("modesInitRTLSDR: rtlsdr_set_tuner_gain_mode was set OK."));
    ds.setRadioStatusLine(15, QStringLiteral("last"));
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 1));
    ds.ViewMode.store(ViewModeRadioStatus);

    tick();
    const QImage image = render();
    auto lineDrawn = [&](int k) { return image.pixelColor(15, 5 + k * 20) == QColor(50, 50, 50); };
    auto lineHasText = [&](int k) {
        for (int y = 5 + k * 20; y < 5 + k * 20 + 14; ++y)
            for (int x = 15; x < 200; ++x)
                if (qGray(image.pixel(x, y)) > 100)
                    return true;
        return false;
    };
    for (int k : {0, 3, 15}) {
        EXPECT_TRUE(lineDrawn(k)) << k;
        EXPECT_TRUE(lineHasText(k)) << k;
    }
    // Empty lines get no grey cell.
    for (int k : {1, 2, 4, 14})
        EXPECT_FALSE(lineDrawn(k)) << k;
    EXPECT_EQ(image.pixelColor(0, 0), QColor(190, 190, 190));
    EXPECT_EQ(image.pixelColor(400, 580), QColor(Qt::black));
    tick();
    // The second refresh leaves the status page for Startview 1, the map.
    EXPECT_EQ(ds.ViewMode.load(), ViewModeMap);
}

TEST_F(ViewTest, StatusPageStaysWithoutAReadableStartView)
{
    // With no Startview stored, the status page stays.
    displayState().ViewMode.store(ViewModeRadioStatus);
    tick();
    render();
    tick();
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeRadioStatus);

    // Startview 3 is out of range, so the page still stays.
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 3));
    render();
    tick();
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeRadioStatus);

    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 2));
    view->setWindowTitle(QStringLiteral("kept"));
    render();
    tick();
    // Startview 2 switches to replay but keeps the window title.
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeReplay);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("kept"));
}

TEST_F(ViewTest, ListKeys)
{
    struct Case {
        int count;
        int first;
        Qt::Key key;
        int expected;
    };
    // Page keys move 10 rows. End goes to 10 below the row count, capped at 10000 entries: 100 →
    // 90, 20000 → 9990, 4 → 0. Up stops at 0. Each key asks one repaint.
    const Case cases[] = {
        {100, 25, Qt::Key_PageUp, 15},   {100, 9, Qt::Key_PageUp, 0},    {100, 10, Qt::Key_PageUp, 0},
        {100, 84, Qt::Key_PageDown, 94}, {100, 85, Qt::Key_PageDown, 85}, {3, 0, Qt::Key_PageDown, 0},
        {100, 3, Qt::Key_End, 90},       {4, 3, Qt::Key_End, 0},          {100, 50, Qt::Key_Home, 0},
        {100, 0, Qt::Key_Up, 0},         {100, 5, Qt::Key_Up, 4},         {2, 7, Qt::Key_Down, 8},
        {20000, 0, Qt::Key_End, 9990},
    };
    for (const Case& c : cases) {
        aircraft.assign(static_cast<size_t>(c.count), someAircraft(0x123456));
        displayState().ListFirstRow = c.first;
        const int repaints = view->repaintRequests();
        QTest::keyClick(view.get(), c.key);
        EXPECT_EQ(displayState().ListFirstRow, c.expected) << c.count << " " << c.first << " " << c.key;
        EXPECT_EQ(view->repaintRequests(), repaints + 1);
    }
}

TEST_F(ViewTest, KeypadPlusAndMinusChangeTheFontHeight)
{
    DisplayState& ds = displayState();
    // From 71 a press gives 73, and a second press changes nothing and asks no repaint. From 7
    // minus gives 5, and then nothing more.
    ds.TextFontHeight = 71;
    QTest::keyClick(view.get(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(ds.TextFontHeight, 73);
    int repaints = view->repaintRequests();
    QTest::keyClick(view.get(), Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(ds.TextFontHeight, 73);
    EXPECT_EQ(view->repaintRequests(), repaints);

    ds.TextFontHeight = 7;
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(ds.TextFontHeight, 5);
    repaints = view->repaintRequests();
    QTest::keyClick(view.get(), Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(ds.TextFontHeight, 5);
    EXPECT_EQ(view->repaintRequests(), repaints);

    // The typed characters are not the keypad keys.
    QTest::keyClick(view.get(), Qt::Key_Plus);
    EXPECT_EQ(ds.TextFontHeight, 5);
}

TEST_F(ViewTest, KeypadPlusAtItsTopKeepsTheRowsApart)
{
    aircraft = {someAircraft(0x4CA2D6), someAircraft(0x4CA2D7), someAircraft(0x4CA2D8)};
    // 40 presses are more than needed to reach the top of 72 from the default 20.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(view.get(), Qt::Key_Plus, Qt::KeypadModifier);
    ASSERT_EQ(displayState().TextFontHeight, 72);
    ASSERT_EQ(displayState().TextLineHeight, 24);
    const QImage image = render();
    saveScreenshot(image, "list-keypad-plus-maximum");
    // Three cells of 72 pixels one below the other, then black.
    for (int y = 5; y < 5 + 3 * 72; ++y)
        ASSERT_NE(image.pixelColor(16, y), QColor(Qt::black)) << y;
    EXPECT_EQ(image.pixelColor(16, 5 + 3 * 72), QColor(Qt::black));
    // Each row's text lies within its own cell: the ink of row 1 starts
    // below the top of its cell, under row 0's.
    auto inkRows = [&](int top) {
        // The first bright pixel in a 72 px band marks where that row's ink starts.
        int first = -1;
        for (int y = top; y < top + 72 && first < 0; ++y)
            for (int x = 15; x < 200 && first < 0; ++x)
                if (qGray(image.pixel(x, y)) > 120)
                    first = y;
        return first;
    };
    const int ink0 = inkRows(5), ink1 = inkRows(77);
    ASSERT_GE(ink0, 5);
    // Row 1's ink is exactly one 72 px pitch below row 0's.
    EXPECT_EQ(ink1 - ink0, 72);
}

TEST_F(ViewTest, ListKeysAndWheelDoNothingOutsideTheList)
{
    aircraft.assign(50, someAircraft(1));
    displayState().ListFirstRow = 20;
    // In the map, replay and map-info modes, keys and the wheel change nothing and ask no repaint.
    for (int mode : {ViewModeMap, ViewModeReplay, ViewModeMapInfo}) {
        displayState().ViewMode.store(mode);
        const int repaints = view->repaintRequests();
        QTest::keyClick(view.get(), Qt::Key_Home);
        QTest::keyClick(view.get(), Qt::Key_Down);
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &wheel);
        EXPECT_EQ(displayState().ListFirstRow, 20);
        EXPECT_EQ(view->repaintRequests(), repaints);
    }
}

TEST_F(ViewTest, WheelScrollsTheListByTenAndShowsItAtOnce)
{
    struct Case {
        int first;
        int delta;
        int expected;
    };
    auto turn = [&](int delta) {
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &wheel);
    };
    // A +120 notch scrolls up 10 rows, clamped at 0, and −120 scrolls down 10. A zero delta
    // neither moves nor repaints.
    const Case cases[] = {{25, 120, 15}, {4, 120, 0}, {4, -120, 14}, {4, 0, 4}};
    for (const Case& c : cases) {
        displayState().ListFirstRow = c.first;
        const int repaints = view->repaintRequests();
        turn(c.delta);
        EXPECT_EQ(displayState().ListFirstRow, c.expected) << c.first << " " << c.delta;
        EXPECT_EQ(view->repaintRequests(), repaints + (c.delta != 0 ? 1 : 0)) << "with the timer stopped too";
    }

    // A touchpad's small steps add up to one notch before the list moves.
    displayState().ListFirstRow = 30;
    // Seven steps of 15 make 105, short of a notch. The eighth makes 120 and moves 30 → 20.
    for (int i = 0; i < 7; ++i)
        turn(15);
    EXPECT_EQ(displayState().ListFirstRow, 30);
    turn(15);
    EXPECT_EQ(displayState().ListFirstRow, 20);
    // Turning back starts a new notch.
    turn(15);
    // The −60 after +15 starts a new count. Two of them make −120 and move 20 → 30.
    turn(-60);
    turn(-60);
    EXPECT_EQ(displayState().ListFirstRow, 30);
}

TEST_F(ViewTest, TextModePaintsOutlineAndList)
{
    aircraft = {someAircraft(0x4CA2D6), someAircraft(0x4CA2D7)};
    // A 24 px pitch puts rows at y = 5 and 29. With two aircraft, y = 53 stays black.
    displayState().TextLineHeight = 24;
    const QImage image = render();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(190, 190, 190));
    EXPECT_EQ(image.pixelColor(799, 0), QColor(190, 190, 190));
    EXPECT_EQ(image.pixelColor(0, 599), QColor(190, 190, 190));
    EXPECT_EQ(image.pixelColor(15, 5), QColor(50, 50, 50));
    EXPECT_EQ(image.pixelColor(15, 29), QColor(50, 50, 50));
    EXPECT_EQ(image.pixelColor(15, 53), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(400, 500), QColor(Qt::black));
}

namespace {

// Writes a clean cu8 recording of one 112-bit frame repeated every 1 ms:
// pulse-position modulation at 2.4 MHz, each sample weighted by how much of
// it a pulse covers.
void writeRecording(const QString& path, const QByteArray& frameHex, int repeats)
{
    // Preamble pulses come first. Each data bit i then takes 1 µs from 8 µs: a one pulses in the
    // first half, a zero in the second.
    const QByteArray frame = QByteArray::fromHex(frameHex);
    std::vector<std::pair<double, double>> pulses = {{0, 0.5}, {1, 1.5}, {3.5, 4}, {4.5, 5}}; // microseconds
    for (int i = 0; i < frame.size() * 8; ++i) {
        const bool one = (static_cast<uint8_t>(frame[i / 8]) >> (7 - i % 8)) & 1;
        const double start = 8 + i + (one ? 0 : 0.5);
        pulses.push_back({start, start + 0.5});
    }
    // 2400 samples at 2.4 MHz make the 1 ms period between frames.
    constexpr int kPeriod = 2400;
    std::vector<uint8_t> iq(static_cast<size_t>(kPeriod) * repeats * 2, 127);
    for (int r = 0; r < repeats; ++r) {
        // 360 samples, 150 µs, cover the 120 µs frame starting at sample 100.
        for (int n = 0; n < 360; ++n) {
            const double t0 = n / 2.4, t1 = (n + 1) / 2.4;
            double covered = 0;
            for (const auto& [a, b] : pulses)
                covered += std::max(0.0, std::min(b, t1) - std::max(a, t0));
            // Each sample is 1/2.4 µs long, so covered × 2.4 is the fraction covered, 0 to 1. A
            // fully covered sample gets 247.
            iq[(static_cast<size_t>(r) * kPeriod + 100 + n) * 2] = static_cast<uint8_t>(127 + 120 * covered * 2.4);
        }
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(iq.data()), static_cast<qint64>(iq.size()));
}

} // namespace

TEST_F(ViewTest, RecordingFillsTheListThroughTheRealReceiver)
{
    const QString oldDir = QDir::currentPath();
    // Runs in the temporary directory, and the old directory is restored at the end.
    ASSERT_TRUE(QDir::setCurrent(storeDir.path())); // the receiver's log goes here
    // The real receiver and aircraft table; boxes still recorded.
    ViewServices services = testServices();
    // Emptying these services makes the view use the real receiver and aircraft table.
    services.makeRadio = nullptr;
    services.aircraft = nullptr;

    const QString path = storeDir.filePath(QStringLiteral("ident.cu8"));
    writeRecording(path, "8D4CA2D6200420F1CB382083D071", 100); // identification ABC123
    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = path.toStdString();
    // Not real time and looping, so frames keep coming as fast as they decode.
    source.realtime = false;
    source.loop = true;
    ViewStartOptions start;
    start.source = source;
    view.reset();
    view = std::make_unique<CVoskView>(nullptr, services, start);
    view->resize(800, 600);
    view->OnInitialUpdate();
    EXPECT_TRUE(view->radioRunning());
    EXPECT_TRUE(view->displayTimerRunning());

    // Waits up to 10 s for the decoded aircraft to appear in the table.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->currentAircraft().empty(); }, 10000));
    const QImage image = render();
    EXPECT_EQ(image.pixelColor(15, 5), QColor(50, 50, 50));
    const auto snapshot = view->currentAircraft();
    ASSERT_FALSE(snapshot.empty());
    EXPECT_TRUE(formatAircraftRow(0, snapshot[0]).startsWith(QStringLiteral("Row 0, Address  4CA2D6 , Squawk -----, Callsign ABC123  , ")))
        << formatAircraftRow(0, snapshot[0]).toStdString();

    // Deleting the view stops the looping receiver and its timer, and returns.
    view.reset();
    EXPECT_TRUE(boxes.empty());
    QDir::setCurrent(oldDir);
}

TEST_F(ViewTest, ListKeysReachTheViewInsideTheFrame)
{
    view.reset();
    // The application reads the default test store, not the fixture's temporary one.
    Settings::setStoreFileForTests(defaultTestStoreFile());
    CVoskApp* app = CVoskApp::instance();
    ASSERT_NE(app, nullptr);
    // The frame's view gets the fixture's services, so its list reads the fixture's aircraft.
    ASSERT_TRUE(app->InitInstance(testServices()));
    CMainFrame* frame = CVoskApp::mainFrame();
    ASSERT_NE(frame, nullptr);
    CVoskView* inFrame = frame->view();
    ASSERT_NE(inFrame, nullptr);
    frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(frame));
    inFrame->setFocus();

    aircraft.assign(100, someAircraft(0x10));
    DisplayState& state = inFrame->displayState();
    state.ViewMode.store(ViewModeText);
    state.ListFirstRow = 50;
    // Keys go through the real frame and focus: 50 → 60 → 50 → 51 → 50, End gives 90, and Home
    // gives 0.
    const std::pair<Qt::Key, int> steps[] = {{Qt::Key_PageDown, 60}, {Qt::Key_PageUp, 50}, {Qt::Key_Down, 51},
                                             {Qt::Key_Up, 50},       {Qt::Key_End, 90},     {Qt::Key_Home, 0}};
    for (const auto& [key, expected] : steps) {
        QTest::keyClick(inFrame, key);
        EXPECT_EQ(state.ListFirstRow, expected) << key;
    }
    const int height = state.TextFontHeight;
    QTest::keyClick(inFrame, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(state.TextFontHeight, height + 2);
    // Closes the application instance this test opened.
    app->ExitInstance();
}

TEST_F(ViewTest, PaintingChangesNothing)
{
    // A list scrolled past its end draws nothing and keeps its first row
    // until the next refresh brings it back to the top.
    aircraft = {someAircraft(1), someAircraft(2), someAircraft(3)};
    displayState().ListFirstRow = 5;
    // Painting twice gives the same image and leaves ListFirstRow at 5. Only the refresh resets
    // it.
    const QImage first = render();
    EXPECT_EQ(render(), first);
    EXPECT_EQ(first.pixelColor(15, 5), QColor(Qt::black));
    EXPECT_EQ(displayState().ListFirstRow, 5);
    tick();
    EXPECT_EQ(displayState().ListFirstRow, 0);
    EXPECT_EQ(render().pixelColor(15, 5), QColor(50, 50, 50));

    // The status page stays however often it is painted; only refreshes end it.
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 1));
    displayState().ViewMode.store(ViewModeRadioStatus);
    // Renders alone never leave the status page. It takes the second refresh to switch to
    // Startview 1.
    for (int i = 0; i < 3; ++i)
        render();
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeRadioStatus);
    tick();
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeRadioStatus);
    tick();
    EXPECT_EQ(displayState().ViewMode.load(), ViewModeMap);
}

TEST_F(ViewTest, SecondPainterDrawsItsModeFromAConstState)
{
    struct MarkPainter : ViewPainter {
        void paint(QPainter& painter, const QRect& area, const DisplayState& state) const override
        {
            // Green only when the painter sees the zoom set by the command, read from the const
            // state.
            painter.fillRect(area, state.ZoomOverride == 12 ? Qt::green : Qt::red);
        }
    };
    view->setPainter(ViewModeMap, std::make_unique<MarkPainter>());
    // OverrideZoom9 + 3 gives zoom 12, which the painter checks for.
    view->onCommand(Cmd::OverrideZoom9 + 3);
    view->onCommand(Cmd::ViewMap);
    EXPECT_EQ(render().pixelColor(400, 300), QColor(Qt::green));
}

TEST_F(ViewTest, CheckMarksFollowChangesWithoutPolling)
{
    CVoskDoc doc;
    CMainFrame frame(&doc);
    ASSERT_TRUE(frame.Create());
    // The frame is the view's parent and is given the view.
    auto* inFrame = new CVoskView(&frame, testServices());
    frame.setView(inFrame);

    // Commands that reach the view by other ways than the menu.
    inFrame->onCommand(Cmd::FilterBelow3000);
    EXPECT_TRUE(frame.commandAction(Cmd::FilterBelow3000)->isChecked());
    EXPECT_FALSE(frame.commandAction(Cmd::FilterOff)->isChecked());
    inFrame->onCommand(Cmd::OverrideZoom15);
    EXPECT_TRUE(frame.commandAction(Cmd::OverrideZoom15)->isChecked());
    inFrame->onCommand(Cmd::ViewMap);
    EXPECT_TRUE(frame.commandAction(Cmd::ViewMap)->isChecked());
    EXPECT_FALSE(frame.commandAction(Cmd::ViewTextList)->isChecked());

    // The receiver's switch to its status page, from the receiver's thread.
    std::thread receiver([&] { inFrame->qtReceiverHost().setViewMode(ViewModeRadioStatus); });
    receiver.join();
    // Delivers the change posted from the receiver's thread, which clears the map check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame.commandAction(Cmd::ViewMap)->isChecked());

    // Leaving the status page at a refresh.
    ASSERT_TRUE(Settings::writeDword(QStringLiteral("Startview"), 0));
    // Two refreshes leave the status page for Startview 0, the list.
    inFrame->refreshDisplay();
    inFrame->refreshDisplay();
    EXPECT_TRUE(frame.commandAction(Cmd::ViewTextList)->isChecked());
}
