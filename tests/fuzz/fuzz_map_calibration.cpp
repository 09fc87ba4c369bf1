// An OziExplorer calibration (".map") file as the map reads it: a one-level
// atlas whose calibration is the input, then the geometry, bounds, point
// placement and zoom remapping worked out from it.
#include "map/trekbuddy.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Built once through the static in the entry point. The folder and its tiles last until exit, and
// each run only rewrites the calibration file.
struct Atlas {
    QTemporaryDir dir;
    QString map;
    Atlas()
    {
        const QString level = dir.path() + QStringLiteral("/fuzz_11");
        if (!QDir().mkpath(level + QStringLiteral("/set")))
            std::abort();
        // The level folder holds a set folder of three white 256 by 256 tiles named after the
        // level, with the calibration file beside it.
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(Qt::white);
        for (const char* name : {"/set/fuzz_11_0_0.png", "/set/fuzz_11_256_0.png", "/set/fuzz_11_0_256.png"})
            tile.save(level + QLatin1String(name));
        map = level + QStringLiteral("/fuzz_11.map");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Atlas atlas;
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    // The text is first parsed on its own, then again through the map from the file.
    parseMapCalibration(text);

    QFile file(atlas.map);
    // A failed or short write aborts, because the map would otherwise read the previous run's
    // calibration.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        std::abort();
    file.close();

    TrekbuddyServices services;
    services.message = [](const QString&) {};
    services.atlasFolder = atlas.dir.path();
    services.startZoom = 11;
    CTrekbuddy map(services);
    map.ProbeLevel();
    map.UpdateGeometry();
    // The 640 by 480 projection is probed at the calibrated top-left corner, at the bounds' centre
    // and at the window centre. After a pan and a zoom remap, the geometry is worked out again for
    // 1920 by 1080.
    const MapProjection small = map.projection({640, 480});
    const WindowBounds& b = small.bounds();
    small.toWindow(map.calibration().TopLeftLat, map.calibration().TopLeftLon);
    small.toWindow((b.TopLatitude + b.BottomLatitude) / 2, (b.LeftLongitude + b.RightLongitude) / 2);
    small.toPosition({320, 240});
    map.PanBy(1, 1, PanGeometry::MarkStale);
    map.SavePanForZoom();
    map.RemapPanAfterZoom();
    map.UpdateGeometry();
    map.projection({1920, 1080});
    return 0;
}
