#pragma once
#include "app/command_target.h"
#include "app/qt_receiver_host.h"
#include "receiver/samples.h"
#include "tracking/aircraft.h"

#include <QFont>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QPainter;
class CRadio;
class CTrekbuddy;

// The one view: paints the current view mode and carries out the view's commands.
class CVoskView : public QWidget, public CommandTarget {
    Q_OBJECT
public:
    explicit CVoskView(QWidget* parent = nullptr);
    ~CVoskView() override;

    // The framework sends an initial update when the document is created and
    // again after File New / File Open; only the first one acts.
    void OnInitialUpdate();

    // Paints the current view mode onto any device (screen, printer, image).
    void OnDraw(QPainter& painter, const QRect& area);

    bool hasCommandHandler(int id) const override;
    bool onCommand(int id) override;
    void onUpdateCommand(int id, CommandUi& ui) override;

    // Where the receiver takes its samples from when the program starts with
    // a recording (--replay); such a start always starts the radio and shows
    // the aircraft list. Set before the first initial update.
    static void setStartupSource(const std::optional<SampleSource>& source);

    // The radio, once started, runs until the view is deleted.
    bool radioRunning() const { return radioStarted_; }
    // The aircraft its radio has heard, newest first (none before a start).
    std::vector<Aircraft> aircraftSnapshot() const;
    bool displayTimerRunning() const { return displayTimer_.isActive(); }
    CTrekbuddy* map() const { return map_; }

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

    // Every message box of the view goes through here; tests may intercept.
    using MessageBoxHook = std::function<void(const QString& text, const QString& caption)>;
    static void setMessageBoxHookForTests(MessageBoxHook hook);
    // Modal settings dialogs; the hook returns the dialog's result instead of running it.
    using DialogHook = std::function<int(QDialog& dialog)>;
    static void setDialogHookForTests(DialogHook hook);
    // The font dialog: returns the chosen font, or nothing when cancelled.
    using FontChooser = std::function<std::optional<QFont>(const QFont& initial)>;
    static void setFontChooserForTests(FontChooser chooser);
    // Creating the receiver object.
    using RadioFactory = std::function<std::unique_ptr<CRadio>(const SampleSource& source)>;
    static void setRadioFactoryForTests(RadioFactory factory);
    // The aircraft the list shows and counts (default: the aircraft table).
    using AircraftSource = std::function<std::vector<Aircraft>()>;
    static void setAircraftSourceForTests(AircraftSource source);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int wheelRemainder_ = 0; // wheel steps not yet amounting to a notch
    void requestRepaint();
    void setFrameTitle(const QString& title);
    void enterMapView();
    void applyStartOptions();

    void startRadio(const SampleSource& source);
    void startDisplayTimer();
    bool killDisplayTimer();
    void stopDisplayTimerCommand(const QString& caption);
    void chooseTextFont();
    int runDialog(QDialog& dialog);
    void runAtlasFolderDialog();
    void runStartOptionsDialog();
    void runLabelPositionDialog();

    void paintRadioStatus(QPainter& painter, const QRect& area);
    int listAircraftCount() const;
    bool handleTextKey(QKeyEvent* event);

    std::unique_ptr<CRadio> radio_;
    CTrekbuddy* map_ = nullptr; // none until the atlas code provides it
    QTimer displayTimer_;
    bool initialUpdateDone_ = false;
    bool radioStarted_ = false;
    QtReceiverHost host_;
    ReceiverHost* previousHost_ = nullptr;
    QPoint rightButtonDown_;
    int repaintRequests_ = 0;
};
