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

// From the work of runOffWindowThread: runs `fn` on the window thread and
// waits for it (message boxes the work asks for). Elsewhere runs it at once.
void runOnWindowThread(const std::function<void()>& fn);

// From the work of runOffWindowThread: has `fn` run on the window thread
// without waiting (progress); all are run before runOffWindowThread returns.
// Elsewhere runs it at once.
void postToWindowThread(std::function<void()> fn);

// runOffWindowThread with the dialog's controls disabled meanwhile, except
// those in `keepEnabled` (a Cancel that stops the work, a progress bar).
void runWithControlsDisabled(QWidget* dialog, const std::function<void()>& work,
                             std::initializer_list<QWidget*> keepEnabled = {});
