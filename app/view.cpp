/*
 * CVoskView is the main widget. It owns the display state, the receiver session, the map object,
 * the history, the web map and the display timer. Paints go to one ViewPainter per view mode, and
 * the painters call back into the view for the aircraft, the map and the overlay inputs. The
 * aircraft come from an injected source, a playback or the live session, in that order. A 3-second
 * timer drives refreshDisplay, which settles the list, advances the status page, updates the feed
 * status and requests a repaint. Menu commands come from makeCommands, and keys, wheel and mouse
 * act on the list or the map by mode.
 */
#include "app/view.h"

#include "app/commands.h"
#include "ui/display_state.h"
#include "app/main_frame.h"
#include "app/map_view_painters.h"
#include "ui/settings.h"
#include "dialogs/make_atlas_dialog.h"
#include "dialogs/net_dialogs.h"
#include "dialogs/settings_dialogs.h"
#include "ui/strings.h"
#include "app/text_list.h"
#include "map/details.h"
#include "map/hit_test.h"
#include "map/map_aircraft.h"
#include "map/navigation.h"
#include "map/trekbuddy.h"
#include "dialogs/receiver_location_dialog.h"
#include "dialogs/firmware_dialog.h"
#include "dialogs/import_dialog.h"
#include "dialogs/pan_dialog.h"
#include "dialogs/print_dialog.h"

#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Identifier of the display timer while it runs.
constexpr unsigned kDisplayTimerId = 100;
// refreshDisplay runs at this period; the timer is coarse, so ticks may drift a little.
constexpr int kDisplayTimerPeriodMs = 3000;

const QString kTitleList = QStringLiteral("Aerovane Aircraft list view");
const QString kTitleMap = QStringLiteral("Aerovane Trekbuddy View");
const QString kTitleReplay = QStringLiteral("Aerovane Replay view");

const QString kCaptionStopTimer = QStringLiteral("OnViewStopdisplaytimer()");
const QString kCaptionViewDestroy = QStringLiteral("~CVoskView()");

// The step is assumed non-negative; a sum that would pass INT_MAX stays at INT_MAX, e.g. INT_MAX -
// 5 plus 10 gives INT_MAX.
int addSaturating(int value, int step) { return value > INT_MAX - step ? INT_MAX : value + step; }

// The zoom level an Overrides command sets (0: automatic).
int zoomOverrideOf(int id) { return id == Cmd::OverrideAutoZoom ? 0 : 9 + (id - Cmd::OverrideZoom9); }

} // namespace

// services_ is initialised before session_, which is built from services_.makeRadio, and host_ is
// given state_; the member declaration order has to keep these in this order.
CVoskView::CVoskView(QWidget* parent, const ViewServices& services, ViewStartOptions start)
    : QWidget(parent), services_(services.completed()), start_(std::move(start)), session_(services_.makeRadio),
      host_(state_)
{
    setFocusPolicy(Qt::StrongFocus);
    setCommands(makeCommands());

    setPainter(ViewModeText, std::make_unique<AircraftListPainter>([this] { return currentAircraft(); },
                                                                   [this] { return selected_; }));
    setPainter(ViewModeRadioStatus, std::make_unique<RadioStatusPainter>());
    // The map-info painter keeps the bounds handle taken from the map painter, so shownBounds()
    // must be taken before mapPainter is moved into painters_ at the end.
    auto mapPainter = std::make_unique<MapViewPainter>([this] { return map_.get(); },
                                                       [this] { return currentAircraft(); },
                                                       [this] { return mapInputs(); });
    // The information page shows the bounds of the map view's last paint.
    setPainter(ViewModeMapInfo,
               std::make_unique<MapInfoPainter>([this] { return map_.get(); }, mapPainter->shownBounds()));
    mapPainter->setUnderlay(
        [this](QPainter& painter, const MapProjection& projection) { paintHistoryUnderlay(painter, projection); });
    setPainter(ViewModeMap, std::move(mapPainter));
    connect(&coverageTimer_, &QTimer::timeout, this, &CVoskView::reloadCoverageOutline);
    // With a stored non-zero CoverageOutline the outline is loaded at once instead of waiting for
    // the coverage timer.
    if (Settings::readDword(QStringLiteral("CoverageOutline")).value_or(0) != 0)
        reloadCoverageOutline();

    displayTimer_.setTimerType(Qt::CoarseTimer);
    connect(&displayTimer_, &QTimer::timeout, this, &CVoskView::refreshDisplay);

    // The receiver switches to its status page from its own thread.
    connect(&host_, &QtReceiverHost::viewModeChanged, this, &CVoskView::onReceiverViewMode, Qt::QueuedConnection);
    // The feed thread only stores text and emits feedStatusPosted; this queued slot reads the
    // latest text under the lock and applies it on the GUI thread. Several posts before it runs
    // end in showing only the newest text.
    connect(this, &CVoskView::feedStatusPosted, this, [this] {
        QString text;
        {
            std::lock_guard<std::mutex> lock(feedStatusMutex_);
            text = pendingFeedStatus_;
        }
        setFeedStatus(text);
    }, Qt::QueuedConnection);
    host_.setBoxParent(this);
    // The receiver host is installed process-wide here; the one it replaced is put back at the
    // very end of the destructor.
    previousHost_ = setReceiverHost(&host_);
}

CVoskView::~CVoskView()
{
    DisplayState& ds = displayState();
    // A remembered timer handle is stopped, and a failed stop is told in a box, as the stop
    // command does, before the handle is cleared.
    if (ds.TimerHandle != 0) {
        if (!killDisplayTimer())
            services_.messageBox(nullptr, QStringLiteral("KillTimer(TimerHandle) failed."), kCaptionViewDestroy,
                                 QMessageBox::NoIcon);
        ds.TimerHandle = 0;
    }
    displayTimer_.stop();

    // Stopping the session waits for the receiver threads; a box one of
    // them is waiting for must not hold that up.
    host_.releaseWaitingBoxes();
    host_.setBoxParent(nullptr);
    // The web map is stopped before the session, as it was started against session_ and calls
    // descriptions() on this view.
    webMap_.stop();
    session_.stop();
    // Everything heard is written before the program ends; a loss is told
    // on standard error, as a box would hold the exit up.
    if (history_) {
        // history_->stop() comes before lossSummary(), so the summary covers everything the
        // history ever received.
        history_->stop();
        if (const std::string lost = history_->lossSummary(); !lost.empty())
            std::fprintf(stderr, "aerovane: %s\n", lost.c_str());
    }
    // Both background threads touch this object, so they are joined before members are destroyed;
    // the descriptions reader writes descriptions_ under descriptionsLock_.
    if (coverageLoader_.joinable())
        coverageLoader_.join();
    if (descriptionsReader_.joinable())
        descriptionsReader_.join();
    // The map object goes last.
    map_.reset();
    setReceiverHost(previousHost_);
}

void CVoskView::setPainter(int viewMode, std::unique_ptr<ViewPainter> painter)
{
    // A second call for the same mode replaces and destroys the earlier painter.
    painters_[viewMode] = std::move(painter);
}

std::vector<Aircraft> CVoskView::currentAircraft() const
{
    // The injected aircraft source wins over a playback, which wins over the live session; each
    // call returns a fresh copy.
    if (services_.aircraft)
        return services_.aircraft();
    if (playback_)
        return playbackAircraft();
    return session_.aircraftSnapshot();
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
    // repaintRequests_ counts requests; update() merges several into one paint event.
    ++repaintRequests_;
    update();
}

void CVoskView::setViewMode(int mode)
{
    // exchange returns the old mode, so the command check marks are refreshed only when the mode
    // really changes.
    if (state_.ViewMode.exchange(mode) != mode)
        commandStateChanged();
}

void CVoskView::onReceiverViewMode()
{
    // The check marks of the mode commands follow the receiver's switch.
    commandStateChanged();
}

// A start option given at launch wins over the stored setting; the same holds for the receiver
// location below.
bool CVoskView::modernMap() const { return start_.modernMap.value_or(Settings::modernMap()); }

std::optional<ReceiverLocation> CVoskView::receiverLocation() const
{
    return start_.receiver ? start_.receiver : Settings::receiverLocation();
}

std::shared_ptr<const DescriptionIndex> CVoskView::descriptions() const
{
    // The shared pointer is copied under the lock, so a caller keeps a whole index even while the
    // reader thread swaps in a new one.
    std::lock_guard<std::mutex> lock(descriptionsLock_);
    return descriptions_;
}

void CVoskView::loadDescriptions()
{
    // A previous reader is joined first, so at most one reader thread runs and descriptionsReader_
    // can be reassigned.
    if (descriptionsReader_.joinable())
        descriptionsReader_.join();
    // The import writes into the program's current folder.
    const std::string path = QDir::current().filePath(QString::fromLatin1(kDescriptionsFileName)).toStdString();
    QPointer<CVoskView> self(this);
    // The thread uses this for the lock and the member, which is bounded by the destructor's join;
    // the QPointer makes the queued notice do nothing once the widget is gone.
    descriptionsReader_ = std::thread([this, self, path] {
        std::optional<DescriptionIndex> read = DescriptionIndex::fromFile(path);
        // An unreadable file yields a null index, which clears any index loaded before.
        auto index = read ? std::make_shared<const DescriptionIndex>(std::move(*read)) : nullptr;
        {
            std::lock_guard<std::mutex> lock(descriptionsLock_);
            descriptions_ = std::move(index);
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) {
                    emit self->descriptionsLoaded();
                    emit self->detailsChanged();
                    self->requestRepaint();
                }
            },
            Qt::QueuedConnection);
    });
}

MapOverlayInputs CVoskView::mapInputs() const
{
    MapOverlayInputs inputs;
    inputs.modern = modernMap();
    inputs.selected = selected_;
    inputs.receiver = receiverLocation();
    inputs.kilometres = Settings::distancesInKilometres();
    inputs.descriptionsInLabels = Settings::descriptionsInLabels();
    inputs.descriptions = descriptions();
    // moving is true only while a button-held drag on the modern map has actually moved past its
    // threshold.
    inputs.moving = dragFrom_.has_value() && dragged_;
    return inputs;
}

std::vector<MapAircraft> CVoskView::mapAircraft() const
{
    const auto index = descriptions();
    return mapAircraftFrom(currentAircraft(), index.get());
}

void CVoskView::selectAircraft(std::optional<uint32_t> address)
{
    if (selected_ == address)
        return;
    selected_ = address;
    emit selectionChanged();
    emit detailsChanged();
    requestRepaint();
}

QString CVoskView::selectedDetailsHtml() const
{
    if (!selected_)
        return {};
    const std::vector<Aircraft> aircraft = currentAircraft();
    // "now" is the newest seen time among the aircraft, not the clock, so ages in the details are
    // measured from the latest message.
    uint64_t now = 0;
    for (const Aircraft& a : aircraft)
        now = std::max(now, a.seen);
    const auto index = descriptions();
    DetailsContext context;
    context.now = now;
    context.receiver = receiverLocation();
    context.kilometres = Settings::distancesInKilometres();
    context.descriptions = index.get();
    // Receiver names are given only for the live session, not for an injected source or a
    // playback.
    if (!services_.aircraft && !playback_)
        context.receivers = session_.receiverNames();
    for (const Aircraft& a : aircraft)
        if (a.address == *selected_)
            return aircraftDetailsHtml(a, context);
    // The selection is kept when its aircraft is gone; the text shows its address as six
    // upper-case hex digits.
    return QStringLiteral("<p>%1 is no longer heard.</p>")
        .arg(QStringLiteral("%1").arg(*selected_ & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
}

void CVoskView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While centrePending_ is set, each resize (e.g. the details panel opening) centres the modern
    // map again; user input clears it.
    if (centrePending_)
        centreModernMap();
}

void CVoskView::centreModernMap()
{
    if (!map_ || !modernMap())
        return;
    centrePending_ = true;
    // The size is at least 64 x 64, so the centring still has an area while the widget has none
    // yet.
    const QSize window = size().expandedTo(QSize(64, 64));
    // The receiver location takes precedence; otherwise the map centres on the mean of the
    // positioned aircraft, and with none it stays put while still marked pending.
    if (const auto receiver = receiverLocation()) {
        centreOn(*map_, receiver->lat, receiver->lon, window);
        return;
    }
    double lat = 0, lon = 0;
    int n = 0;
    for (const MapAircraft& a : mapAircraft())
        if (a.positionValid) {
            lat += a.lat;
            lon += a.lon;
            ++n;
        }
    if (n > 0)
        centreOn(*map_, lat / n, lon / n, window);
}

void CVoskView::showAllAircraft()
{
    if (!map_)
        return;
    std::vector<MapPosition> positions;
    for (const MapAircraft& a : mapAircraft())
        if (a.positionValid && passesAltitudeFilter(a, state_.AltitudeFilter))
            positions.push_back({a.lat, a.lon});
    // Only positioned aircraft passing the altitude filter are fitted; when the fit succeeds the
    // pending centring stops, so a resize will not undo it.
    if (fitPositions(*map_, positions, size().expandedTo(QSize(64, 64)))) {
        centrePending_ = false;
        requestRepaint();
    }
}

void CVoskView::runReceiverLocationDialog()
{
    CReceiverLocationDialog dialog(this);
    if (runDialog(dialog) == QDialog::Accepted) {
        emit detailsChanged();
        requestRepaint();
    }
}

void CVoskView::setModernMap(bool on)
{
    Settings::setModernMap(on);
    if (map_) {
        // The classic map moves by whole tiles from the level's first one.
        MapViewport view = map_->viewport();
        // Offsets are cleared and negative pans raised to 0 because the classic map only moves by
        // whole tiles from the level's first one.
        view.OffsetX = view.OffsetY = 0;
        view.PanX = std::max(0, view.PanX);
        view.PanY = std::max(0, view.PanY);
        map_->setViewport(view);
        if (on)
            centreModernMap();
    }
    commandStateChanged();
    requestRepaint();
}

void CVoskView::pickAt(QPoint at)
{
    if (!map_)
        return;
    MapPaintOptions options = mapPaintOptions(state_, mapInputs());
    // The hit test uses the same paint options as the map painter, so a click finds the aircraft
    // where it is drawn; a miss clears the selection.
    selectAircraft(aircraftUnder(map_->projection(size()), mapAircraft(), at, options));
}

void CVoskView::refreshDisplay()
{
    // aircraftTableFullChanged is emitted only when the full state flips, not on every tick.
    if (const bool full = aircraftTableAtCap(session_.aircraftCount()); full != aircraftTableFull_) {
        aircraftTableFull_ = full;
        emit aircraftTableFullChanged(full);
    }
    const int mode = state_.ViewMode.load();
    if (mode == ViewModeText)
        state_.ListFirstRow = settledListFirstRow(state_.ListFirstRow, currentAircraft().size());
    showFeedsStatus();
    // The first tick on the status page raises the count to 1 and the second one leaves the page,
    // so it shows for between one and two periods.
    if (mode == ViewModeRadioStatus) {
        // The status page stays for one refresh after it came up.
        if (statusPageTicks_++ > 0)
            leaveStatusPage();
    } else {
        statusPageTicks_ = 0;
    }
    // While an aircraft is picked, the details are rebuilt on every tick so their values and ages
    // follow the live data.
    if (selected_)
        emit detailsChanged();
    requestRepaint();
}

void CVoskView::leaveStatusPage()
{
    // Neither the title nor the map view change here.
    if (start_.source) {
        // Started on a recording: the view asked for, else the aircraft list.
        setViewMode(start_.viewMode.value_or(ViewModeText));
    } else if (const auto startView = Settings::readDword(QStringLiteral("Startview")); startView && *startView <= 2) {
        // The stored value is used directly as the mode number.
        setViewMode(static_cast<int32_t>(*startView));
    } else {
        // statusPageTicks_ is left above 0 here, so every later tick tries to leave the page
        // again.
        return; // without a readable start view the page stays
    }
    statusPageTicks_ = 0;
}

void CVoskView::setFrameTitle(const QString& title) { window()->setWindowTitle(title); }

void CVoskView::enterMapView()
{
    // The classic map view always opens at the level's first tile; the
    // modern one on the receiver, else the aircraft.
    if (map_) {
        // The map is moved to its level's first tile and then, for the modern map only, centred.
        map_->EnterMapView();
        centreModernMap();
    }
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
    // Guarded so a second call keeps the map, the reader thread and the started radio from the
    // first one.
    if (initialUpdateDone_)
        return;
    initialUpdateDone_ = true;
    TrekbuddyServices services;
    services.message = [this](const QString& text) {
        viewMessageBox(text, QString::fromUtf8(Strings::AppTitle), QMessageBox::Warning);
    };
    services.setTitle = [this](const QString& title) { setFrameTitle(title); };
    // The lambda reads state_ at each call, so later override commands reach the map object
    // without rebuilding it.
    services.zoomOverride = [this] { return state_.ZoomOverride; };
    services.atlasFolder = start_.atlasFolder;
    services.startZoom = start_.zoom;
    // The map object must exist before applyStartOptions, as entering the map view there uses
    // map_.
    map_ = std::make_unique<CTrekbuddy>(services);
    loadDescriptions();
    applyStartOptions();
}

void CVoskView::applyStartOptions()
{
    // A source given at launch starts the radio and picks the view, ignoring the stored StartRadio
    // and Startview settings.
    if (start_.source) {
        startRadio(*start_.source);
        showViewMode(start_.viewMode.value_or(ViewModeText));
        return;
    }

    if (const auto startRadioValue = Settings::readDword(QStringLiteral("StartRadio")); startRadioValue && *startRadioValue != 0)
        startRadio(SampleSource{});

    // A view mode given at launch wins over Startview; with no stored Startview the widget stays
    // in its current mode.
    if (start_.viewMode) {
        showViewMode(*start_.viewMode);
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
    // Any stored value above 2 gives the list view but leaves the window title unchanged.
    default:
        setViewMode(ViewModeText);
        break;
    }
}

void CVoskView::startRadio(const SampleSource& source)
{
    // Outputs start before the radio so they are up when the first messages arrive; a failure only
    // shows a box.
    startNetOutputs();
    ReceiverOptions options;
    // Read at each start; a running radio keeps its path.
    options.sensitive = Settings::extraSensitivity();
    // The stick and the live demo are kept; a recording (played over and
    // over) or a snapshot's signal played at full speed are not, as the
    // command line's replay keeps none unless asked.
    if (source.kind == SampleSource::Kind::Stick || (source.kind == SampleSource::Kind::Generated && source.realtime))
        startHistory(options.listeners);
    const bool started = session_.startRadio(source, std::move(options));
    // The web map starts only for a radio that really started, while the display timer below
    // starts either way.
    if (started)
        startWebMap(source.kind == SampleSource::Kind::Stick       ? "stick"
                    : source.kind == SampleSource::Kind::Recording ? "recording"
                                                                   : "demo");
    startDisplayTimer();
}

void CVoskView::flightScannerCommand()
{
    // One receiver in the view's life: its session takes no second one.
    if (session_.started())
        viewMessageBox(QStringLiteral("The radio is already running."), QStringLiteral("Flight scanner"));
    else
        startRadio(SampleSource{});
}

void CVoskView::startNetOutputs()
{
    const Settings::NetOutputSettings settings = Settings::netOutputs();
    if (!settings.enabled)
        return;
    NetOutputOptions options;
    options.bindAddress = settings.bindAddress.toStdString();
    // A stored port of 0 is passed on as -1; other values up to 65535 pass unchanged.
    auto port = [](uint32_t p) { return p == 0 ? -1 : int(p); };
    options.avrPort = port(settings.avrPort);
    options.sbsPort = port(settings.sbsPort);
    options.beastPort = port(settings.beastPort);
    std::string problem;
    if (!session_.startOutputs(options, &problem))
        viewMessageBox(QString::fromStdString(problem), QStringLiteral("Network outputs"), QMessageBox::Warning);
}

bool CVoskView::startFeed(const QString& host, uint16_t port)
{
    // Refused with false when the session already runs, as a session takes only one receiver.
    if (session_.started())
        return false;
    startNetOutputs();
    FeedOptions options;
    options.host = host.toStdString();
    options.port = port;
    startHistory(options.listeners);
    // The feed reports from its own thread; the text is handed over under a
    // lock and shown on this one. The session (a member) stops the feed
    // before the view's QObject goes, which drops a notice still posted.
    session_.startFeed(options, [this](FeedReceiver::State, const std::string& text) {
        {
            // Runs on the feed's thread: only the text is stored under the lock, and the queued
            // signal shows it on the GUI thread.
            std::lock_guard<std::mutex> lock(feedStatusMutex_);
            pendingFeedStatus_ = QStringLiteral("Feed: ") + QString::fromStdString(text);
        }
        emit feedStatusPosted();
    });
    startWebMap("feed");
    startDisplayTimer();
    requestRepaint();
    return true;
}

void CVoskView::startWebMap(const char* sourceKind)
{
    const Settings::WebMapSettings settings = Settings::webMap();
    // A running web map is left alone, so it keeps the source kind from its first start.
    if (!settings.enabled || webMap_.running())
        return;
    WebMapOptions options;
    options.where.address = settings.bindAddress.toStdString();
    options.where.port = int(settings.port);
    options.atlasFolder = Settings::readString(MapSettings::AtlasFolder).value_or(QString());
    options.location = Settings::receiverLocation();
    options.sourceKind = sourceKind;
    // The history path is passed only when a history is being written.
    if (history_)
        options.historyPath = Settings::history().file.toStdString();
    // The index the window loads off its thread; the web map is stopped
    // before the view goes.
    options.descriptions = [this] { return descriptions(); };
    std::string problem;
    if (!webMap_.start(session_, options, &problem)) {
        viewMessageBox(QString::fromStdString(problem), QStringLiteral("Web map"), QMessageBox::Warning);
        return;
    }
    // The status shows the URL the server reports after starting, and only on success.
    webMapStatus_ = QStringLiteral("Web map: ") + QString::fromStdString(webMap_.server()->url());
    emit webMapStatusChanged(webMapStatus_);
}

void CVoskView::runWebMapDialog()
{
    CWebMapDialog dialog(this);
    runDialog(dialog);
}

bool CVoskView::startFeeds(MergedFeedOptions options)
{
    if (session_.started())
        return false;
    startNetOutputs();
    startHistory(options.listeners);
    // The line with every feed's state and rate is read on this thread at
    // each display tick (the feeds keep it under their own locks), so that
    // nothing crosses over from the feeds' threads.
    session_.startFeeds(std::move(options));
    // Called once at start so the status line appears at once instead of at the first timer tick.
    showFeedsStatus();
    startWebMap("feed");
    startDisplayTimer();
    requestRepaint();
    return true;
}

void CVoskView::showFeedsStatus()
{
    if (session_.feeds())
        setFeedStatus(QStringLiteral("Feeds: ") + QString::fromStdString(session_.feeds()->status().text));
}

void CVoskView::setFeedStatus(const QString& text)
{
    // Ignored with no feed running or when the text is unchanged, so feedStatusChanged fires only
    // on a real change.
    if ((!session_.feed() && !session_.feeds()) || text == feedStatus_)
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
    if (session_.started()) {
        viewMessageBox(QStringLiteral("The radio is already running."), QStringLiteral("Take a feed"));
        return;
    }
    CFeedDialog dialog(this);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const auto& sources = dialog.sources();
    // A single source without a name goes through the plain feed path; any other list becomes a
    // merged feed.
    if (sources.size() == 1 && sources.front().name.isEmpty()) {
        startFeed(dialog.host(), dialog.port());
        return;
    }
    MergedFeedOptions options;
    for (const CFeedDialog::Source& source : sources) {
        FeedOptions feed;
        feed.host = source.host.toStdString();
        feed.port = source.port;
        feed.name = source.name.toStdString();
        options.feeds.push_back(std::move(feed));
    }
    startFeeds(std::move(options));
}

// ---------------------------------------------------------------------------
// Display timer

void CVoskView::startDisplayTimer()
{
    // QTimer::start restarts a running timer; TimerHandle is set to kDisplayTimerId as the mark
    // that a timer is on.
    displayTimer_.start(kDisplayTimerPeriodMs);
    displayState().TimerHandle = kDisplayTimerId;
}

bool CVoskView::killDisplayTimer()
{
    // Stopping fails when no timer runs under the remembered identifier.
    const bool running = displayTimer_.isActive() && displayState().TimerHandle == kDisplayTimerId;
    // Returns false, without stopping, when the timer is inactive or the handle is not
    // kDisplayTimerId.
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
    // The handle is cleared whether or not the stop worked, so a second stop reports "TimerHandle
    // == 0.".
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
    // The family name is cut to 31 characters before going to the dialog.
    initial.setFamily(ds.TextFontName.left(31));
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    // Pixels become points through the vertical DPI: a 20 px cell at 96 dpi starts the dialog at
    // 20 * 72 / 96 = 15 pt.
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
    CAtlasFolder dialog([this] { onCommand(Cmd::ViewMap); }, this);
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

CommandTable CVoskView::makeCommands()
{
    using T = CommandTable;
    // Builds the check-mark predicate for a view command: it is checked while the display state
    // shows that mode.
    auto shows = [this](int mode) { return [this, mode] { return state_.ViewMode.load() == mode; }; };
    return {
        T::commands(Cmd::FilterOff, Cmd::FilterAbove300, [this](int id) { setAltitudeFilter(id - Cmd::FilterOff); },
                    [this](int id) { return state_.AltitudeFilter == id - Cmd::FilterOff; }),
        T::commands(Cmd::OverrideAutoZoom, Cmd::OverrideZoom15, [this](int id) { setZoomOverride(zoomOverrideOf(id)); },
                    [this](int id) { return state_.ZoomOverride == zoomOverrideOf(id); }),
        T::command(Cmd::RadioFlightScanner, [this] { flightScannerCommand(); }),
        T::command(Cmd::RadioFeed, [this] { runFeedDialog(); }),
        T::command(Cmd::ViewMap,
                   [this] {
                       setViewMode(ViewModeMap);
                       setFrameTitle(kTitleMap);
                       enterMapView();
                       requestRepaint();
                   },
                   shows(ViewModeMap)),
        T::command(Cmd::ViewTextList,
                   [this] {
                       setViewMode(ViewModeText);
                       requestRepaint();
                   },
                   shows(ViewModeText)),
        T::command(Cmd::ViewTrekbuddyMapInfo,
                   [this] {
                       setViewMode(ViewModeMapInfo);
                       requestRepaint();
                   },
                   shows(ViewModeMapInfo)),
        T::command(Cmd::ViewStartDisplayTimer, [this] { startDisplayTimerCommand(); }),
        T::command(Cmd::ViewStopDisplayTimer, [this] { stopDisplayTimerCommand(kCaptionStopTimer); }),
        T::command(Cmd::ViewSetMaxTextRows, [this] { stopDisplayTimerCommand(kCaptionViewDestroy); }),
        T::command(Cmd::ViewSetTextFont, [this] { chooseTextFont(); }),
        // Handled, and nothing more.
        T::command(Cmd::ViewSetTextLineHeight, [] {}),
        T::command(Cmd::TrekbuddyAtlasZoom, [] {}),
        T::command(Cmd::Grid1km,
                   [this] {
                       // The program's plain message: application title and warning icon.
                       viewMessageBox(QStringLiteral("does this work"), QString::fromUtf8(Strings::AppTitle),
                                      QMessageBox::Warning);
                   }),
        T::command(Cmd::TrekbuddyAtlasFolder,
                   [this] {
                       runAtlasFolderDialog();
                       requestRepaint();
                   }),
        T::command(Cmd::TrekbuddyMakeAtlas, [this] { makeAtlasCommand(); }),
        T::command(Cmd::OptionsAutostart, [this] { runStartOptionsDialog(); }),
        T::command(Cmd::OptionsLabelPosition, [this] { runLabelPositionDialog(); }),
        T::command(Cmd::AccelHome, [this] { homeCommand(); }),
        // Read when the radio starts; a running radio keeps its path.
        T::command(Cmd::OptionsExtraSensitivity,
                   [] { Settings::setExtraSensitivity(!Settings::extraSensitivity()); },
                   [] { return Settings::extraSensitivity(); }),
        T::command(Cmd::OptionsNetOutputs, [this] { runNetOutputsDialog(); }),
        T::command(Cmd::OptionsHistory, [this] { runHistoryDialog(); }),
        T::command(Cmd::OptionsCoverageOutline, [this] { toggleCoverageOutline(); },
                   [] { return Settings::readDword(QStringLiteral("CoverageOutline")).value_or(0) != 0; }),
        T::command(Cmd::ViewStatistics, [this] { showStatistics(); }),
        T::command(Cmd::FilePlaybackHistory, [this] { playbackCommand(); }),
        T::command(Cmd::OptionsWebMap, [this] { runWebMapDialog(); }),
        T::command(Cmd::TrekbuddyMakePanFiles, [this] { makePanFilesCommand(); }),
        T::command(Cmd::TrekbuddyPrintZoomLevel, [this] { printZoomLevelCommand(); }),
        T::command(Cmd::DbImportJson, [this] { importJsonCommand(); }),
        T::command(Cmd::ViewShowAllAircraft, [this] { showAllAircraft(); }),
        T::command(Cmd::OptionsModernMap, [this] { setModernMap(!modernMap()); }, [this] { return modernMap(); }),
        T::command(Cmd::OptionsReceiverLocation, [this] { runReceiverLocationDialog(); }),
        T::command(Cmd::OptionsKilometres,
                   [this] {
                       Settings::setDistancesInKilometres(!Settings::distancesInKilometres());
                       emit detailsChanged();
                       requestRepaint();
                   },
                   [] { return Settings::distancesInKilometres(); }),
        T::command(Cmd::OptionsDescriptionsInLabels,
                   [this] {
                       Settings::setDescriptionsInLabels(!Settings::descriptionsInLabels());
                       requestRepaint();
                   },
                   [] { return Settings::descriptionsInLabels(); }),
        T::command(Cmd::BrotherSendFirmware, [this] { sendFirmwareCommand(); }),
    };
}

void CVoskView::setAltitudeFilter(int value)
{
    // The next paint applies it.
    state_.AltitudeFilter = value;
    commandStateChanged();
}

void CVoskView::setZoomOverride(int value)
{
    state_.ZoomOverride = value;
    commandStateChanged();
    if (map_) {
        // The map recomputes its geometry for the new level at once; without a map only the value
        // and the check marks change.
        map_->UpdateGeometry();
        requestRepaint();
    }
}

void CVoskView::startDisplayTimerCommand()
{
    DisplayState& ds = displayState();
    // An already running timer is stopped first, reporting a failed stop, so a restart never
    // leaves a stale handle.
    if (ds.TimerHandle != 0) {
        if (!killDisplayTimer())
            viewMessageBox(QStringLiteral("KillTimer(TimerHandle) failed."), kCaptionStopTimer);
        ds.TimerHandle = 0;
    }
    startDisplayTimer();
}

void CVoskView::makeAtlasCommand()
{
    CDialogMakeAtlas dialog(this);
    if (runDialog(dialog) == QDialog::Accepted && map_) {
        // A new default atlas: look its level up afresh.
        map_->ReadAtlasZoom();
        if (displayState().ViewMode.load() == ViewModeMap)
            map_->EnterMapView();
    }
    requestRepaint();
}

void CVoskView::homeCommand()
{
    // "The Home Key": the map goes to the middle of its level.
    if (map_) {
        // Does nothing without a map object.
        map_->Centre();
        requestRepaint();
    }
}

void CVoskView::mapWarning(const QString& text)
{
    viewMessageBox(text, QString::fromUtf8(Strings::AppTitle), QMessageBox::Warning);
}

// The map's tools need the map object.
void CVoskView::makePanFilesCommand()
{
    if (map_)
        OnTrekbuddyMakepanfiles(
            *map_, this, [this](QDialog& dialog) { return runDialog(dialog); },
            [this](const QString& text) { mapWarning(text); });
}

void CVoskView::printZoomLevelCommand()
{
    if (map_) {
        OnTrekbuddyPrintZoomLevel(*map_, this, [this](QDialog& dialog) { return runDialog(dialog); });
        requestRepaint();
    }
}

void CVoskView::importJsonCommand()
{
    // A warning box with the command's name comes up before the import dialog.
    mapWarning(QStringLiteral("OnDbImportfromjsonfiles"));
    CDialogDbImportfromjsonfiles dialog(this);
    runDialog(dialog);
    // What was imported shows in the details and labels.
    loadDescriptions();
}

void CVoskView::sendFirmwareCommand()
{
    CBrotherFirmware dialog(this);
    runDialog(dialog);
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
    // Modes without a painter, such as Replay, draw nothing.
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
        // Page Up moves 10 rows up and stops at 0.
        ds.ListFirstRow = ds.ListFirstRow < 10 ? 0 : ds.ListFirstRow - 10;
        break;
    case Qt::Key_PageDown:
        // Page Down moves only while the first row is below count - 15: with 30 aircraft it goes
        // 0, 10, 20 and stops.
        if (ds.ListFirstRow < listAircraftCount() - 15)
            ds.ListFirstRow += 10;
        break;
    case Qt::Key_End:
        // End shows the last ten rows, or the top when there are fewer than ten.
        ds.ListFirstRow = std::max(0, listAircraftCount() - 10);
        break;
    case Qt::Key_Home:
        ds.ListFirstRow = 0;
        break;
    case Qt::Key_Up:
        ds.ListFirstRow = std::max(0, ds.ListFirstRow - 1);
        break;
    case Qt::Key_Down:
        // Down has no upper limit here; the next refresh puts a first row past the end back to 0.
        ds.ListFirstRow = addSaturating(ds.ListFirstRow, 1);
        break;
    case Qt::Key_Plus:
        // Only the keypad's plus and minus change the font; the others fall through to the default
        // handling.
        if (!keypad)
            return false;
        // The height grows by 2 only while it is 71 or less, and shrinks by 2 only while it is 7
        // or more.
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
    // Keys with no virtual-key mapping (0), and any key without a map, are left to the default
    // handling.
    if (!map_ || key == 0)
        return false;
    // Esc lets the picked aircraft go as well.
    if (key == VirtualKey::Escape)
        selectAircraft(std::nullopt);
    // Any handled map key stops the pending centring, so a later resize will not move the map
    // back.
    centrePending_ = false;
    const MapInputResult result =
        modernMap() ? modernMapKeyPress(*map_, key, size()) : mapKeyPress(*map_, key, height());
    if (!result.handled)
        return false;
    requestRepaint();
    return true;
}

void CVoskView::keyPressEvent(QKeyEvent* event)
{
    // Map keys need the map object; other modes only get the default handling.
    const int mode = displayState().ViewMode.load();
    // In the list view Escape first drops the selection; without one it goes on to the list keys.
    if (mode == ViewModeText && event->key() == Qt::Key_Escape && selected_) {
        selectAircraft(std::nullopt);
        event->accept();
        return;
    }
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
    // Steps of 40 give nothing, nothing, then one notch when the sum reaches 120; the remainder is
    // then cleared, so a larger delta still yields one notch.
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
            centrePending_ = false;
            // Turning the wheel away from the user scrolls the list up by 10 rows, towards the
            // user down by 10 rows.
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
    // In the map view the wheel is taken even without a change of zoom, so it never reaches the
    // parent.
    if (delta != 0 && ds.ViewMode.load() == ViewModeMap && map_) {
        if (const int notch = wheelNotch(delta); notch != 0) {
            centrePending_ = false;
            // The modern map zooms about the cursor, through the levels the atlas has.
            if (modernMap() ? zoomAbout(*map_, notch, event->position().toPoint(), size())
                            : mapWheel(*map_, notch).repaint)
                requestRepaint();
        }
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void CVoskView::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int mode = displayState().ViewMode.load();
    // Once the user works the map, a new window size (the details panel
    // opening) leaves the map where it is.
    centrePending_ = false;
    if (event->button() == Qt::RightButton)
        rightButtonDown_ = at;
    const bool onMap = map_ && mode == ViewModeMap;
    // Below the 32-pixel top strip and outside the pan view, either button starts a drag on the
    // modern map; picking waits for the release.
    if (onMap && modernMap() && at.y() > 32 && !map_->PanViewActive() &&
        (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        // The modern map follows the mouse while a button is held.
        dragFrom_ = at;
        dragStart_ = at;
        dragged_ = false;
    } else if (event->button() == Qt::LeftButton && onMap && modernMap() && at.y() < 32 &&
               visibleRegion().rectCount() == 1 && modernStripClick(*map_, at.x(), size())) {
        requestRepaint();
    } else if (event->button() == Qt::LeftButton && onMap) {
        // The pan-view state is read before the click, as the click may change it; a click in the
        // pan view or in the strip picks nothing.
        const bool panView = map_->PanViewActive();
        const QRegion visible = visibleRegion();
        if (mapLeftClick(*map_, at, visible.boundingRect().size(), visible.rectCount() == 1,
                         [this] { runAtlasZoomDialog(); })
                .repaint)
            requestRepaint();
        if (!panView && at.y() > 32)
            pickAt(at);
    } else if (event->button() == Qt::LeftButton && mode == ViewModeText) {
        // A row of the list picks its aircraft.
        const int row = state_.ListFirstRow + (at.y() - 5) / std::max(1, textRowPitch(state_));
        const std::vector<Aircraft> aircraft = currentAircraft();
        if (at.y() >= 5 && row >= 0 && row < static_cast<int>(aircraft.size()))
            selectAircraft(aircraft[size_t(row)].address);
    }
    QWidget::mousePressEvent(event);
}

void CVoskView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragFrom_ && map_) {
        const QPoint at = event->position().toPoint();
        // The drag begins only after the mouse has moved more than 3 px (Manhattan distance) from
        // the press, so small jitter stays a click.
        if ((at - dragStart_).manhattanLength() > 3)
            dragged_ = true;
        if (dragged_ && at != *dragFrom_) {
            centrePending_ = false;
            panByPixels(*map_, at - *dragFrom_);
            dragFrom_ = at;
            // Shown at once: the map follows the mouse.
            repaint();
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CVoskView::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragFrom_) {
        // A release with no drag counts as a click only for the left button; a right press and
        // release on the modern map just ends the drag.
        const bool click = !dragged_ && event->button() == Qt::LeftButton;
        dragFrom_.reset();
        if (click)
            pickAt(event->position().toPoint());
        requestRepaint();
    } else if (event->button() == Qt::RightButton && map_ && displayState().ViewMode.load() == ViewModeMap) {
        // A right-button drag moves the map with the mouse.
        mapRightDrag(*map_, rightButtonDown_, event->position().toPoint());
        requestRepaint();
    }
    QWidget::mouseReleaseEvent(event);
}
