/*
 * Builds a level's pan.jpg from its tiles and answers the dialog's counting questions.
 * makePanImage reads the reference tile's naming and size and derives the picture size from the
 * column and row counts. For each row of tiles it paints reduced squares from loadSquare into one
 * band and hands the band to PanWriter, which streams scanlines through libjpeg into a temporary
 * file. PanWriter must be used in this order: construct it, call writeBand for each band from top
 * to bottom, then call commit; a libjpeg error lands in a setjmp inside whichever of these is
 * running and is kept as error text.
 */
#include "tools/pan_image.h"

#include "map/trekbuddy.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// manager must stay the first member: libjpeg hands back a pointer to it, and jpegErrorExit casts
// that pointer to the whole struct to reach jump and text.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's error_exit so that a fatal error does not end the process: the message is
// formatted into text, then control jumps to the setjmp most recently armed by the PanWriter
// method in progress.
void jpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->text);
    std::longjmp(error->jump, 1);
}

// Writes RGB scanlines to a temporary file beside pan.jpg and renames it over
// pan.jpg once complete. libjpeg reports errors by a jump back here.
class PanWriter {
public:
    PanWriter(const QString& folder, int width, int height) : width_(width), height_(height)
    {
        finalPath_ = QFile::encodeName(folder + QStringLiteral("/pan.jpg"));
        tempPath_ = QFile::encodeName(folder + QStringLiteral("/pan.jpg.XXXXXX"));
        const int fd = mkstemp(tempPath_.data());
        if (fd < 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        tempCreated_ = true;
        // mkstemp creates the file readable by its owner only; 0644 gives the finished pan.jpg
        // ordinary read access once it is renamed.
        fchmod(fd, 0644);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        info_.err = jpeg_std_error(&error_mgr_.manager);
        error_mgr_.manager.error_exit = jpegErrorExit;
        jpeg_create_compress(&info_);
        created_ = true;
        // Errors from the setup calls below return here with error_ set, so ok() stays false and
        // the later calls do nothing.
        if (setjmp(error_mgr_.jump)) {
            failWithJpegError();
            return;
        }
        jpeg_stdio_dest(&info_, file_);
        info_.image_width = JDIMENSION(width_);
        info_.image_height = JDIMENSION(height_);
        info_.input_components = 3;
        info_.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info_);
        jpeg_start_compress(&info_, TRUE);
    }

    // Cleans up whatever stage construction or commit reached: after a successful commit file_ is
    // already closed and the temporary name has become pan.jpg, so only the compressor is
    // destroyed.
    ~PanWriter()
    {
        if (created_)
            jpeg_destroy_compress(&info_);
        if (file_)
            std::fclose(file_);
        if (tempCreated_ && !committed_)
            ::unlink(tempPath_.constData());
    }

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    // A band of rows, RGB888, exactly width_ pixels wide.
    bool writeBand(const QImage& band)
    {
        if (!ok())
            return false;
        if (setjmp(error_mgr_.jump)) {
            failWithJpegError();
            return false;
        }
        for (int y = 0; y < band.height(); ++y) {
            // jpeg_write_scanlines takes a non-const row pointer but only reads the row when
            // compressing, hence the cast on the band's const data.
            JSAMPROW row = const_cast<JSAMPROW>(band.constScanLine(y));
            jpeg_write_scanlines(&info_, &row, 1);
        }
        return true;
    }

    bool commit()
    {
        if (!ok())
            return false;
        if (setjmp(error_mgr_.jump)) {
            failWithJpegError();
            return false;
        }
        jpeg_finish_compress(&info_);
        // The data is flushed and synced before the rename, so the file's contents are on disk
        // before it replaces pan.jpg.
        const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        // rename replaces any earlier pan.jpg in one step; on any failure error_ takes the current
        // errno text and the temporary file is left for the destructor to remove.
        if (!flushed || !closed || std::rename(tempPath_.constData(), finalPath_.constData()) != 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    void failWithJpegError()
    {
        error_ = QString::fromLocal8Bit(error_mgr_.text);
        if (error_.isEmpty())
            error_ = QStringLiteral("JPEG error");
    }

    int width_, height_;
    QByteArray finalPath_, tempPath_;
    std::FILE* file_ = nullptr;
    jpeg_compress_struct info_{};
    JpegError error_mgr_{};
    bool created_ = false;
    bool tempCreated_ = false;
    bool committed_ = false;
    QString error_;
};

// Decodes a tile straight into its square: JPEG tiles decode at reduced
// scale, which is most of the time saved on large levels.
QImage loadSquare(const QString& path)
{
    QImageReader reader(path);
    if (!reader.canRead())
        return {};
    const QSize size = reader.size();
    // Asking for 80 x 80 before reading lets the JPEG reader decode at reduced scale; when the
    // size is unknown the image is read at full size and scaled below.
    if (size.isValid() && !size.isEmpty())
        reader.setScaledSize(QSize(pan::Square, pan::Square));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != QSize(pan::Square, pan::Square))
        image = image.scaled(pan::Square, pan::Square, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

CTileCount::CTileCount(QString levelFolder) : folder_(std::move(levelFolder))
{
    // Looks for the first file in set whose name ends in 0_0 with any extension; when none is
    // found or it does not decode, the reference fields stay 0.
    const auto name = CTrekbuddy::findFirst(folder_ + QStringLiteral("/set"), QStringLiteral("*0_0.*"));
    if (!name)
        return;
    QImageReader reader(folder_ + QStringLiteral("/set/") + *name);
    const QImage image = reader.read();
    if (image.isNull())
        return;
    referenceWidth_ = image.width();
    referenceHeight_ = image.height();
    referenceDepth_ = image.depth();
}

int CTileCount::columns() const
{
    return CTrekbuddy::countTileColumnsIn(folder_);
}

int CTileCount::rows() const
{
    return CTrekbuddy::countTileRowsIn(folder_);
}

namespace pan {

const QString NoLevelFolderMessage = QStringLiteral(
    "Unable to find a tile sub folder for the current zoom level.\n\nCheck that the default Trekbuddy atlas "
    "folder is set\nto a proper folder name and that a subfolder exists for the current zoom level.");

const QString ReferenceUnloadableMessage = QStringLiteral(
    "Unable to find a image with the name t_0_0.jpg\nin the set folder for the current zoom level.\n\nCheck that "
    "the default Trekbuddy atlas folder is set\nto a proper folder name and that a image with the name "
    "t_0_0.jpg\nexists in the set folder of the subfolder for the current zoom level.");

QString tooLargeMessage(int width, int height)
{
    return QStringLiteral("The pan image of this level would be %1 x %2 pixels, but a JPEG file can hold at most "
                          "%3 pixels a side.\nNo pan.jpg was made.")
        .arg(width)
        .arg(height)
        .arg(JpegLimit);
}

QString tileCountText(const CTileCount& count)
{
    const int c = count.columns(), r = count.rows();
    return QString::asprintf("Tile count width %d, height %d\nPan image pixal size width %d, height %d", c, r,
                             c * Square, r * Square);
}

QString tileInfoText(const CTileCount& count)
{
    return QString::asprintf("Tile 0_0 pixels width  %d, height %d\nTile 0_0 colour depth %d", count.referenceWidth(),
                             count.referenceHeight(), count.referenceDepth());
}

Outcome makePanImage(const QString& levelFolder, const Callbacks& callbacks)
{
    Outcome outcome;
    const QString tileFolder = CTrekbuddy::tileFolderIn(levelFolder);

    // Tile names: the reference tile's prefix and extension, its size the
    // step between names (256 x 256 and "t", ".jpg" until one is found).
    int tileWidth = 256, tileHeight = 256;
    QString prefix = QStringLiteral("t"), extension = QStringLiteral(".jpg");
    if (const auto naming = CTrekbuddy::tileNamingIn(levelFolder)) {
        prefix = naming->prefix;
        extension = naming->extension;
        QImageReader reader(tileFolder + QLatin1Char('/') + naming->referenceName);
        // Some formats report no size without decoding, so the tile is read in full only when
        // reader.size() is invalid.
        const QSize size = reader.size().isValid() ? reader.size() : reader.read().size();
        if (size.isValid() && !size.isEmpty()) {
            tileWidth = size.width();
            tileHeight = size.height();
        } else {
            outcome.referenceUnloadable = true;
            if (callbacks.referenceUnloadable)
                callbacks.referenceUnloadable();
        }
    }

    outcome.columns = CTrekbuddy::countTileColumnsIn(levelFolder);
    outcome.rows = CTrekbuddy::countTileRowsIn(levelFolder);
    // Each tile becomes one 80 pixel Square: 400 columns make a picture 32000 pixels wide, and a
    // zero count in either direction means there is nothing to draw.
    outcome.width = outcome.columns * Square;
    outcome.height = outcome.rows * Square;
    if (outcome.width == 0 || outcome.height == 0) {
        outcome.result = Result::NoTiles;
        return outcome;
    }
    // Checked before the writer exists, so no temporary file is made; 818 columns (65440 pixels)
    // pass, 819 (65520) do not.
    if (outcome.width > JpegLimit || outcome.height > JpegLimit) {
        outcome.result = Result::TooLarge;
        return outcome;
    }

    PanWriter writer(levelFolder, outcome.width, outcome.height);
    // DrawLimit / Square is 400, so in a level of 500 columns, columns 400 to 499 and any rows
    // past 399 are written black but still count in the picture's size.
    const int drawnColumns = std::min(outcome.columns, DrawLimit / Square);
    const int drawnRows = std::min(outcome.rows, DrawLimit / Square);
    const QString folder = tileFolder + QLatin1Char('/');
    QImage band(outcome.width, Square, QImage::Format_RGB888);
    for (int r = 0; r < outcome.rows && writer.ok(); ++r) {
        band.fill(Qt::black);
        if (r < drawnRows) {
            QPainter painter(&band);
            for (int c = 0; c < drawnColumns; ++c) {
                if (callbacks.cancel && callbacks.cancel->load()) {
                    outcome.result = Result::Cancelled;
                    return outcome;
                }
                // Names use pixel offsets, not indices: with 256 x 256 tiles, column 3 of row 2 is
                // t768_512.jpg; the 64-bit product keeps far columns from overflowing int.
                const QString name = prefix + QString::number(int64_t(tileWidth) * c) + QLatin1Char('_') +
                                     QString::number(int64_t(tileHeight) * r) + extension;
                const QImage square = loadSquare(folder + name);
                if (!square.isNull())
                    painter.drawImage(c * Square, 0, square);
            }
        }
        if (callbacks.cancel && callbacks.cancel->load()) {
            // Returning destroys the writer, which unlinks the unfinished temporary file.
            outcome.result = Result::Cancelled;
            return outcome;
        }
        // A libjpeg failure shows in writer.ok() in the loop condition, which stops further rows;
        // commit then reports it as WriteFailed.
        writer.writeBand(band);
        if (callbacks.progress)
            callbacks.progress(r + 1, outcome.rows);
    }
    if (!writer.commit()) {
        outcome.result = Result::WriteFailed;
        outcome.error = writer.error();
        return outcome;
    }
    outcome.result = Result::Saved;
    return outcome;
}

} // namespace pan
