#pragma once
#include <functional>
#include <initializer_list>

class QWidget;

// Long work of the dialogs (imports, images, USB transfers) runs off the
// window thread while the window keeps painting.

// Runs `work` on a thread of its own and returns when it is done; meanwhile
// the calling (window) thread goes on handling events. Callers disable what
// must not be clicked again while it runs.
void runOffWindowThread(const std::function<void()>& work);

// From any thread: runs `fn` on the window thread and waits for it (message
// boxes asked for by work running off the window thread).
void runOnWindowThread(const std::function<void()>& fn);

// runOffWindowThread with the dialog's controls disabled meanwhile, except
// those in `keepEnabled` (a Cancel that stops the work, a progress bar).
void runWithControlsDisabled(QWidget* dialog, const std::function<void()>& work,
                             std::initializer_list<QWidget*> keepEnabled = {});
