#include "ui/settings.h"
#include "ui/shell_services.h"
#include "app/vosk_app.h"
#include "support/gui_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

namespace {
QString storeFile;
}

QString defaultTestStoreFile()
{
    return storeFile;
}

// The map's test helpers use the same store here.
QString defaultMapTestStore()
{
    return storeFile;
}

void restoreDefaultTestHooks()
{
    Settings::setStoreFileForTests(storeFile);
    // Nothing modal may block a test run: boxes go to standard error, the
    // folder chooser is cancelled and links are not opened.
    ShellHooks::setMessageHook([](const QString& text) {
        std::fprintf(stderr, "[message box] %s\n", qPrintable(text));
    });
    ShellHooks::setChooseFolderHook([] { return QString(); });
    ShellHooks::setOpenUrlHook([](const QUrl&) {});
    ShellHooks::setQuestionHook([](const QString& text) {
        std::fprintf(stderr, "[question] %s\n", qPrintable(text));
        return false;
    });
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    CVoskApp app(argc, argv);
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder for the settings\n");
        return 1;
    }
    storeFile = settingsDir.filePath(QStringLiteral("NAVRO.conf"));
    restoreDefaultTestHooks();
    const int result = RUN_ALL_TESTS();
    app.ExitInstance();
    return result;
}
