#pragma once
#include <QByteArray>
#include <QString>

// The most bytes one tile may take, in a reply or on disk: real 256-pixel
// tiles are tens of kilobytes, so anything this large is not a tile.
constexpr qint64 kMaxTileBytes = 4 * 1024 * 1024;
constexpr int kTileSize = 256;

// The bytes of one whole picture at the front of `data`: a PNG up to its
// IEND chunk, a JPEG up to the end marker after its first scan. Empty when
// the picture is cut short or is not a PNG or JPEG.
QByteArray wholePicture(const QByteArray& data);

// The tile in `data` (trailing bytes after the picture dropped) when it is a
// whole PNG or JPEG that decodes without complaint to 256 x 256 pixels;
// empty otherwise, with the reason in `why` when given.
QByteArray checkedTile(const QByteArray& data, QString* why = nullptr);

// Whether the file at `path` is a regular file that holds a whole tile.
bool tileFileIsWhole(const QString& path);

// Writes `data` to `path` through a temporary file that takes the name only
// when every byte reached the disk. Returns the reason it failed, or empty.
QString writeFileChecked(const QString& path, const QByteArray& data);

// Seconds a Retry-After value asks for (a number or an HTTP date); -1 when
// absent or unreadable.
qint64 retryAfterSeconds(const QByteArray& value);
