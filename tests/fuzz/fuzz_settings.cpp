// The settings file (NAVRO.conf) as the program reads it: every value the
// program reads, as a DWORD and as a string, the map's stored zoom, then a
// write of one value, which must read back as written when it succeeds.
#include "ui/settings.h"
#include "map/trekbuddy.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    static int round = 0;
    // QSettings caches a file by name, size and time: a new name each run
    // makes sure this input is what is read.
    const QString path = dir.filePath(QStringLiteral("NAVRO%1.conf").arg(round++ % 64));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    Settings::setStoreFileForTests(path);

    static const char* const kNames[] = {"AtlasZoom", "ExtraSensitivity", "LabelPosition",
                                         "StartRadio", "Startview", "AtlasFolder"};
    Settings::keyExists();
    Settings::createKey();
    for (const char* name : kNames) {
        Settings::readDword(QLatin1String(name));
        Settings::readString(QLatin1String(name));
    }
    Settings::extraSensitivity();
    TrekbuddyServices services;
    services.message = [](const QString&) {};
    services.atlasFolder = dir.path();
    CTrekbuddy map(services);
    map.ReadAtlasZoom();

    const uint32_t value = size > 0 ? data[0] : 7;
    if (Settings::writeDword(QStringLiteral("StartRadio"), value) &&
        Settings::readDword(QStringLiteral("StartRadio")) != value)
        std::abort(); // a write reported as done that did not stick
    Settings::setStoreFileForTests(QString());
    QFile::remove(path);
    return 0;
}
