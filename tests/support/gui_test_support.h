#pragma once
#include <QImage>
#include <QString>

// The settings file every GUI test uses unless it points the store elsewhere;
// the user's own settings are never touched.
QString defaultTestStoreFile();

// Puts back what the test program's main installed: the default settings file
// and message, folder and link hooks that show nothing.
void restoreDefaultTestHooks();

// Saves a rendered picture as NAME.png in the folder named by
// AEROVANE_SCREENSHOT_DIR, when that is set, for a person to look at.
inline void saveScreenshot(const QImage& image, const char* name)
{
    const QString dir = qEnvironmentVariable("AEROVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        image.save(dir + u'/' + QString::fromUtf8(name) + QStringLiteral(".png"));
}

#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
