#pragma once
#include "session/receiver_session.h"
#include "tracking/aircraft.h"

#include <QFont>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

// What the view needs from outside itself: boxes, dialogs, the font chooser,
// how its session makes the receiver, and the aircraft it shows. The view
// gets one of these when it is built; tests hand in their own functions so
// that nothing modal appears and no stick is needed. A member left empty
// falls back to the standard one.
struct ViewServices {
    // Shows a modal box with an OK button and returns when it is closed.
    using MessageBox = std::function<void(QWidget* parent, const QString& text, const QString& caption,
                                          QMessageBox::Icon icon)>;
    // Runs a modal settings dialog and returns its result.
    using DialogRunner = std::function<int(QDialog& dialog)>;
    // The font dialog: the chosen font, or nothing when cancelled.
    using FontChooser = std::function<std::optional<QFont>(const QFont& initial)>;
    // Creates and starts the receiver of the view's session on a sample
    // source (the options name the listeners told of every accepted message:
    // the network outputs).
    using RadioFactory = ReceiverSession::RadioFactory;
    // The aircraft the view shows and counts in place of its session's,
    // newest first: a recording played to its end before the window was made
    // (a snapshot), or a test's list.
    using ShownAircraft = std::function<std::vector<Aircraft>()>;

    MessageBox messageBox;
    DialogRunner runDialog;
    FontChooser chooseFont;
    RadioFactory makeRadio;
    ShownAircraft aircraft;

    // QMessageBox, QDialog::exec, QFontDialog, CRadio, and the aircraft of
    // the view's session (no function of its own).
    static ViewServices standard();
    // This set with every empty member taken from the standard one.
    ViewServices completed() const;
};
