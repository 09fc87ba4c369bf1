// A stop signal while boxes and dialogs are open: the program's handler ends
// each one (every exec() returns), also those a handler opens after the
// previous one ended.
#include "app/vosk_app.h"
#include "dialogs/import_dialog.h"
#include "dialogs/settings_dialogs.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

TEST(StopWhileModal, TheMapsBoxTheSettingsAndAToolDialogEachEnd)
{
    CVoskApp* app = CVoskApp::instance();
    ASSERT_NE(app, nullptr);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(100, app, [app] { app->closeEverything(2000); });
    // Should any be left open, the test ends it after 10 s and fails.
    bool rescued = false;
    QTimer rescue;
    rescue.setInterval(10000);
    QObject::connect(&rescue, &QTimer::timeout, [&rescued] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            rescued = true;
            dialog->done(QDialog::Rejected);
        }
    });
    rescue.start();

    // The map's box about the settings, as the widget shell shows it ...
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Vosk"),
                    QStringLiteral("An error occurred opening or creating the registry key\nHKEY_CURRENT_USER\n"
                                   "Software\\NAVRO"),
                    QMessageBox::Ok);
    box.exec();
    // ... then, as a handler goes on, a settings dialog and a tool's dialog.
    CAtlasZoom settings;
    settings.exec();
    CDialogDbImportfromjsonfiles import;
    import.exec();

    EXPECT_FALSE(rescued);
    EXPECT_LT(clock.elapsed(), 5000);
    QTest::qWait(2100); // the sweep ends before the next test
}
