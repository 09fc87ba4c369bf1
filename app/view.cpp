#include "app/view.h"

#include "app/commands.h"
#include "app/display_state.h"
#include "app/main_frame.h"
#include "app/map_view_painters.h"
#include "app/settings.h"
#include "app/make_atlas_dialog.h"
#include "app/net_dialogs.h"
#include "app/settings_dialogs.h"
#include "app/strings.h"
#include "app/text_list.h"
#include "base/log.h"
#include "map/navigation.h"
#include "map/trekbuddy.h"
#include "tools/firmware_dialog.h"
#include "tools/import_dialog.h"
#include "tools/pan_dialog.h"
#include "tools/print_dialog.h"
#include "net/feed.h"
#include "net/outputs.h"
#include "pipeline/radio.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

// Identifier of the display timer while it runs.
constexpr unsigned kDisplayTimerId = 100;
constexpr int kDisplayTimerPeriodMs = 3000;

const QString kTitleList = QStringLiteral("Aerovane Aircraft list view");
const QString kTitleMap = QStringLiteral("Aerovane Trekbuddy View");
const QString kTitleReplay = QStringLiteral("Aerovane Replay view");

const QString kCaptionStopTimer = QStringLiteral("OnViewStopdisplaytimer()");
const QString kCaptionViewDestroy = QStringLiteral("~CVoskView()");

std::optional<SampleSource> startupSource;
CVoskView::StartupMapOptions startupMap;

int addSaturating(int value, int step) { return value > INT_MAX - step ? INT_MAX : value + step; }

} // namespace

CVoskView::CVoskView(QWidget* parent, const ViewServices& services)
    : QWidget(parent), services_(services.completed()), host_(state_)
{
    setFocusPolicy(Qt::StrongFocus);

    setPainter(ViewModeText, std::make_unique<AircraftListPainter>([this] { return currentAircraft(); }));
    setPainter(ViewModeRadioStatus, std::make_unique<RadioStatusPainter>());
    auto mapPainter =
        std::make_unique<MapViewPainter>([this] { return map_.get(); }, [this] { return currentAircraft(); });
    // The information page shows the bounds of the map view's last paint.
    setPainter(ViewModeMapInfo,
               std::make_unique<MapInfoPainter>([this] { return map_.get(); }, mapPainter->shownBounds()));
    setPainter(ViewModeMap, std::move(mapPainter));

    displayTimer_.setTimerType(Qt::CoarseTimer);
    connect(&displayTimer_, &QTimer::timeout, this, &CVoskView::refreshDisplay);

    // The receiver switches to its status page from its own thread.
    connect(&host_, &QtReceiverHost::viewModeChanged, this, &CVoskView::onReceiverViewMode, Qt::QueuedConnection);
    host_.setBoxParent(this);
    previousHost_ = setReceiverHost(&host_);
}

CVoskView::~CVoskView()
{
    DisplayState& ds = displayState();
    if (ds.TimerHandle != 0) {
        if (!killDisplayTimer())
            services_.messageBox(nullptr, QStringLiteral("KillTimer(TimerHandle) failed."), kCaptionViewDestroy,
                                 QMessageBox::NoIcon);
        ds.TimerHandle = 0;
    }
    displayTimer_.stop();

    // Deleting the radio waits for the receiver threads; a box one of them
    // is waiting for must not hold that up.
    host_.releaseWaitingBoxes();
    host_.setBoxParent(nullptr);
    radio_.reset();
    feed_.reset();
    outputs_.reset();
    // The map object goes last.
    map_.reset();
    setReceiverHost(previousHost_);
}

void CVoskView::setStartupSource(const std::optional<SampleSource>& source) { startupSource = source; }
void CVoskView::setStartupMapOptions(const StartupMapOptions& options) { startupMap = options; }

void CVoskView::setPainter(int viewMode, std::unique_ptr<ViewPainter> painter)
{
    painters_[viewMode] = std::move(painter);
}

std::vector<Aircraft> CVoskView::currentAircraft() const
{
    if (feed_)
        return feed_->aircraftSnapshot();
    return services_.aircraft(radio_.get());
}

void CVoskView::viewMessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon)
{
    services_.messageBox(this, text, caption, icon);
}

CVoskView::TextFontSize CVoskView::textFontSizeFromTenths(int tenthsOfPoint)
{
    return {tenthsOfPoint / 10, tenthsOfPoint / 8};
}

void CVoskView::requestRepaint()
{
    ++repaintRequests_;
    update();
}

void CVoskView::setViewMode(int mode)
{
    if (state_.ViewMode.exchange(mode) != mode)
        commandStateChanged();
}

void CVoskView::onReceiverViewMode()
{
    // The check marks of the mode commands follow the receiver's switch.
    commandStateChanged();
}

void CVoskView::refreshDisplay()
{
    const int mode = state_.ViewMode.load();
    if (mode == ViewModeText)
        state_.ListFirstRow = settledListFirstRow(state_.ListFirstRow, currentAircraft().size());
    if (mode == ViewModeRadioStatus) {
        // The status page stays for one refresh after it came up.
        if (statusPageTicks_++ > 0)
            leaveStatusPage();
    } else {
        statusPageTicks_ = 0;
    }
    requestRepaint();
}

void CVoskView::leaveStatusPage()
{
    // Neither the title nor the map view change here.
    if (startupSource) {
        // Started on a recording: the view asked for, else the aircraft list.
        setViewMode(startupMap.viewMode.value_or(ViewModeText));
    } else if (const auto startView = Settings::readDword(QStringLiteral("Startview")); startView && *startView <= 2) {
        setViewMode(static_cast<int32_t>(*startView));
    } else {
        return; // without a readable start view the page stays
    }
    statusPageTicks_ = 0;
}

void CVoskView::setFrameTitle(const QString& title) { window()->setWindowTitle(title); }

void CVoskView::enterMapView()
{
    // The map view always opens at the level's first tile.
    if (map_)
        map_->EnterMapView();
}

void CVoskView::showViewMode(int mode)
{
    setViewMode(mode);
    if (mode == ViewModeText) {
        setFrameTitle(kTitleList);
    } else if (mode == ViewModeMap) {
        setFrameTitle(kTitleMap);
        enterMapView();
    } else if (mode == ViewModeReplay) {
        setFrameTitle(kTitleReplay);
    }
}

void CVoskView::runAtlasZoomDialog()
{
    CAtlasZoom dialog(this);
    runDialog(dialog);
}

// ---------------------------------------------------------------------------
// Start-up

void CVoskView::OnInitialUpdate()
{
    if (initialUpdateDone_)
        return;
    initialUpdateDone_ = true;
    TrekbuddyServices services;
    services.message = [this](const QString& text) {
        viewMessageBox(text, QString::fromUtf8(Strings::AppTitle), QMessageBox::Warning);
    };
    services.setTitle = [this](const QString& title) { setFrameTitle(title); };
    services.zoomOverride = [this] { return state_.ZoomOverride; };
    services.atlasFolder = startupMap.atlasFolder;
    services.startZoom = startupMap.zoom;
    map_ = std::make_unique<CTrekbuddy>(services);
    applyStartOptions();
}

void CVoskView::applyStartOptions()
{
    if (startupSource) {
        startRadio(*startupSource);
        showViewMode(startupMap.viewMode.value_or(ViewModeText));
        return;
    }

    if (const auto startRadioValue = Settings::readDword(QStringLiteral("StartRadio")); startRadioValue && *startRadioValue != 0)
        startRadio(SampleSource{});

    if (startupMap.viewMode) {
        showViewMode(*startupMap.viewMode);
        return;
    }
    const auto startView = Settings::readDword(QStringLiteral("Startview"));
    if (!startView)
        return;
    switch (*startView) {
    case 0:
        setViewMode(ViewModeText);
        setFrameTitle(kTitleList);
        break;
    case 1:
        setViewMode(ViewModeMap);
        setFrameTitle(kTitleMap);
        enterMapView();
        break;
    case 2:
        setViewMode(ViewModeReplay);
        setFrameTitle(kTitleReplay);
        break;
    default:
        setViewMode(ViewModeText);
        break;
    }
}

void CVoskView::startRadio(const SampleSource& source)
{
    // A new log file for the new receiver.
    processLog().close();
    radioStarted_ = true;
    radio_ = services_.makeRadio(source, startNetOutputs());
    startDisplayTimer();
}

std::vector<MessageListener*> CVoskView::startNetOutputs()
{
    const Settings::NetOutputSettings settings = Settings::netOutputs();
    if (!settings.enabled)
        return {};
    NetOutputOptions options;
    options.bindAddress = settings.bindAddress.toStdString();
    auto port = [](uint32_t p) { return p == 0 ? -1 : int(p); };
    options.avrPort = port(settings.avrPort);
    options.sbsPort = port(settings.sbsPort);
    options.beastPort = port(settings.beastPort);
    auto outputs = std::make_unique<NetOutputs>(options);
    std::string problem;
    if (!outputs->start(&problem)) {
        viewMessageBox(QString::fromStdString(problem), QStringLiteral("Network outputs"), QMessageBox::Warning);
        return {};
    }
    outputs_ = std::move(outputs);
    return {outputs_.get()};
}

bool CVoskView::startFeed(const QString& host, uint16_t port)
{
    if (radioStarted_)
        return false;
    radioStarted_ = true;
    FeedOptions options;
    options.host = host.toStdString();
    options.port = port;
    options.listeners = startNetOutputs();
    // The feed reports from its own thread; the text is shown on this one.
    QPointer<CVoskView> self(this);
    feed_ = std::make_unique<FeedReceiver>(options, [self](FeedReceiver::State, const std::string& text) {
        const QString shown = QStringLiteral("Feed: ") + QString::fromStdString(text);
        QMetaObject::invokeMethod(
            self.data(),
            [self, shown] {
                if (self)
                    self->setFeedStatus(shown);
            },
            Qt::QueuedConnection);
    });
    feed_->start();
    startDisplayTimer();
    requestRepaint();
    return true;
}

void CVoskView::setFeedStatus(const QString& text)
{
    if (!feed_ || text == feedStatus_)
        return;
    feedStatus_ = text;
    emit feedStatusChanged(text);
}

void CVoskView::runNetOutputsDialog()
{
    CNetOutputsDialog dialog(this);
    runDialog(dialog);
}

void CVoskView::runFeedDialog()
{
    if (radioStarted_) {
        viewMessageBox(QStringLiteral("The radio is already running."), QStringLiteral("Take a feed"));
        return;
    }
    CFeedDialog dialog(this);
    if (runDialog(dialog) == QDialog::Accepted)
        startFeed(dialog.host(), dialog.port());
}

// ---------------------------------------------------------------------------
// Display timer

void CVoskView::startDisplayTimer()
{
    displayTimer_.start(kDisplayTimerPeriodMs);
    displayState().TimerHandle = kDisplayTimerId;
}

bool CVoskView::killDisplayTimer()
{
    // Stopping fails when no timer runs under the remembered identifier.
    const bool running = displayTimer_.isActive() && displayState().TimerHandle == kDisplayTimerId;
    if (running)
        displayTimer_.stop();
    return running;
}

void CVoskView::stopDisplayTimerCommand(const QString& caption)
{
    DisplayState& ds = displayState();
    if (ds.TimerHandle == 0) {
        viewMessageBox(QStringLiteral("TimerHandle == 0."), caption);
        return;
    }
    if (killDisplayTimer())
        viewMessageBox(QStringLiteral("KillTimer(TimerHandle) OK."), caption);
    else
        viewMessageBox(QStringLiteral("KillTimer(TimerHandle) failed."), caption);
    ds.TimerHandle = 0;
}

// ---------------------------------------------------------------------------
// Font dialog

void CVoskView::chooseTextFont()
{
    DisplayState& ds = displayState();
    // The dialog starts from the row pitch taken as a cell height, as the
    // font description it has always been given holds it; the dialog shows
    // the size in points of the font with that cell.
    QFont initial = ds.FontDialogFontSet ? ds.FontDialogFont : QFont();
    initial.setFamily(ds.TextFontName.left(31));
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    initial.setPointSizeF(textFont(ds.TextFontName, ds.TextLineHeight).pixelSize() * 72.0 / dpi);

    const std::optional<QFont> chosen = services_.chooseFont(initial);
    if (!chosen)
        return;

    int tenths;
    if (chosen->pointSizeF() > 0) {
        tenths = qRound(chosen->pointSizeF() * 10.0);
    } else {
        // A size given in pixels: convert through the screen's resolution.
        tenths = qRound(chosen->pixelSize() * 72.0 / dpi * 10.0);
    }
    const TextFontSize size = textFontSizeFromTenths(tenths);
    ds.TextFontName = chosen->family();
    ds.TextFontHeight = size.fontHeight;
    ds.TextLineHeight = size.lineHeight;
    ds.FontDialogFont = *chosen;
    ds.FontDialogFontSet = true;
}

// ---------------------------------------------------------------------------
// Commands

int CVoskView::runDialog(QDialog& dialog)
{
    return services_.runDialog(dialog);
}

void CVoskView::runAtlasFolderDialog()
{
    CAtlasFolder dialog(this, this);
    runDialog(dialog);
}

void CVoskView::runStartOptionsDialog()
{
    CStartOptions dialog(this);
    runDialog(dialog);
}

void CVoskView::runLabelPositionDialog()
{
    CLabelposition dialog(state_, this);
    runDialog(dialog);
}

bool CVoskView::hasCommandHandler(int id) const
{
    switch (id) {
    case Cmd::RadioFlightScanner:
    case Cmd::ViewMap:
    case Cmd::ViewTextList:
    case Cmd::ViewStartDisplayTimer:
    case Cmd::ViewStopDisplayTimer:
    case Cmd::ViewSetTextFont:
    case Cmd::ViewSetTextLineHeight:
    case Cmd::ViewSetMaxTextRows:
    case Cmd::ViewTrekbuddyMapInfo:
    case Cmd::TrekbuddyAtlasFolder:
    case Cmd::TrekbuddyAtlasZoom:
    case Cmd::TrekbuddyMakeAtlas:
    case Cmd::Grid1km:
    case Cmd::OptionsAutostart:
    case Cmd::OptionsLabelPosition:
    case Cmd::TrekbuddyMakePanFiles:
    case Cmd::TrekbuddyPrintZoomLevel:
    case Cmd::DbImportJson:
    case Cmd::BrotherSendFirmware:
    case Cmd::AccelHome:
    case Cmd::OptionsExtraSensitivity:
    case Cmd::OptionsNetOutputs:
    case Cmd::RadioFeed:
        return true;
    default:
        return (id >= Cmd::FilterOff && id <= Cmd::FilterAbove300)
            || (id >= Cmd::OverrideAutoZoom && id <= Cmd::OverrideZoom15);
    }
}

bool CVoskView::onCommand(int id)
{
    DisplayState& ds = displayState();
    if (id >= Cmd::FilterOff && id <= Cmd::FilterAbove300) {
        // The next paint applies it.
        ds.AltitudeFilter = id - Cmd::FilterOff;
        commandStateChanged();
        return true;
    }
    if (id >= Cmd::OverrideAutoZoom && id <= Cmd::OverrideZoom15) {
        ds.ZoomOverride = id == Cmd::OverrideAutoZoom ? 0 : 9 + (id - Cmd::OverrideZoom9);
        commandStateChanged();
        if (map_) {
            map_->UpdateGeometry();
            requestRepaint();
        }
        return true;
    }

    switch (id) {
    case Cmd::RadioFlightScanner:
        // One receiver at a time: the receiver state is process-wide.
        if (radioStarted_)
            viewMessageBox(QStringLiteral("The radio is already running."), QStringLiteral("Flight scanner"));
        else
            startRadio(SampleSource{});
        return true;
    case Cmd::ViewMap:
        setViewMode(ViewModeMap);
        setFrameTitle(kTitleMap);
        enterMapView();
        requestRepaint();
        return true;
    case Cmd::ViewTextList:
        setViewMode(ViewModeText);
        requestRepaint();
        return true;
    case Cmd::ViewTrekbuddyMapInfo:
        setViewMode(ViewModeMapInfo);
        requestRepaint();
        return true;
    case Cmd::ViewStartDisplayTimer:
        if (ds.TimerHandle != 0) {
            if (!killDisplayTimer())
                viewMessageBox(QStringLiteral("KillTimer(TimerHandle) failed."), kCaptionStopTimer);
            ds.TimerHandle = 0;
        }
        startDisplayTimer();
        return true;
    case Cmd::ViewStopDisplayTimer:
        stopDisplayTimerCommand(kCaptionStopTimer);
        return true;
    case Cmd::ViewSetMaxTextRows:
        stopDisplayTimerCommand(kCaptionViewDestroy);
        return true;
    case Cmd::ViewSetTextFont:
        chooseTextFont();
        return true;
    case Cmd::ViewSetTextLineHeight:
    case Cmd::TrekbuddyAtlasZoom:
        return true;
    case Cmd::Grid1km:
        // The program's plain message: application title and warning icon.
        viewMessageBox(QStringLiteral("does this work"), QString::fromUtf8(Strings::AppTitle),
                       QMessageBox::Warning);
        return true;
    case Cmd::TrekbuddyAtlasFolder:
        runAtlasFolderDialog();
        requestRepaint();
        return true;
    case Cmd::TrekbuddyMakeAtlas: {
        CDialogMakeAtlas dialog(this);
        if (runDialog(dialog) == QDialog::Accepted && map_) {
            // A new default atlas: look its level up afresh.
            map_->ReadAtlasZoom();
            if (displayState().ViewMode.load() == ViewModeMap)
                map_->EnterMapView();
        }
        requestRepaint();
        return true;
    }
    case Cmd::OptionsAutostart:
        runStartOptionsDialog();
        return true;
    case Cmd::OptionsLabelPosition:
        runLabelPositionDialog();
        return true;
    case Cmd::AccelHome:
        // "The Home Key": the map goes to the middle of its level.
        if (map_) {
            map_->Centre();
            requestRepaint();
        }
        return true;
    case Cmd::OptionsExtraSensitivity:
        // Read when the radio starts; a running radio keeps its path.
        Settings::setExtraSensitivity(!Settings::extraSensitivity());
        return true;
    case Cmd::OptionsNetOutputs:
        runNetOutputsDialog();
        return true;
    case Cmd::RadioFeed:
        runFeedDialog();
        return true;
    case Cmd::TrekbuddyMakePanFiles:
        // The map commands need the map object.
        if (map_)
            OnTrekbuddyMakepanfiles(
                *map_, this, [this](QDialog& dialog) { return runDialog(dialog); },
                [this](const QString& text) {
                    viewMessageBox(text, QString::fromUtf8(Strings::AppTitle), QMessageBox::Warning);
                });
        return true;
    case Cmd::TrekbuddyPrintZoomLevel:
        if (map_) {
            OnTrekbuddyPrintZoomLevel(*map_, this, [this](QDialog& dialog) { return runDialog(dialog); });
            requestRepaint();
        }
        return true;
    case Cmd::DbImportJson: {
        viewMessageBox(QStringLiteral("OnDbImportfromjsonfiles"), QString::fromUtf8(Strings::AppTitle),
                       QMessageBox::Warning);
        CDialogDbImportfromjsonfiles dialog(this);
        runDialog(dialog);
        return true;
    }
    case Cmd::BrotherSendFirmware: {
        CBrotherFirmware dialog(this);
        runDialog(dialog);
        return true;
    }
    default:
        return false;
    }
}

void CVoskView::onUpdateCommand(int id, CommandUi& ui)
{
    const DisplayState& ds = displayState();
    const int mode = ds.ViewMode.load();
    if (id >= Cmd::FilterOff && id <= Cmd::FilterAbove300) {
        ui.checked = ds.AltitudeFilter == id - Cmd::FilterOff;
        return;
    }
    if (id >= Cmd::OverrideAutoZoom && id <= Cmd::OverrideZoom15) {
        const int value = id == Cmd::OverrideAutoZoom ? 0 : 9 + (id - Cmd::OverrideZoom9);
        ui.checked = ds.ZoomOverride == value;
        return;
    }
    switch (id) {
    case Cmd::ViewMap:
        ui.checked = mode == ViewModeMap;
        break;
    case Cmd::ViewTextList:
        ui.checked = mode == ViewModeText;
        break;
    case Cmd::ViewTrekbuddyMapInfo:
        ui.checked = mode == ViewModeMapInfo;
        break;
    case Cmd::OptionsExtraSensitivity:
        ui.checked = Settings::extraSensitivity();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Painting

void CVoskView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(painter, rect());
}

void CVoskView::OnDraw(QPainter& painter, const QRect& area) const
{
    // Inside a frame, nothing is shown without a document.
    if (const auto* frame = qobject_cast<const CMainFrame*>(window()); frame && !frame->document())
        return;
    // Map and map information need the map object; Replay draws nothing.
    const auto found = painters_.find(state_.ViewMode.load());
    if (found != painters_.end() && found->second)
        found->second->paint(painter, area, state_);
}

// ---------------------------------------------------------------------------
// Keys and wheel

int CVoskView::listAircraftCount() const
{
    const size_t count = currentAircraft().size();
    return static_cast<int>(std::min<size_t>(count, kTextListMaxRows));
}

bool CVoskView::handleTextKey(QKeyEvent* event)
{
    DisplayState& ds = displayState();
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_PageUp:
        ds.ListFirstRow = ds.ListFirstRow < 10 ? 0 : ds.ListFirstRow - 10;
        break;
    case Qt::Key_PageDown:
        if (ds.ListFirstRow < listAircraftCount() - 15)
            ds.ListFirstRow += 10;
        break;
    case Qt::Key_End:
        ds.ListFirstRow = std::max(0, listAircraftCount() - 10);
        break;
    case Qt::Key_Home:
        ds.ListFirstRow = 0;
        break;
    case Qt::Key_Up:
        ds.ListFirstRow = std::max(0, ds.ListFirstRow - 1);
        break;
    case Qt::Key_Down:
        ds.ListFirstRow = addSaturating(ds.ListFirstRow, 1);
        break;
    case Qt::Key_Plus:
        if (!keypad)
            return false;
        if (ds.TextFontHeight > 71)
            return true; // nothing happens, not even a repaint
        ds.TextFontHeight += 2;
        break;
    case Qt::Key_Minus:
        if (!keypad)
            return false;
        if (ds.TextFontHeight < 7)
            return true;
        ds.TextFontHeight -= 2;
        break;
    default:
        return false;
    }
    requestRepaint();
    return true;
}

bool CVoskView::handleMapKey(QKeyEvent* event)
{
    const int key = virtualKeyFromQt(event->key(), event->modifiers());
    if (!map_ || key == 0)
        return false;
    if (!mapKeyPress(*map_, key, height()).handled)
        return false;
    requestRepaint();
    return true;
}

void CVoskView::keyPressEvent(QKeyEvent* event)
{
    // Map keys need the map object; other modes only get the default handling.
    const int mode = displayState().ViewMode.load();
    if ((mode == ViewModeText && handleTextKey(event)) || (mode == ViewModeMap && handleMapKey(event))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

int CVoskView::wheelNotch(int delta)
{
    // Touchpads and smooth wheels send many small steps: a turn is a
    // whole notch (120) of them, or the list or the zoom would race away.
    if ((wheelRemainder_ > 0) != (delta > 0))
        wheelRemainder_ = 0;
    wheelRemainder_ += delta;
    if (wheelRemainder_ < 120 && wheelRemainder_ > -120)
        return 0;
    const int notch = wheelRemainder_ > 0 ? 1 : -1;
    wheelRemainder_ = 0;
    return notch;
}

void CVoskView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    DisplayState& ds = displayState();
    if (delta != 0 && ds.ViewMode.load() == ViewModeText) {
        if (const int notch = wheelNotch(delta); notch != 0) {
            if (notch > 0)
                ds.ListFirstRow = std::max(0, ds.ListFirstRow - 10);
            else
                ds.ListFirstRow = addSaturating(ds.ListFirstRow, 10);
            // Shown at once, not only at the next timer tick.
            requestRepaint();
        }
        event->accept();
        return;
    }
    if (delta != 0 && ds.ViewMode.load() == ViewModeMap && map_) {
        if (const int notch = wheelNotch(delta); notch != 0 && mapWheel(*map_, notch).repaint)
            requestRepaint();
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void CVoskView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        rightButtonDown_ = event->position().toPoint();
    if (event->button() == Qt::LeftButton && map_ && displayState().ViewMode.load() == ViewModeMap) {
        const QRegion visible = visibleRegion();
        if (mapLeftClick(*map_, event->position().toPoint(), visible.boundingRect().size(), visible.rectCount() == 1,
                         [this] { runAtlasZoomDialog(); })
                .repaint)
            requestRepaint();
    }
    QWidget::mousePressEvent(event);
}

void CVoskView::mouseReleaseEvent(QMouseEvent* event)
{
    // A right-button drag moves the map with the mouse.
    if (event->button() == Qt::RightButton && map_ && displayState().ViewMode.load() == ViewModeMap) {
        mapRightDrag(*map_, rightButtonDown_, event->position().toPoint());
        requestRepaint();
    }
    QWidget::mouseReleaseEvent(event);
}
