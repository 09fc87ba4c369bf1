#pragma once
#include "app/command_target.h"
#include "ui/display_state.h"
#include "app/qt_receiver_host.h"
#include "app/map_view_painters.h"
#include "app/view_painters.h"
#include "app/view_services.h"
#include "app/view_start_options.h"
#include "session/receiver_session.h"
#include "map/viewport.h"
#include "app/history_playback.h"
#include "history/recorder.h"
#include "tracking/aircraft.h"
#include "tracking/descriptions.h"
#include "webmap/web_map.h"

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QDialog;
class QPainter;
class CTrekbuddy;
class CStatisticsWindow;
struct MapAircraft;

// The one view: paints the current view mode, takes keys, wheel and mouse,
// and carries out the view's commands. What it shows comes from its
// receiver session, which it starts as the options and commands ask.
class CVoskView : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    explicit CVoskView(QWidget* parent = nullptr, const ViewServices& services = ViewServices::standard(),
                       ViewStartOptions start = {});
    ~CVoskView() override;

    // The framework sends an initial update when the document is created and
    // again after File New / File Open; only the first one acts.
    void OnInitialUpdate();

    // Paints the current view mode onto any device (screen, printer, image)
    // with the painter set for that mode; changes nothing.
    void OnDraw(QPainter& painter, const QRect& area) const;

    // The painter of one view mode (replacing any before); a mode without
    // one draws nothing.
    void setPainter(int viewMode, std::unique_ptr<ViewPainter> painter);

    // The view's display state. The view's commands, its dialogs and the
    // receiver host change it; painters only read it. Tests may set it up
    // directly (the frame's check marks then follow at the next command).
    const DisplayState& displayState() const { return state_; }
    DisplayState& displayState() { return state_; }

    // What a display timer tick does: the rules that follow a shown frame
    // (a list scrolled past its end goes back to the top; the receiver's
    // status page, once shown, gives way to the start view), then a repaint.
    void refreshDisplay();

    // The radio (or the feed), once started, runs until the view is deleted.
    bool radioRunning() const { return session_.started(); }
    bool displayTimerRunning() const { return displayTimer_.isActive(); }
    CTrekbuddy* map() const { return map_.get(); }

    // Font dialog arithmetic: P tenths of a point give a font height of P/10
    // pixels and a row pitch of P/8.
    struct TextFontSize {
        int fontHeight;
        int lineHeight;
    };
    static TextFontSize textFontSizeFromTenths(int tenthsOfPoint);

    // The host the receiver threads report to while this view lives.
    QtReceiverHost& qtReceiverHost() { return host_; }

    // Number of repaints requested so far (tests).
    int repaintRequests() const { return repaintRequests_; }

    // The aircraft the list shows: the services' own, or the session's.
    std::vector<Aircraft> currentAircraft() const;

    // What receives for this view: the radio or a feed, and the network outputs.
    const ReceiverSession& session() const { return session_; }

    // Takes the aircraft from another receiver instead of the stick (one
    // receiver in the view's life, as with the radio). False when one has
    // been started.
    bool startFeed(const QString& host, uint16_t port);
    // Takes several receivers' feeds into one table (a reply heard by
    // several counted once). False when a receiver has been started.
    bool startFeeds(MergedFeedOptions options);
    // "Feed: connected to ...", "Feeds: NAME: connected to ..., N msg/s | ...",
    // empty without a feed.
    QString feedStatus() const { return feedStatus_; }
    // "Web map: http://127.0.0.1:8080/", empty while none is served.
    QString webMapStatus() const { return webMapStatus_; }
    const WebMap& webMap() const { return webMap_; }

    // The map's style: the modern one (Options -> "Modern map", or
    // --map-style for one run) or the classic one.
    bool modernMap() const;
    // The aircraft picked on the map or in the list (it stays picked through
    // refreshes and zooms; Esc lets it go).
    std::optional<uint32_t> selectedAircraft() const { return selected_; }
    void selectAircraft(std::optional<uint32_t> address);
    // The details of the picked aircraft as rich text; empty without one.
    QString selectedDetailsHtml() const;
    // Where the receiver is: this run's, else the stored one.
    std::optional<ReceiverLocation> receiverLocation() const;
    // The imported descriptions (read off the window thread at start and
    // after each import); none until read or when there is no file.
    std::shared_ptr<const DescriptionIndex> descriptions() const;
    // Reads the description file again, off the window thread;
    // descriptionsLoaded() follows.
    void loadDescriptions();
    // The modern map opens on the receiver, else on the aircraft (nothing in
    // the classic style).
    void centreModernMap();
    // The map's inputs beyond the display state.
    MapOverlayInputs mapInputs() const;
    // The aircraft on the map as drawn.
    std::vector<MapAircraft> mapAircraft() const;

    // The history the radio or feed keeps (nullptr: none), the Statistics
    // window while it is open, and the playback while one runs.
    HistoryRecorder* historyRecorder() const { return history_.get(); }
    CStatisticsWindow* statisticsWindow() const;
    HistoryPlayback* playback() const { return playback_.get(); }
    CPlaybackControls* playbackControls() const;
    // Plays back the stored positions of [fromMs, toMs] on the map (reading
    // the store off the window thread); false with a box when there are none.
    bool startPlayback(uint64_t fromMs, uint64_t toMs);
    void stopPlayback();
    // Options -> "Coverage outline": the farthest range per bearing of the
    // last 24 hours drawn around the receiver on the map (DWORD "CoverageOutline").
    void setCoverageOutline(const std::vector<CoverageCell>& cells);

signals:
    void feedStatusChanged(const QString& text);
    // The aircraft table reached its size cap (and drops the least heard), or no longer holds that many.
    void aircraftTableFullChanged(bool full);
    // From the feed's thread: a new status text waits in pendingFeedStatus_.
    void feedStatusPosted();
    void selectionChanged();
    // The picked aircraft's details may have changed (every refresh).
    void detailsChanged();
    void descriptionsLoaded();
    void webMapStatusChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int wheelRemainder_ = 0; // wheel steps not yet amounting to a notch
    CommandTable makeCommands();
    void requestRepaint();
    void setViewMode(int mode);
    void onReceiverViewMode();
    void leaveStatusPage();
    void viewMessageBox(const QString& text, const QString& caption, QMessageBox::Icon icon = QMessageBox::NoIcon);
    void setFrameTitle(const QString& title);
    void enterMapView();
    void showViewMode(int mode);
    void runAtlasZoomDialog();
    bool handleMapKey(QKeyEvent* event);
    // Whole wheel notches from the steps of smooth wheels and touchpads: +1
    // or -1 once a notch is complete, else 0.
    int wheelNotch(int delta);
    void applyStartOptions();

    void startRadio(const SampleSource& source);
    // The recorder for the next receiver, as the settings ask (a box says why
    // when the store cannot be opened; receiving goes on without it).
    void startHistory(std::vector<MessageListener*>& listeners);
    void runHistoryDialog();
    void showStatistics();
    void playbackCommand();
    void toggleCoverageOutline();
    void reloadCoverageOutline();
    void paintHistoryUnderlay(QPainter& painter, const MapProjection& projection) const;
    std::vector<Aircraft> playbackAircraft() const;
    void flightScannerCommand();
    // The session's network outputs as the settings ask for them (none when
    // off or when they cannot listen; the box says why).
    void startNetOutputs();
    void runNetOutputsDialog();
    // The web map on the session as the settings ask for it (none when off
    // or when it cannot listen; the box says why).
    void startWebMap(const char* sourceKind);
    void runWebMapDialog();
    void runFeedDialog();
    void setFeedStatus(const QString& text);
    void showFeedsStatus();
    void startDisplayTimer();
    bool killDisplayTimer();
    void stopDisplayTimerCommand(const QString& caption);
    void chooseTextFont();
    int runDialog(QDialog& dialog);
    void runAtlasFolderDialog();
    void runStartOptionsDialog();
    void runLabelPositionDialog();
    void setAltitudeFilter(int value);
    void setZoomOverride(int value);
    void startDisplayTimerCommand();
    void makeAtlasCommand();
    void homeCommand();
    void makePanFilesCommand();
    void printZoomLevelCommand();
    void importJsonCommand();
    void sendFirmwareCommand();
    void mapWarning(const QString& text);

    void showAllAircraft();
    void runReceiverLocationDialog();
    void setModernMap(bool on);
    // A left click that did not drag: picks what is under it.
    void pickAt(QPoint at);

    int listAircraftCount() const;
    bool handleTextKey(QKeyEvent* event);

    DisplayState state_;
    ViewServices services_;
    std::map<int, std::unique_ptr<ViewPainter>> painters_;
    const ViewStartOptions start_;
    int statusPageTicks_ = 0; // refreshes seen in the status page
    // Declared before the session, so that it outlives the receiver that tells it of messages.
    std::unique_ptr<HistoryRecorder> history_;
    // The feed's latest text, handed from its thread under the lock (declared
    // before the session, which stops the feed, so that they outlive it).
    std::mutex feedStatusMutex_;
    QString pendingFeedStatus_;
    ReceiverSession session_;
    QString feedStatus_;
    bool aircraftTableFull_ = false;
    // Declared after the session it reads, so that it is gone first.
    WebMap webMap_;
    QString webMapStatus_;
    std::unique_ptr<CTrekbuddy> map_; // made at the first initial update
    QTimer displayTimer_;
    bool initialUpdateDone_ = false;
    QtReceiverHost host_;
    ReceiverHost* previousHost_ = nullptr;
    QPoint rightButtonDown_;
    // A drag of the modern map: where the mouse was last, and whether it
    // has moved far enough to be a drag rather than a click.
    std::optional<QPoint> dragFrom_;
    QPoint dragStart_;
    bool dragged_ = false;
    std::optional<uint32_t> selected_;
    // The modern map opened centred and the user has not moved it yet: a
    // new window size centres it again (the first one arrives late).
    bool centrePending_ = false;
    mutable std::mutex descriptionsLock_;
    std::shared_ptr<const DescriptionIndex> descriptions_;
    std::thread descriptionsReader_;
    int repaintRequests_ = 0;
    QPointer<CStatisticsWindow> statistics_;
    std::unique_ptr<HistoryPlayback> playback_;
    QPointer<CPlaybackControls> playbackControls_;
    std::vector<CoverageCell> coverageOutline_;
    bool coverageLoading_ = false;
    QTimer coverageTimer_;
    std::thread coverageLoader_; // joined before the next load and by the destructor
};
