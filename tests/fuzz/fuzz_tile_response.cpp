// A tile server's answer as the atlas maker takes it: the input's first line
// is a Retry-After value, the rest the body, which becomes a tile only when
// it is a whole PNG or JPEG of 256 x 256 pixels. Aborts on a breach.
#include "atlas/tile_check.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The image plugins (JPEG) are found through the application.
    static int argc = 1;
    static char name[] = "fuzz_tile_response";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = input.indexOf('\n');
    if (retryAfterSeconds(input.left(lineEnd < 0 ? input.size() : lineEnd)) < -1)
        std::abort();
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);
    const QByteArray picture = wholePicture(body);
    if (!body.startsWith(picture))
        std::abort();
    const QByteArray tile = checkedTile(body);
    if (!tile.isEmpty()) {
        if (tile != picture || tile.size() > kMaxTileBytes)
            std::abort();
        if (QImage::fromData(tile).size() != QSize(kTileSize, kTileSize))
            std::abort();
    }
    return 0;
}
