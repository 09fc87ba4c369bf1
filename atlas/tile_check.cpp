/*
 * Checks map tiles before they are kept. wholePicture walks PNG chunks or JPEG marker segments to
 * find where the first picture ends, and checkedTile then requires that the data fit within
 * kMaxTileBytes, hold such a picture, and decode to kTileSize by kTileSize pixels; any bytes after
 * the picture are dropped. tileFileIsWhole applies the same test to a file on disk.
 * writeFileChecked writes through QSaveFile and confirms the stored size, and retryAfterSeconds
 * reads a Retry-After value given as seconds or as a GMT date.
 */
#include "atlas/tile_check.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>

namespace {

quint32 bigEndian32(const QByteArray& d, qsizetype at)
{
    return (quint32(uchar(d[at])) << 24) | (quint32(uchar(d[at + 1])) << 16) | (quint32(uchar(d[at + 2])) << 8) |
           quint32(uchar(d[at + 3]));
}

// Walks the chunks; the picture ends with the IEND chunk's checksum.
QByteArray wholePng(const QByteArray& d)
{
    // Skips the 8-byte signature; each chunk has 4 length bytes, 4 type bytes, its data and a
    // 4-byte checksum, hence the 12.
    qsizetype at = 8;
    while (at + 12 <= d.size()) {
        const quint32 length = bigEndian32(d, at);
        // Rejects a length larger than the whole buffer before it is added to the position.
        if (length > quint32(d.size()))
            return {};
        const qsizetype next = at + 12 + qsizetype(length);
        if (next > d.size())
            return {};
        // For example, an IEND chunk at 100 has length 0, so next is 112 and the first 112 bytes
        // are returned.
        if (d.mid(at + 4, 4) == "IEND")
            return d.left(next);
        at = next;
    }
    return {};
}

// Walks the marker segments up to the first scan; within scan data every
// 0xFF byte is stuffed, so the first FF D9 after it is the end marker.
QByteArray wholeJpeg(const QByteArray& d)
{
    // Starts after the FF D8 start marker.
    qsizetype at = 2;
    while (at + 4 <= d.size()) {
        if (uchar(d[at]) != 0xFF)
            return {};
        const uchar marker = uchar(d[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            return {}; // an end or a lone marker before any scan
        const qsizetype length = (qsizetype(uchar(d[at + 2])) << 8) | uchar(d[at + 3]);
        if (length < 2)
            return {};
        // The length counts its own two bytes but not the marker, so a segment at 2 with length 16
        // moves the position to 20.
        at += 2 + length;
        if (marker == 0xDA) {
            const qsizetype end = d.indexOf("\xFF\xD9", at);
            return end < 0 ? QByteArray() : d.left(end + 2);
        }
    }
    return {};
}

} // namespace

QByteArray wholePicture(const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return wholePng(data);
    if (data.startsWith("\xFF\xD8"))
        return wholeJpeg(data);
    return {};
}

QByteArray checkedTile(const QByteArray& data, QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return QByteArray();
    };
    if (data.size() > kMaxTileBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kMaxTileBytes));
    const QByteArray picture = wholePicture(data);
    if (picture.isEmpty())
        return fail(QStringLiteral("not a whole PNG or JPEG picture"));
    // QBuffer needs a non-const array, so the reader works on a copy.
    QByteArray copy = picture;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size read from the header alone rejects a wrong size before decoding; when it is
    // unknown, the check after read() catches it.
    if (size.isValid() && size != QSize(kTileSize, kTileSize))
        return fail(QStringLiteral("%1 x %2 pixels, not %3 x %3").arg(size.width()).arg(size.height()).arg(kTileSize));
    QImage image;
    if (!reader.read(&image))
        return fail(QStringLiteral("unreadable picture (%1)").arg(reader.errorString()));
    if (image.size() != QSize(kTileSize, kTileSize))
        return fail(QStringLiteral("%1 x %2 pixels, not %3 x %3").arg(image.width()).arg(image.height()).arg(kTileSize));
    return picture;
}

bool tileFileIsWhole(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() <= 0 || info.size() > kMaxTileBytes)
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte past the limit lets checkedTile reject a file that grew after the size
    // check.
    return !checkedTile(f.read(kMaxTileBytes + 1)).isEmpty();
}

QString writeFileChecked(const QString& path, const QByteArray& data)
{
    // QSaveFile replaces the file only on commit, so on any earlier failure the old file stays as
    // it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    if (f.write(data) != data.size() || !f.flush()) {
        const QString reason = f.errorString();
        f.cancelWriting();
        return reason.isEmpty() ? QStringLiteral("the write failed") : reason;
    }
    if (!f.commit())
        return f.errorString();
    // A file system that accepted the writes but kept less is caught here too.
    if (QFileInfo(path).size() != data.size()) {
        QFile::remove(path);
        return QStringLiteral("the file on disk is shorter than what was written");
    }
    return {};
}

// Returns -1 for an empty or unreadable value; a negative count or a past date gives 0.
qint64 retryAfterSeconds(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    if (v.isEmpty())
        return -1;
    bool ok = false;
    const qint64 seconds = v.toLongLong(&ok);
    if (ok)
        return std::max<qint64>(0, seconds);
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(v), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return -1;
    // The parsed time is taken as local, so it is marked UTC to match the GMT in the text.
    when.setTimeSpec(Qt::UTC);
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when));
}
