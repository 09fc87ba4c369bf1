/*
 * Runs every map test under a Qt GUI application, on the offscreen platform unless QT_QPA_PLATFORM
 * is already set, with settings kept in a temporary folder's file and message boxes printed to
 * stderr instead of shown.
 */
#include "ui/settings.h"
#include "ui/shell_services.h"

#include <QGuiApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>

namespace {
QString unusedStore;
}

// Gives tests the settings store path that main sets before any test runs.
QString defaultMapTestStore() { return unusedStore; }

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Never the user's own settings, and nothing modal.
    QTemporaryDir settingsDir;
    unusedStore = settingsDir.filePath(QStringLiteral("NAVRO.conf"));
    Settings::setStoreFileForTests(unusedStore);
    ShellHooks::setMessageHook([](const QString& text) { std::fprintf(stderr, "[message box] %s\n", qPrintable(text)); });
    return RUN_ALL_TESTS();
}
