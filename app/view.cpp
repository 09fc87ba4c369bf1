#include "app/view.h"

#include "app/commands.h"
#include "app/display_state.h"
#include "app/main_frame.h"
#include "app/settings.h"
#include "app/settings_dialogs.h"
#include "app/strings.h"
#include "app/text_list.h"
#include "base/log.h"
#include "pipeline/radio.h"

#include <QDialog>
#include <QFontDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPaintEvent>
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
CVoskView::MessageBoxHook messageBoxHook;
CVoskView::DialogHook dialogHook;
CVoskView::FontChooser fontChooser;
CVoskView::RadioFactory radioFactory;
CVoskView::AircraftSource aircraftSource;

void viewMessageBox(QWidget* parent, const QString& text, const QString& caption,
                    QMessageBox::Icon icon = QMessageBox::NoIcon)
{
    if (messageBoxHook) {
        messageBoxHook(text, caption);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

int addSaturating(int value, int step) { return value > INT_MAX - step ? INT_MAX : value + step; }

} // namespace

CVoskView::CVoskView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    DisplayState& ds = displayState();
    ds.TextFontName = QStringLiteral("Trebuchet MS");
    ds.TextFontHeight = 20;
    ds.clearRadioStatusLines();

    displayTimer_.setTimerType(Qt::CoarseTimer);
    connect(&displayTimer_, &QTimer::timeout, this, &CVoskView::requestRepaint);

    host_.setBoxParent(this);
    previousHost_ = setReceiverHost(&host_);
}

CVoskView::~CVoskView()
{
    DisplayState& ds = displayState();
    if (ds.TimerHandle != 0) {
        if (!killDisplayTimer())
            viewMessageBox(nullptr, QStringLiteral("KillTimer(TimerHandle) failed."), kCaptionViewDestroy);
        ds.TimerHandle = 0;
    }
    displayTimer_.stop();

    // Deleting the radio waits for the receiver threads; a box one of them
    // is waiting for must not hold that up.
    host_.releaseWaitingBoxes();
    host_.setBoxParent(nullptr);
    radio_.reset();
    // The map object goes last.
    map_ = nullptr;
    setReceiverHost(previousHost_);
}

void CVoskView::setStartupSource(const std::optional<SampleSource>& source) { startupSource = source; }
void CVoskView::setMessageBoxHookForTests(MessageBoxHook hook) { messageBoxHook = std::move(hook); }
void CVoskView::setDialogHookForTests(DialogHook hook) { dialogHook = std::move(hook); }
void CVoskView::setFontChooserForTests(FontChooser chooser) { fontChooser = std::move(chooser); }
void CVoskView::setRadioFactoryForTests(RadioFactory factory) { radioFactory = std::move(factory); }
void CVoskView::setAircraftSourceForTests(AircraftSource source) { aircraftSource = std::move(source); }

CVoskView::TextFontSize CVoskView::textFontSizeFromTenths(int tenthsOfPoint)
{
    return {tenthsOfPoint / 10, tenthsOfPoint / 8};
}

void CVoskView::requestRepaint()
{
    ++repaintRequests_;
    update();
}

void CVoskView::setFrameTitle(const QString& title) { window()->setWindowTitle(title); }

void CVoskView::enterMapView()
{
    // Probing the level and updating the geometry need the map object.
    if (!map_)
        return;
}

// ---------------------------------------------------------------------------
// Start-up

void CVoskView::OnInitialUpdate()
{
    if (initialUpdateDone_)
        return;
    initialUpdateDone_ = true;
    // The map object would be created here; without it map painting and the
    // map commands stay silent.
    applyStartOptions();
}

void CVoskView::applyStartOptions()
{
    DisplayState& ds = displayState();
    if (startupSource) {
        startRadio(*startupSource);
        ds.ViewMode.store(ViewModeText);
        setFrameTitle(kTitleList);
        return;
    }

    if (const auto startRadioValue = Settings::readDword(QStringLiteral("StartRadio")); startRadioValue && *startRadioValue != 0)
        startRadio(SampleSource{});

    const auto startView = Settings::readDword(QStringLiteral("Startview"));
    if (!startView)
        return;
    switch (*startView) {
    case 0:
        ds.ViewMode.store(ViewModeText);
        setFrameTitle(kTitleList);
        break;
    case 1:
        ds.ViewMode.store(ViewModeMap);
        setFrameTitle(kTitleMap);
        enterMapView();
        break;
    case 2:
        ds.ViewMode.store(ViewModeReplay);
        setFrameTitle(kTitleReplay);
        break;
    default:
        ds.ViewMode.store(ViewModeText);
        break;
    }
}

void CVoskView::startRadio(const SampleSource& source)
{
    // A new log file for the new receiver.
    processLog().close();
    radioStarted_ = true;
    radio_ = radioFactory ? radioFactory(source) : std::make_unique<CRadio>(source);
    startDisplayTimer();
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
        viewMessageBox(this, QStringLiteral("TimerHandle == 0."), caption);
        return;
    }
    if (killDisplayTimer())
        viewMessageBox(this, QStringLiteral("KillTimer(TimerHandle) OK."), caption);
    else
        viewMessageBox(this, QStringLiteral("KillTimer(TimerHandle) failed."), caption);
    ds.TimerHandle = 0;
}

// ---------------------------------------------------------------------------
// Font dialog

void CVoskView::chooseTextFont()
{
    DisplayState& ds = displayState();
    QFont initial = ds.FontDialogFontSet ? ds.FontDialogFont : QFont();
    initial.setFamily(ds.TextFontName.left(31));
    initial.setPixelSize(std::max(1, ds.TextLineHeight));

    std::optional<QFont> chosen;
    if (fontChooser) {
        chosen = fontChooser(initial);
    } else {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, initial, nullptr);
        if (ok)
            chosen = font;
    }
    if (!chosen)
        return;

    int tenths;
    if (chosen->pointSizeF() > 0) {
        tenths = qRound(chosen->pointSizeF() * 10.0);
    } else {
        // A size given in pixels: convert through the screen's resolution.
        const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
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
    if (dialogHook)
        return dialogHook(dialog);
    return dialog.exec();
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
    CLabelposition dialog(this);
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
    case Cmd::Grid1km:
    case Cmd::OptionsAutostart:
    case Cmd::OptionsLabelPosition:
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
        return true;
    }
    if (id >= Cmd::OverrideAutoZoom && id <= Cmd::OverrideZoom15) {
        ds.ZoomOverride = id == Cmd::OverrideAutoZoom ? 0 : 9 + (id - Cmd::OverrideZoom9);
        if (map_)
            requestRepaint();
        return true;
    }

    switch (id) {
    case Cmd::RadioFlightScanner:
        // One receiver at a time: the receiver state is process-wide.
        if (radioStarted_)
            viewMessageBox(this, QStringLiteral("The radio is already running."), QStringLiteral("Flight scanner"));
        else
            startRadio(SampleSource{});
        return true;
    case Cmd::ViewMap:
        ds.ViewMode.store(ViewModeMap);
        setFrameTitle(kTitleMap);
        enterMapView();
        requestRepaint();
        return true;
    case Cmd::ViewTextList:
        ds.ViewMode.store(ViewModeText);
        requestRepaint();
        return true;
    case Cmd::ViewTrekbuddyMapInfo:
        ds.ViewMode.store(ViewModeMapInfo);
        requestRepaint();
        return true;
    case Cmd::ViewStartDisplayTimer:
        if (ds.TimerHandle != 0) {
            if (!killDisplayTimer())
                viewMessageBox(this, QStringLiteral("KillTimer(TimerHandle) failed."), kCaptionStopTimer);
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
        viewMessageBox(this, QStringLiteral("does this work"), QString::fromUtf8(Strings::AppTitle),
                       QMessageBox::Warning);
        return true;
    case Cmd::TrekbuddyAtlasFolder:
        runAtlasFolderDialog();
        requestRepaint();
        return true;
    case Cmd::OptionsAutostart:
        runStartOptionsDialog();
        return true;
    case Cmd::OptionsLabelPosition:
        runLabelPositionDialog();
        return true;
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
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Painting

namespace {

void drawClientRectangle(QPainter& painter, const QRect& area)
{
    painter.save();
    QPen pen(QColor(190, 190, 190));
    pen.setWidth(0);
    painter.setPen(pen);
    painter.setBrush(Qt::black);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.restore();
}

} // namespace

void CVoskView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(painter, rect());
}

void CVoskView::OnDraw(QPainter& painter, const QRect& area)
{
    // Inside a frame, nothing is shown without a document.
    if (const auto* frame = qobject_cast<const CMainFrame*>(window()); frame && !frame->document())
        return;
    DisplayState& ds = displayState();
    switch (ds.ViewMode.load()) {
    case ViewModeText:
        drawClientRectangle(painter, area);
        paintAircraftList(painter, aircraftSnapshot(), ds);
        break;
    case ViewModeMap:
        // The map and its aircraft need the map object.
        break;
    case ViewModeMapInfo:
        // The information page needs the map object.
        break;
    case ViewModeRadioStatus:
        paintRadioStatus(painter, area);
        break;
    case ViewModeReplay:
    default:
        break;
    }
}

void CVoskView::paintRadioStatus(QPainter& painter, const QRect& area)
{
    DisplayState& ds = displayState();
    drawClientRectangle(painter, area);

    painter.save();
    painter.setFont(textFont(ds.TextFontName, ds.TextFontHeight));
    const auto lines = ds.radioStatusLines();
    for (int k = 0; k < RadioStatusLineCount; ++k)
        drawTextLine(painter, 15, 5 + k * ds.TextLineHeight, lines[static_cast<size_t>(k)]);
    painter.restore();

    // The set-up lines stay until the next paint, which shows the start view.
    if (startupSource) {
        // Started on a recording: the aircraft list is what was asked for.
        ds.ViewMode.store(ViewModeText);
        return;
    }
    if (const auto startView = Settings::readDword(QStringLiteral("Startview")); startView && *startView <= 2)
        ds.ViewMode.store(static_cast<int32_t>(*startView));
}

// ---------------------------------------------------------------------------
// Keys and wheel

std::vector<Aircraft> CVoskView::aircraftSnapshot() const
{
    if (aircraftSource)
        return aircraftSource();
    return radio_ ? radio_->aircraftSnapshot() : std::vector<Aircraft>{};
}

int CVoskView::listAircraftCount() const
{
    const size_t count = aircraftSource ? aircraftSource().size() : radio_ ? radio_->aircraftCount() : 0;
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

void CVoskView::keyPressEvent(QKeyEvent* event)
{
    // Map keys need the map object; other modes only get the default handling.
    if (displayState().ViewMode.load() == ViewModeText && handleTextKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CVoskView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    DisplayState& ds = displayState();
    if (delta != 0 && ds.ViewMode.load() == ViewModeText) {
        // Touchpads and smooth wheels send many small steps: a turn is a
        // whole notch (120) of them, or the list would race to its end.
        if ((wheelRemainder_ > 0) != (delta > 0))
            wheelRemainder_ = 0;
        wheelRemainder_ += delta;
        if (wheelRemainder_ >= 120 || wheelRemainder_ <= -120) {
            // The list follows at the next paint.
            if (wheelRemainder_ > 0)
                ds.ListFirstRow = std::max(0, ds.ListFirstRow - 10);
            else
                ds.ListFirstRow = addSaturating(ds.ListFirstRow, 10);
            wheelRemainder_ = 0;
        }
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void CVoskView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        rightButtonDown_ = event->position().toPoint();
    QWidget::mousePressEvent(event);
}
