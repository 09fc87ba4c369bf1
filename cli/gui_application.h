#pragma once
#include <QCoreApplication>

#include <memory>

// Drawing text into tiles needs a GUI application object, though no window
// is shown; the offscreen platform works without a display. Nothing when the
// process has an application object already.
std::unique_ptr<QCoreApplication> guiApplication();
