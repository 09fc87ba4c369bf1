#pragma once
#include "receiver/samples.h"
#include "tracking/aircraft.h"

#include <QFont>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CRadio;
class MessageListener;
class QDialog;
class QWidget;

// What the view needs from outside itself: boxes, dialogs, the font chooser,
// the receiver and the aircraft it shows. The view gets one of these when it
// is built; tests hand in their own functions so that nothing modal appears
// and no stick is needed. A member left empty falls back to the standard one.
struct ViewServices {
    // Shows a modal box with an OK button and returns when it is closed.
    using MessageBox = std::function<void(QWidget* parent, const QString& text, const QString& caption,
                                          QMessageBox::Icon icon)>;
    // Runs a modal settings dialog and returns its result.
    using DialogRunner = std::function<int(QDialog& dialog)>;
    // The font dialog: the chosen font, or nothing when cancelled.
    using FontChooser = std::function<std::optional<QFont>(const QFont& initial)>;
    // Creates and starts the receiver on a sample source, with `listeners`
    // told of every accepted message (the network outputs).
    using RadioFactory = std::function<std::unique_ptr<CRadio>(const SampleSource& source,
                                                               const std::vector<MessageListener*>& listeners)>;
    // The aircraft the list shows and counts, newest first; radio is the
    // view's running receiver, or null before it is started.
    using AircraftSource = std::function<std::vector<Aircraft>(const CRadio* radio)>;

    MessageBox messageBox;
    DialogRunner runDialog;
    FontChooser chooseFont;
    RadioFactory makeRadio;
    AircraftSource aircraft;

    // QMessageBox, QDialog::exec, QFontDialog, CRadio and the aircraft table.
    static ViewServices standard();
    // This set with every empty member taken from the standard one.
    ViewServices completed() const;
};
