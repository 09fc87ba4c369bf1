// Reading one value from a large settings file after the first read: the
// file is parsed once while it does not change, not again for every value.
#include "ui/settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_SettingsReadFromA35MegabyteFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NAVRO.conf"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("[General]\nAtlasZoom=@ByteArray(dword:00000008)\n");
        const QByteArray line = "=a\\x41b" + QByteArray(36, 'x') + "\n";
        for (int i = 0; i < 700000; ++i)
            f.write("Junk" + QByteArray::number(i) + line);
    }
    Settings::setStoreFileForTests(path);
    Settings::readDword(QStringLiteral("AtlasZoom")); // the first read parses the file
    for (auto _ : state)
        benchmark::DoNotOptimize(Settings::readDword(QStringLiteral("AtlasZoom")));
    Settings::setStoreFileForTests(QString());
}
BENCHMARK(BM_SettingsReadFromA35MegabyteFile)->Unit(benchmark::kMillisecond);
