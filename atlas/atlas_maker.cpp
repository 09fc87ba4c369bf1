/*
 * Builds an offline tile atlas for a latitude and longitude box over a range of zoom levels, one
 * folder per level. A request is validated first. Then, for each level, the tile range is
 * computed, an OziExplorer .map calibration and a .set list of the tiles present are written, and
 * the missing tiles are rendered from the built-in map data or downloaded, after which the list is
 * written again. Tiles already whole on disk are counted as kept and skipped, so repeating a
 * stopped run finishes it. Progress goes through the callback as tiles are made, and a cancel flag
 * is checked while tiles are made and after each level.
 */
#include "atlas/atlas_maker.h"
#include "atlas/offline_tiles.h"
#include "atlas/tile_check.h"
#include "atlas/tile_downloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>

#include <cmath>
#include <memory>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Inverse Web Mercator for a row's top edge. Row 0 gives atan(sinh pi), about 85.0511 degrees, and
// row 2^(zoom-1), the middle, gives 0.
double rowTopLatitude(int row, int zoom)
{
    return std::atan(std::sinh(kPi * (1.0 - 2.0 * row / std::ldexp(1.0, zoom)))) * 180.0 / kPi;
}

// Column 0 is -180 degrees. At zoom 1, column 1 is 0 and column 2, the right edge, is 180.
double columnLeftLongitude(int column, int zoom)
{
    return column / std::ldexp(1.0, zoom) * 360.0 - 180.0;
}

// Degrees and minutes with six decimals; rounding never leaves "60" minutes.
QByteArray dmsFields(double value, char positive, char negative)
{
    // Rounds once, to millionths of a minute, before splitting. For example, 51.5 gives
    // 3090000000, hence 51 degrees and 30.000000 minutes, and 0.9999999999 rounds to 60000000,
    // hence 1 degree and 0 minutes.
    const qint64 micro = std::llround(std::fabs(value) * 60.0 * 1e6);
    const qint64 degrees = micro / 60000000;
    const double minutes = double(micro % 60000000) / 1e6;
    return QByteArray::number(degrees).rightJustified(4, ' ') + ',' +
           QByteArray::number(minutes, 'f', 6).rightJustified(10, ' ') + ',' + (value < 0 ? negative : positive);
}

QString tileFileName(int column, int row, const QString& extension)
{
    // Names carry pixel offsets within the level, not tile numbers: column 3, row 2 as png gives
    // t_768_512.png.
    return QStringLiteral("t_%1_%2.%3").arg(column * 256).arg(row * 256).arg(extension);
}

// The level's ".set" list: every tile present, one name a line. Written as a
// level starts and again as it ends, so a level stopped on the way still has one.
QString writeSetList(const QString& levelDir, const QString& levelName, const AtlasLevel& level, const QString& ext)
{
    QByteArray list;
    for (int r = 0; r < level.rows; ++r)
        for (int c = 0; c < level.columns; ++c) {
            const QString name = tileFileName(c, r, ext);
            // Only non-empty files are listed, each line ending in CRLF. The returned string is
            // writeFileChecked's error, and the callers treat an empty one as success.
            if (QFileInfo(levelDir + QStringLiteral("/set/") + name).size() > 0)
                list += name.toUtf8() + "\r\n";
        }
    return writeFileChecked(levelDir + QLatin1Char('/') + levelName + QStringLiteral(".set"), list);
}

QString sourceExtension(const AtlasRequest& request)
{
    // The query string is cut off and the path is lowercased, so a template ending in .PNG?key=x
    // gives png. Any other ending falls back to the requested format.
    const QString path = request.sourceTemplate.section(QLatin1Char('?'), 0, 0).toLower();
    if (path.endsWith(QLatin1String(".png")))
        return QStringLiteral("png");
    if (path.endsWith(QLatin1String(".jpg")) || path.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral("jpg");
    return request.format;
}
} // namespace

QByteArray defaultAtlasUserAgent()
{
    return QByteArrayLiteral("Aerovane/0.1 (aerovane-cli make-atlas; offline Trekbuddy atlas for an aircraft map)");
}

AtlasLevel atlasLevel(double north, double south, double west, double east, int zoom)
{
    AtlasLevel level;
    level.zoom = zoom;
    const double n = std::ldexp(1.0, zoom);
    const int last = int(n) - 1;
    // Tile indices are clamped to 0 .. 2^zoom - 1.
    const auto clampTile = [last](double v) { return std::clamp(int(v), 0, last); };
    level.firstColumn = clampTile(std::floor(mercatorX(west) * n));
    // Taking ceil minus one keeps an east edge that lies exactly on a tile boundary from pulling
    // in the next tile: 3.0 gives column 2, and 3.2 gives column 3.
    const int lastColumn = clampTile(std::ceil(mercatorX(east) * n) - 1);
    level.firstRow = clampTile(std::floor(mercatorY(north) * n));
    const int lastRow = clampTile(std::ceil(mercatorY(south) * n) - 1);
    // A level always has at least one column and one row.
    level.columns = std::max(1, lastColumn - level.firstColumn + 1);
    level.rows = std::max(1, lastRow - level.firstRow + 1);
    return level;
}

qint64 atlasTileCount(const AtlasRequest& r)
{
    qint64 total = 0;
    // Sums every zoom from zoomFrom to zoomTo inclusive; a reversed range gives 0.
    for (int z = r.zoomFrom; z <= r.zoomTo; ++z)
        total += atlasLevel(r.north, r.south, r.west, r.east, z).tileCount();
    return total;
}

QString validateAtlasRequest(const AtlasRequest& r)
{
    // The checks run in order and the first failure's message is returned; an empty string means
    // the request is valid.
    if (r.outDir.isEmpty())
        return QStringLiteral("No output folder given (--out DIR).");
    if (r.name.isEmpty() || r.name.contains(QLatin1Char('/')) || r.name.contains(QLatin1Char('\\')) ||
        r.name == QLatin1String(".") || r.name == QLatin1String(".."))
        return QStringLiteral("The atlas name must be a plain file name (--name NAME).");
    // These checks are written as negated conditions, so a NaN coordinate fails them instead of
    // passing.
    if (!(r.north <= 90 && r.south >= -90 && r.north > r.south))
        return QStringLiteral("The area's north must lie above its south, both within -90 to 90 degrees.");
    if (!(r.west >= -180 && r.east <= 180 && r.west < r.east))
        return QStringLiteral("The area's west must lie left of its east, both within -180 to 180 degrees "
                              "(an area across the 180th meridian is made as two atlases).");
    if (r.south >= kMercatorMaxLat || r.north <= -kMercatorMaxLat)
        return QStringLiteral("The area lies beyond 85 degrees, outside the Web Mercator map.");
    if (r.zoomFrom < 0 || r.zoomTo > kMaxZoom || r.zoomFrom > r.zoomTo)
        return QStringLiteral("Zoom levels must run upwards within 0 to %1.").arg(kMaxZoom);
    if (r.sourceTemplate.isEmpty() && r.zoomTo > kMaxOfflineZoom)
        return QStringLiteral("Offline tiles go up to zoom %1: the built-in map data holds no more detail.")
            .arg(kMaxOfflineZoom);
    if (r.format != QLatin1String("png") && r.format != QLatin1String("jpg"))
        return QStringLiteral("The tile format must be png or jpg.");
    if (!r.sourceTemplate.isEmpty()) {
        const QString t = r.sourceTemplate;
        if (!(t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://"))) ||
            !t.contains(QLatin1String("{z}")) || !t.contains(QLatin1String("{x}")) || !t.contains(QLatin1String("{y}")))
            return QStringLiteral("The tile source must be an http:// or https:// URL with {z}, {x} and {y} in it.");
    }
    // The tile count is checked last, once the zoom range and area are known to be sane.
    const qint64 count = atlasTileCount(r);
    if (count > r.maxTiles)
        return QStringLiteral("The atlas would hold %1 tiles, more than the limit of %2. Choose a smaller area or "
                              "fewer zoom levels, or raise the limit with --max-tiles if the tile source allows it.")
            .arg(count)
            .arg(r.maxTiles);
    return {};
}

QString atlasLevelName(const QString& name, int zoom)
{
    // The zoom is padded to two digits: name alps at zoom 7 gives alps_07.
    return name + QStringLiteral("_%1").arg(zoom, 2, 10, QLatin1Char('0'));
}

QByteArray atlasCalibration(const QString& levelName, const AtlasLevel& level, const QString& extension)
{
    // The level image is the tile grid at 256 pixels a tile. Its four corners, clockwise from
    // top-left, are tied to the edges' latitudes and longitudes.
    const int width = level.columns * 256, height = level.rows * 256;
    const double top = rowTopLatitude(level.firstRow, level.zoom);
    const double bottom = rowTopLatitude(level.firstRow + level.rows, level.zoom);
    const double left = columnLeftLongitude(level.firstColumn, level.zoom);
    const double right = columnLeftLongitude(level.firstColumn + level.columns, level.zoom);
    struct Corner {
        int x, y;
        double lat, lon;
    };
    const Corner corners[4] = {{0, 0, top, left}, {width, 0, top, right}, {width, height, bottom, right},
                               {0, height, bottom, left}};
    const QByteArray name = levelName.toUtf8();
    QByteArray out;
    auto line = [&out](const QByteArray& l) { out += l + "\r\n"; };
    line("OziExplorer Map Data File Version 2.2");
    line(name);
    line(name + '.' + extension.toUtf8());
    line("1 ,Map Code,");
    line("WGS 84,WGS 84,   0.0000,   0.0000,WGS 84");
    line("Reserved 1");
    line("Reserved 2");
    line("Magnetic Variation,,,E");
    line("Map Projection,Mercator,PolyCal,No,AutoCalOnly,No,BSBUseWPX,No");
    for (int i = 0; i < 4; ++i) {
        const Corner& c = corners[i];
        // Each Point line gives pixel x and y, then latitude and longitude as degrees, minutes and
        // hemisphere.
        line("Point0" + QByteArray::number(i + 1) + ",xy," + QByteArray::number(c.x).rightJustified(6, ' ') + ',' +
             QByteArray::number(c.y).rightJustified(6, ' ') + ",in, deg," + dmsFields(c.lat, 'N', 'S') + ',' +
             dmsFields(c.lon, 'E', 'W') + ", grid,   ,           ,           ,N");
    }
    line("Projection Setup,,,,,,,,,,");
    line("Map Feature = MF ; Map Comment = MC     These follow if they exist");
    line("Track File = TF      These follow if they exist");
    line("Moving Map Parameters = MM?    These follow if they exist");
    line("MM0,Yes");
    line("MMPNUM,4");
    for (int i = 0; i < 4; ++i)
        line("MMPXY," + QByteArray::number(i + 1) + ',' + QByteArray::number(corners[i].x) + ',' +
             QByteArray::number(corners[i].y));
    for (int i = 0; i < 4; ++i)
        line("MMPLL," + QByteArray::number(i + 1) + ',' + QByteArray::number(corners[i].lon, 'f', 6).rightJustified(11, ' ') +
             ',' + QByteArray::number(corners[i].lat, 'f', 6).rightJustified(11, ' '));
    // Metres per pixel along the equator-scaled top edge, as OziExplorer expects.
    const double metresPerPixel = 40075016.686 * std::cos(top * kPi / 180.0) / (256.0 * std::ldexp(1.0, level.zoom));
    // Example: with the top edge on the equator at zoom 0, metresPerPixel is 40075016.686 / 256,
    // about 156543.03.
    line("MM1B," + QByteArray::number(metresPerPixel, 'f', 6));
    line("MOP,Map Open Position,0,0");
    line("IWH,Map Image Width/Height," + QByteArray::number(width) + ',' + QByteArray::number(height));
    return out;
}

AtlasResult makeAtlas(const AtlasRequest& request, const std::function<void(const AtlasProgress&)>& progress,
                      const std::atomic<bool>* cancel)
{
    AtlasResult result;
    // An invalid request writes nothing and returns with only error set.
    if (const QString problem = validateAtlasRequest(request); !problem.isEmpty()) {
        result.error = problem;
        return result;
    }
    const bool offline = request.sourceTemplate.isEmpty();
    const QString ext = offline ? request.format : sourceExtension(request);
    std::unique_ptr<OfflineTileRenderer> renderer;
    if (offline) {
        renderer = std::make_unique<OfflineTileRenderer>();
        // Without readable map data, an offline run stops before any folder is made.
        if (!renderer->isValid()) {
            result.error = QStringLiteral("The built-in map data could not be read.");
            return result;
        }
    }
    const qint64 total = atlasTileCount(request);
    AtlasProgress state{0, total, {}};
    auto report = [&](const QString& message) {
        state.message = message;
        if (progress)
            progress(state);
    };
    // Unreadable parts of the map data are reported but do not stop the run.
    if (renderer)
        for (const QString& problem : renderer->dataErrors())
            report(QStringLiteral("Left out of the map, its data could not be read: %1").arg(problem));
    // A null cancel pointer means the run cannot be cancelled.
    auto cancelled = [cancel] { return cancel && cancel->load(); };
    QString lastFailure; // why the last downloaded tile that failed failed

    for (int z = request.zoomFrom; z <= request.zoomTo; ++z) {
        const AtlasLevel level = atlasLevel(request.north, request.south, request.west, request.east, z);
        const QString levelName = atlasLevelName(request.name, z);
        const QString levelDir = QDir(request.outDir).filePath(levelName);
        // mkpath makes the level folder and its set subfolder together.
        if (!QDir().mkpath(levelDir + QStringLiteral("/set"))) {
            result.error = QStringLiteral("Cannot create the folder %1.").arg(levelDir);
            return result;
        }
        // The calibration is rewritten on every run, before any tile.
        if (const QString error = writeFileChecked(levelDir + QLatin1Char('/') + levelName + QStringLiteral(".map"),
                                                   atlasCalibration(levelName, level, ext));
            !error.isEmpty()) {
            result.error = QStringLiteral("Cannot write the calibration of %1: %2.").arg(levelName, error);
            return result;
        }
        report(QStringLiteral("Level %1: %2 x %3 tiles").arg(z).arg(level.columns).arg(level.rows));

        QVector<TileJob> jobs;
        for (int r = 0; r < level.rows; ++r)
            for (int c = 0; c < level.columns; ++c) {
                const QString path = levelDir + QStringLiteral("/set/") + tileFileName(c, r, ext);
                // A cut or empty file from an earlier run is made again.
                if (tileFileIsWhole(path)) {
                    // Kept tiles count towards done, so progress starts where the earlier run left
                    // off.
                    ++result.kept;
                    ++state.done;
                    continue;
                }
                // Jobs carry the absolute tile column and row for the source, while the file name
                // uses the level-relative position.
                jobs.append({z, level.firstColumn + c, level.firstRow + r, path});
            }
        if (const QString error = writeSetList(levelDir, levelName, level, ext); !error.isEmpty()) {
            result.error = QStringLiteral("Cannot write the tile list of %1: %2.").arg(levelName, error);
            return result;
        }
        if (offline) {
            for (const TileJob& job : jobs) {
                if (cancelled())
                    break;
                const QImage tile = renderer->renderTile(job.zoom, job.column, job.row, request.offlineLayers);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                QString error;
                // JPG is saved at quality 88; PNG gets -1, Qt's default.
                if (!tile.save(&buffer, ext == QLatin1String("jpg") ? "JPG" : "PNG", ext == QLatin1String("jpg") ? 88 : -1))
                    error = QStringLiteral("the tile could not be encoded");
                else
                    error = writeFileChecked(job.path, bytes);
                // A failed tile still counts as done for progress.
                ++state.done;
                if (!error.isEmpty()) {
                    // A full disk fails every tile after this one too.
                    ++result.failed;
                    result.error = QStringLiteral("Cannot write %1: %2. The run stopped; a second run goes on "
                                                  "where this one stopped.")
                                       .arg(job.path, error);
                    // The first write failure ends the whole run, not just this level.
                    break;
                }
                ++result.written;
                report({});
            }
        } else {
            TileDownloader downloader(request);
            // The callback runs once per finished tile and counts it as written or failed.
            const DownloadOutcome outcome = downloader.run(jobs, cancel, [&](bool ok) {
                ok ? ++result.written : ++result.failed;
                ++state.done;
                report({});
            });
            // A stop reason from the downloader becomes the run's error and ends the run after
            // this level's list is written.
            if (!outcome.stopReason.isEmpty())
                result.error = outcome.stopReason;
            // Only the latest failure text is kept, for the final message.
            if (!outcome.lastFailure.isEmpty())
                lastFailure = outcome.lastFailure;
        }
        // A list-writing error is recorded only when no earlier error is set, so the first cause
        // is the one reported.
        if (const QString error = writeSetList(levelDir, levelName, level, ext);
            !error.isEmpty() && result.error.isEmpty())
            result.error = QStringLiteral("Cannot write the tile list of %1: %2.").arg(levelName, error);
        // Cancellation overrides any other error message and skips the remaining levels.
        if (cancelled()) {
            result.error = QStringLiteral("Cancelled; a second run goes on where this one stopped.");
            return result;
        }
        if (!result.error.isEmpty())
            return result;
    }
    // Tiles that failed without stopping the run are reported here, after all levels, with ok left
    // false.
    if (result.failed > 0) {
        result.error = lastFailure.isEmpty()
                           ? QStringLiteral("%1 tiles could not be made; a second run tries them again.").arg(result.failed)
                           : QStringLiteral("%1 tiles could not be made (the last: %2); a second run tries them again.")
                                 .arg(result.failed)
                                 .arg(lastFailure);
        return result;
    }
    result.ok = true;
    return result;
}
