/*
 * Makes a GUI application object when none exists, choosing the offscreen platform unless one is
 * set. argc and argv are static because Qt needs them to outlive the object.
 */
#include "cli/gui_application.h"

#include <QGuiApplication>

std::unique_ptr<QCoreApplication> guiApplication()
{
    if (QCoreApplication::instance())
        return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "aerovane-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}
