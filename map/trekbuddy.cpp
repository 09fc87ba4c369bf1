/*
 * Reads a tiled atlas from disk and keeps one CTrekbuddy view over it: the atlas folder holds one
 * folder per zoom level, whose name ends in the zoom, with a ".map" calibration file and tiles
 * named by prefix, x and y pixel offsets and extension. ProbeLevel finds the level folder and
 * learns the tile size from a reference tile. UpdateGeometry then counts tiles, reads the
 * calibration into both a bounding box (calibration_) and a LevelPlacement (placement_), and
 * derives the view's corner and degrees per tile from the Web Mercator tile grid. Navigation calls
 * change view_ and then either update the geometry at once or set geometryStale_, which
 * RefreshStaleGeometry later honours. A zoom step saves the pan under the old level before probing
 * the new one, so RemapPanAfterZoom can carry it over using the old level's calibration.
 */
#include "map/trekbuddy.h"

#include "ui/regular_file.h"
#include "ui/settings.h"
#include "ui/shell_services.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace MapSettings {
// Settings value naming the folder that holds the level folders; read only when the services
// supply no atlas folder.
const QString AtlasFolder = QStringLiteral("AtlasFolder");
// Settings value for the zoom; ReadAtlasZoom keeps only its low byte.
const QString AtlasZoom = QStringLiteral("AtlasZoom");
} // namespace MapSettings

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Calibration lines are read in pieces of at most this many characters.
constexpr int kCalibrationLineLimit = 498;
// Real calibration files are about a kilobyte; a larger one is not read.
constexpr qint64 kCalibrationFileLimit = 64 * 1024;
// The most of a reference tile read to learn its size.
constexpr qint64 kTileFileLimit = 16 * 1024 * 1024;
// Longest extension part a tile name keeps ("." included).
constexpr int kExtensionLimit = 29;
// How close below a tile edge (in tiles) a level corner still counts as on
// that edge. Single precision keeps a corner to within about 1e-3 of a tile
// at zoom 15 and 80 degrees; real corners inside a tile lie whole pixels away.
constexpr double kTileEdgeTolerance = 0.01;

// Shown by lookUpLevelFolder when the settings key can be neither opened nor created.
const QString kRegistryKeyError = QStringLiteral(
    "An error occurred opening or creating the registry key\nHKEY_CURRENT_USER\nSoftware\\NAVRO");
// Shown by ZoomDialog when no level folder matches the chosen zoom; the dialog still goes on to
// probe and update.
const QString kNoLevelForZoom = QStringLiteral(
    "Unable to find a folder at the selected Atlas zoom level level.\n\n"
    "Check a folder exists in the atlas with that zoom level\n"
    "and that the Default atlas folder is set to the folder\n"
    "that contains the zoom level folders.\n  ");

// Tiles along each side of the world at a zoom, 2^zoom: zoom 3 gives 8. The cap keeps the cast to
// int small.
double zoomScale(uint32_t zoom) { return std::ldexp(1.0, static_cast<int>(std::min<uint32_t>(zoom, 1100))); }

// floor(), except that a value a hair below a whole number counts as that number.
double floorToEdge(double value)
{
    // Example: 4.995 has 5 - 4.995 = 0.005 below the next edge, under the tolerance, so it gives
    // 5; 4.98 gives 4.
    const double below = std::floor(value);
    return (below + 1.0 - value) < kTileEdgeTolerance ? below + 1.0 : below;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Only leading blanks go; trailing ones stay, and from_chars stops at them.
QByteArray skipBlanks(const QByteArray& field)
{
    qsizetype i = 0;
    while (i < field.size() && blank(field[i]))
        ++i;
    return field.mid(i);
}

// A coordinate field must begin with a digit after its blanks.
std::optional<float> readNumberField(const QByteArray& field)
{
    // The leading number is parsed and any text after it is ignored; a minus sign or a leading
    // point refuses the field, and the value is narrowed to float.
    const QByteArray text = skipBlanks(field);
    if (text.isEmpty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    double value = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return static_cast<float>(value);
}

// Fields first, first + 1 and first + 2 are degrees, minutes and hemisphere: "51", "30", "N" gives
// 51.5, and "W" as the negative letter for a longitude gives -51.5. A blank hemisphere keeps the
// value positive.
std::optional<float> readCoordinate(const QList<QByteArray>& fields, int first, char negative)
{
    if (fields.size() <= first + 2)
        return std::nullopt;
    const auto degrees = readNumberField(fields[first]);
    const auto minutes = readNumberField(fields[first + 1]);
    if (!degrees || !minutes)
        return std::nullopt;
    float value = static_cast<float>(static_cast<double>(*degrees) + static_cast<double>(*minutes) / 60.0);
    const QByteArray hemisphere = skipBlanks(fields[first + 2]);
    if (!hemisphere.isEmpty() && hemisphere[0] == negative)
        value = -value;
    return value;
}

// Reads at most kTileFileLimit bytes. The reader's size comes from the header when the format
// gives one; otherwise the whole image is decoded to learn it. An empty size counts as none.
std::optional<QSize> imageSize(const QString& path)
{
    RegularFileRead file = readRegularFile(path, kTileFileLimit);
    if (!file.ok())
        return std::nullopt;
    QBuffer buffer(&file.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QSize size = reader.size();
    if (!size.isValid()) {
        const QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        size = image.size();
    }
    if (size.isEmpty())
        return std::nullopt;
    return size;
}

} // namespace

// Yields the bounding box of every Point line's latitude and longitude, not the file's own corner
// points: each top corner gets the largest latitude, each left corner the smallest longitude.
// Latitude and longitude are gathered separately, so a line with only one readable still counts
// for that one.
MapCalibration parseMapCalibration(const QByteArray& text)
{
    float maxLat = -90, minLat = 90, maxLon = -180, minLon = 180;
    auto readLine = [&](const QByteArray& line) {
        if (line.size() < 5 || !line.contains("Point"))
            return;
        const QList<QByteArray> fields = line.split(',');
        if (const auto lat = readCoordinate(fields, 6, 'S')) {
            maxLat = std::max(maxLat, *lat);
            minLat = std::min(minLat, *lat);
        }
        if (const auto lon = readCoordinate(fields, 9, 'W')) {
            maxLon = std::max(maxLon, *lon);
            minLon = std::min(minLon, *lon);
        }
    };
    // Longer lines arrive in pieces, each looked at on its own; only a piece
    // is ever copied, so a long line costs no more than many short ones.
    qsizetype start = 0;
    // "<=" lets a last line with no newline be read; an empty text still yields one empty line,
    // which readLine drops for being short.
    while (start <= text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        qsizetype stop = end;
        if (stop > start && text[stop - 1] == '\r')
            --stop;
        qsizetype piece = start;
        // A line is cut into pieces of at most 498 characters, each split and searched for "Point"
        // on its own: a 1000-character line gives pieces of 498, 498 and 4, and a field crossing a
        // cut is read in two halves.
        do {
            const qsizetype length = std::min<qsizetype>(kCalibrationLineLimit, stop - piece);
            readLine(QByteArray(text.constData() + piece, length));
            piece += length;
        } while (piece < stop);
        start = end + 1;
    }
    // A bound still at its starting value means nothing was read for it, and it becomes 0.
    if (maxLat == -90)
        maxLat = 0;
    if (minLat == 90)
        minLat = 0;
    if (maxLon == -180)
        maxLon = 0;
    if (minLon == 180)
        minLon = 0;
    MapCalibration c;
    c.TopLeftLat = c.TopRightLat = maxLat;
    c.BottomLeftLat = c.BottomRightLat = minLat;
    c.TopLeftLon = c.BottomLeftLon = minLon;
    c.TopRightLon = c.BottomRightLon = maxLon;
    return c;
}

// Column of the tile holding a longitude: longitude 0 at zoom 1 gives (180 / 360) * 2 = 1.
double tileColumnOf(double lon, uint32_t zoom)
{
    return floorToEdge((lon + 180.0) / 360.0 * zoomScale(zoom));
}

// Web Mercator row of the tile holding a latitude, counted down from the top: latitude 0 at zoom 1
// gives (1 - 0) * 0.5 * 2 = 1.
double tileRowOf(double lat, uint32_t zoom)
{
    const double phi = lat * kPi / 180.0;
    return floorToEdge((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) * 0.5 * zoomScale(zoom));
}

// Inverse of the row formula for a row's top edge: row 0 gives a = pi and about 85.05 degrees, the
// Mercator limit; fractional rows are allowed.
double tileRowTopLatitude(double row, uint32_t zoom)
{
    const double a = kPi - row * 2.0 * kPi / zoomScale(zoom);
    const double sinhA = (std::exp(a) - std::exp(-a)) * 0.5;
    return std::atan(sinhA) * kDegreesPerRadian;
}

// The zoom comes from the services when given, else from the settings; the level folder is then
// found, but the tile size waits for ProbeLevel.
CTrekbuddy::CTrekbuddy(TrekbuddyServices services) : services_(std::move(services))
{
    if (services_.startZoom)
        view_.Zoom = *services_.startZoom;
    else
        ReadAtlasZoom();
    FindLevelFolder();
}

void CTrekbuddy::showMessage(const QString& text) const
{
    if (services_.message)
        services_.message(text);
    else
        showAppMessage(text);
}

// A nonzero override from the services wins over the view's zoom; an override of 0 means none.
uint32_t CTrekbuddy::EffectiveZoom() const
{
    const int override = services_.zoomOverride ? services_.zoomOverride() : 0;
    return override != 0 ? static_cast<uint32_t>(override) : static_cast<uint32_t>(view_.Zoom);
}

// Without a settings key the zoom defaults to 11; with a key but no stored value the current zoom
// is kept.
int32_t CTrekbuddy::ReadAtlasZoom()
{
    if (!Settings::keyExists()) {
        view_.Zoom = 11;
        return view_.Zoom;
    }
    if (const auto stored = Settings::readDword(MapSettings::AtlasZoom))
        view_.Zoom = static_cast<int8_t>(*stored & 0xFF);
    return view_.Zoom;
}

// Returns whichever match the directory lists first, file or folder, hidden and system entries
// included, so with several matches the choice is not fixed.
std::optional<QString> CTrekbuddy::findFirst(const QString& folder, const QString& pattern)
{
    if (folder.isEmpty())
        return std::nullopt;
    const QDir dir(folder);
    const QStringList names = dir.entryList({pattern}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                            QDir::Unsorted);
    if (names.isEmpty())
        return std::nullopt;
    return names.first();
}

// Cleared first so a failed lookup leaves no stale folder behind.
std::optional<QString> CTrekbuddy::FindLevelFolder()
{
    levelFolder_.clear();
    const auto found = lookUpLevelFolder();
    if (found)
        levelFolder_ = *found;
    return found;
}

// An atlas folder from the services skips the settings entirely; otherwise the key must be
// creatable, and a failure is reported to the user.
std::optional<QString> CTrekbuddy::lookUpLevelFolder() const
{
    std::optional<QString> atlas = services_.atlasFolder;
    if (!atlas) {
        if (!Settings::createKey()) {
            showMessage(kRegistryKeyError);
            return std::nullopt;
        }
        // The folder is taken whole, however long the stored path is.
        atlas = Settings::readString(MapSettings::AtlasFolder);
    }
    if (!atlas)
        return std::nullopt;
    return levelFolderIn(*atlas, view_.Zoom);
}

// Like lookUpLevelFolder but for any zoom and without creating the key or showing a message, so
// ZoomToLevel can test a zoom before changing anything.
std::optional<QString> CTrekbuddy::levelFolderForZoom(int zoom) const
{
    std::optional<QString> atlas = services_.atlasFolder;
    if (!atlas)
        atlas = Settings::readString(MapSettings::AtlasFolder);
    if (!atlas)
        return std::nullopt;
    return levelFolderIn(*atlas, zoom);
}

std::optional<QString> CTrekbuddy::levelFolderIn(const QString& atlasFolder, int32_t level)
{
    const std::optional<QString> atlas = atlasFolder;
    const uint32_t zoom = static_cast<uint32_t>(level);
    // Zooms below 10 are padded to two digits: zoom 5 looks for names ending "05", zoom 12 for
    // "12".
    const QString digits = (zoom < 10 ? QStringLiteral("0") : QString()) + QString::number(zoom);
    const auto name = findFirst(*atlas, QStringLiteral("*") + digits);
    if (!name)
        return std::nullopt;
    return *atlas + QLatin1Char('/') + *name;
}

// probe is the first tile whose first "0_0." starts the name or follows a non-digit, used to learn
// the tile size; named is the first of those where it follows "_", which tileNamingOf needs to
// split the prefix. "map_0_0.png" fills both, "0_0.png" only probe. A given name list replaces the
// folder scan.
ReferenceTiles findReferenceTiles(const QString& tileFolder, const QStringList* names)
{
    ReferenceTiles found;
    // "0_0." at the start of a name or after a character that is not a digit:
    // "t_1200_0.png" ends in "0_0." too but is an edge tile.
    auto bothOffsetsZero = [](const QString& name, qsizetype at) {
        return at >= 0 && (at == 0 || !name[at - 1].isDigit());
    };
    auto consider = [&](const QString& name) {
        const qsizetype at = name.indexOf(QStringLiteral("0_0."));
        if (!bothOffsetsZero(name, at))
            return;
        if (!found.probe)
            found.probe = name;
        if (!found.named && at > 0 && name[at - 1] == QLatin1Char('_'))
            found.named = name;
    };
    if (names) {
        for (const QString& name : *names)
            consider(name);
        return found;
    }
    if (tileFolder.isEmpty())
        return found;
    // One pass over the folder, without building a list of it: levels hold
    // hundreds of thousands of tiles.
    QDirIterator it(tileFolder, {QStringLiteral("*0_0.*")},
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Scanning stops as soon as both reference names are found.
    while (it.hasNext() && !(found.probe && found.named)) {
        it.next();
        consider(it.fileName());
    }
    return found;
}

const ReferenceTiles& CTrekbuddy::referenceTiles() const
{
    // Cached per level folder and listed again whenever the folder differs from the one the cache
    // was built for.
    if (!reference_ || referenceFolder_ != levelFolder_) {
        referenceFolder_ = levelFolder_;
        reference_ = levelFolder_.isEmpty() ? ReferenceTiles{} : findReferenceTiles(tileFolder());
    }
    return *reference_;
}

// Resets pan, offsets, tile size and placement before looking the level up, so a level with no
// folder or no readable reference tile is left with a tile size of 0.
void CTrekbuddy::ProbeLevel()
{
    view_.PanX = view_.PanY = 0;
    view_.OffsetX = view_.OffsetY = 0;
    view_.TileWidth = view_.TileHeight = 0;
    placement_ = {};
    FindLevelFolder();
    // A new level, or the same one looked at again: its tiles are listed afresh.
    reference_.reset();
    if (levelFolder_.isEmpty())
        return;
    const auto reference = referenceTiles().probe;
    if (!reference)
        return;
    if (const auto size = imageSize(tileFolder() + QLatin1Char('/') + *reference)) {
        view_.TileWidth = size->width();
        view_.TileHeight = size->height();
    }
}

// Lists the tile folder afresh each call, without the cache.
std::optional<TileNaming> CTrekbuddy::tileNamingIn(const QString& levelFolder)
{
    if (levelFolder.isEmpty())
        return std::nullopt;
    return tileNamingOf(findReferenceTiles(tileFolderIn(levelFolder)).named);
}

std::optional<TileNaming> CTrekbuddy::tileNamingOf(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const qsizetype at = name->indexOf(QStringLiteral("0_0."));
    TileNaming naming;
    naming.prefix = name->left(at);
    // The extension starts at the "." after "0_0" and keeps at most kExtensionLimit characters:
    // "map_0_0.png" gives prefix "map_" and extension ".png".
    naming.extension = name->mid(at + 3).left(kExtensionLimit);
    naming.referenceName = *name;
    return naming;
}

// Counts tiles along the first row (columns) or first column (rows) by testing names at pixel
// offsets a * step, a binary search assuming no gaps. Halving runs 256, 128, ..., 1, 0, so counts
// reach at most 512. With 3 columns of 256 pixels, a goes 0 (found), 256, 128, 64, 32, 16, 8, 4
// (missing), 2 (found, result 3). If the first tile is missing the result stays 1.
int CTrekbuddy::countTiles(const QString& levelFolder, const std::optional<TileNaming>& naming, bool rows)
{
    if (!naming)
        return 0;
    const QString folder = tileFolderIn(levelFolder) + QLatin1Char('/');
    int64_t step = 256;
    // The step is the reference tile's size, or 256 pixels when it cannot be read.
    if (const auto size = imageSize(folder + naming->referenceName))
        step = rows ? size->height() : size->width();

    // At most ten file tests, however many tiles the level holds.
    int result = 1;
    int a = 0;
    int halving = 256;
    for (int k = 0; k < 10; ++k) {
        const QString offset = QString::number(static_cast<int64_t>(a) * step);
        const QString name = rows ? naming->prefix + QStringLiteral("0_") + offset + naming->extension
                                  : naming->prefix + offset + QStringLiteral("_0") + naming->extension;
        if (QFileInfo::exists(folder + name)) {
            result = a + 1;
            a += halving;
        } else {
            a -= halving;
        }
        halving /= 2;
    }
    return result;
}

int CTrekbuddy::countTileColumnsIn(const QString& levelFolder)
{
    return countTiles(levelFolder, tileNamingIn(levelFolder), false);
}
int CTrekbuddy::countTileRowsIn(const QString& levelFolder)
{
    return countTiles(levelFolder, tileNamingIn(levelFolder), true);
}
int CTrekbuddy::CountTileColumns() const { return countTiles(levelFolder_, tileNaming(), false); }
int CTrekbuddy::CountTileRows() const { return countTiles(levelFolder_, tileNaming(), true); }

// The first ".map" file in the level folder itself, not in its tile folder.
std::optional<QString> CTrekbuddy::calibrationFile() const
{
    if (levelFolder_.isEmpty())
        return std::nullopt;
    const auto name = findFirst(levelFolder_, QStringLiteral("*.map"));
    if (!name)
        return std::nullopt;
    return levelFolder_ + QLatin1Char('/') + *name;
}

// Returns -1, leaving the geometry untouched, when the level has no calibration file or it cannot
// be read. The same text feeds both the bounding box and the placement, and the view's corner is
// measured on the global tile grid from the box's top-left corner plus the pan.
int CTrekbuddy::UpdateGeometry()
{
    const int cols = CountTileColumns();
    const int rows = CountTileRows();
    const auto path = calibrationFile();
    if (!path)
        return -1;
    const RegularFileRead file = readRegularFile(*path, kCalibrationFileLimit);
    if (!file.ok())
        return -1;
    calibration_ = parseMapCalibration(file.data);
    placeLevelFrom(file.data, cols, rows);

    const uint32_t z = EffectiveZoom();
    const double n = zoomScale(z);
    const double ty = tileRowOf(calibration_.TopLeftLat, z);
    const double tx = tileColumnOf(calibration_.TopLeftLon, z);
    ViewGeometry& g = geometry_;
    // Top edge of the tile row PanY rows below the level's first: a first row of 10 with PanY 2
    // gives the top of row 12.
    g.ViewTopLat = static_cast<float>(tileRowTopLatitude(ty + view_.PanY, z));
    g.ViewLeftLon = static_cast<float>((tx + view_.PanX) / n * 360.0 - 180.0);
    // The level's longitude span shared evenly among its columns.
    g.DegreesLonPerTile =
        cols > 0 ? std::fabs((calibration_.TopRightLon - calibration_.TopLeftLon) / static_cast<float>(cols)) : 0.0f;
    if (rows <= 0) {
        g.DegreesLatPerTile = 0;
        return 0;
    }
    // Height in latitude of this one row; Mercator rows shrink towards the poles, so it changes
    // with the pan.
    g.DegreesLatPerTile = static_cast<float>(g.ViewTopLat - tileRowTopLatitude(ty + view_.PanY + 1, z));
    return 0;
}

void CTrekbuddy::RefreshStaleGeometry()
{
    if (geometryStale_) {
        UpdateGeometry();
        geometryStale_ = false;
    }
}

// Taken before a zoom step so RemapPanAfterZoom can scale the pan from the old level's tile
// counts.
void CTrekbuddy::SavePanForZoom()
{
    saved_.SavedPanX = view_.PanX;
    saved_.SavedPanY = view_.PanY;
    saved_.SavedRows = CountTileRows();
    saved_.SavedColumns = CountTileColumns();
}

// Must run after ProbeLevel but before UpdateGeometry: the new level's tile counts meet the old
// level's spans still held in calibration_. Saved counts below 1 become 20.
void CTrekbuddy::RemapPanAfterZoom()
{
    const int cols = CountTileColumns();
    const int rows = CountTileRows();
    const auto path = calibrationFile();
    if (!path)
        return;
    if (services_.setTitle)
        services_.setTitle(QStringLiteral("Aerovane Trekbuddy ") + QFileInfo(*path).fileName());
    if (!isRegularFile(*path))
        return;
    if (saved_.SavedColumns < 1)
        saved_.SavedColumns = 20;
    if (saved_.SavedRows < 1)
        saved_.SavedRows = 20;
    // The spans are those of the calibration last read: the level before the step.
    const MapCalibration& c = calibration_;
    view_ = view_.carriedAcrossZoom(saved_, {cols, rows}, c.TopRightLon - c.TopLeftLon, c.TopLeftLat - c.BottomLeftLat);
}

MapProjection CTrekbuddy::projection(QSize window) const
{
    // Nothing is placed over the pan view.
    if (panViewActive_ || levelFolder_.isEmpty())
        return MapProjection(LevelPlacement{}, view_.panPixels(), window);
    return MapProjection(placement_, view_.panPixels(), window);
}

// None until a level has been placed; otherwise the position under the view's pan pixel.
std::optional<MapPosition> CTrekbuddy::panCorner() const
{
    if (!placement_.placed)
        return std::nullopt;
    MapPosition p;
    placement_.position(view_.panPixels(), &p.lat, &p.lon);
    return p;
}

void CTrekbuddy::placeLevelFrom(const QByteArray& calibrationText, int cols, int rows)
{
    // The picture is the tile counts times the tile size with negatives taken as 0, so an unknown
    // tile size gives an empty picture and placeLevel cannot use the tile grid.
    const QSize tile(view_.TileWidth, view_.TileHeight);
    placement_ = placeLevel(readLevelCalibration(calibrationText), EffectiveZoom(), tile,
                            QSize(std::max(0, cols) * std::max(0, tile.width()), std::max(0, rows) * std::max(0, tile.height())));
}

// Cleared first so a missing or unreadable calibration leaves the level unplaced; calibration_ and
// the view geometry are not touched.
void CTrekbuddy::placeLevelAgain()
{
    placement_ = {};
    const auto path = calibrationFile();
    if (!path)
        return;
    const RegularFileRead file = readRegularFile(*path, kCalibrationFileLimit);
    if (!file.ok())
        return;
    placeLevelFrom(file.data, CountTileColumns(), CountTileRows());
}

void CTrekbuddy::setViewport(const MapViewport& view)
{
    view_ = view;
}

// ---------------------------------------------------------------------------
// Navigation

void CTrekbuddy::writeAtlasZoom() const
{
    if (!Settings::createKey())
        return;
    Settings::writeDword(MapSettings::AtlasZoom, static_cast<uint32_t>(view_.Zoom));
}

// Order matters: the pan is saved and the geometry brought up to date under the old level, so
// calibration_ still describes it for RemapPanAfterZoom after ProbeLevel has moved to the new one.
// A step that zoomStepped refuses changes nothing else.
void CTrekbuddy::zoomStep(int direction)
{
    SavePanForZoom();
    RefreshStaleGeometry();
    const auto stepped = view_.zoomStepped(direction);
    if (!stepped)
        return;
    view_ = *stepped;
    writeAtlasZoom();
    ProbeLevel();
    RemapPanAfterZoom();
    UpdateGeometry();
}

// The folder is checked before anything changes; ProbeLevel then resets the pan, so unlike a zoom
// step no pan is carried over.
bool CTrekbuddy::ZoomToLevel(int zoom)
{
    if (zoom < 0 || !levelFolderForZoom(zoom))
        return false;
    view_.Zoom = zoom;
    writeAtlasZoom();
    ProbeLevel();
    UpdateGeometry();
    geometryStale_ = false;
    return true;
}

void CTrekbuddy::ZoomIn() { zoomStep(1); }
void CTrekbuddy::ZoomOut() { zoomStep(-1); }

// The zoom is read back from the settings after the dialog runs, so a zoom the dialog stored there
// takes effect.
bool CTrekbuddy::ZoomDialog(const std::function<void()>& runDialog)
{
    geometryStale_ = true;
    SavePanForZoom();
    if (runDialog)
        runDialog();
    ReadAtlasZoom();
    FindLevelFolder();
    const bool found = !levelFolder_.isEmpty();
    if (!found)
        showMessage(kNoLevelForZoom);
    ProbeLevel();
    RemapPanAfterZoom();
    UpdateGeometry();
    geometryStale_ = false;
    return found;
}

// Callers choose between recomputing the geometry now and leaving it for RefreshStaleGeometry.
void CTrekbuddy::PanBy(int columns, int rows, PanGeometry geometry)
{
    view_ = view_.pannedBy(columns, rows);
    if (geometry == PanGeometry::Update)
        UpdateGeometry();
    else
        geometryStale_ = true;
}

void CTrekbuddy::Centre()
{
    view_.OffsetX = view_.OffsetY = 0;
    view_ = view_.centredIn(levelExtent());
    geometryStale_ = true;
    UpdateGeometry();
}

void CTrekbuddy::GoToEnd()
{
    view_.OffsetX = view_.OffsetY = 0;
    view_ = view_.atEndOf(levelExtent());
    geometryStale_ = true;
    UpdateGeometry();
}

void CTrekbuddy::GoToOrigin()
{
    view_.OffsetX = view_.OffsetY = 0;
    view_.PanX = view_.PanY = 0;
    UpdateGeometry();
}

void CTrekbuddy::PageUp(int clientHeight)
{
    if (view_.TileHeight <= 0)
        return;
    // Whole tiles that fit the client height: 700 pixels of 256-pixel tiles page by 2 rows. A tile
    // height of 0 does nothing.
    const int step = clientHeight / view_.TileHeight;
    view_ = view_.pagedBy(-step, CountTileRows());
    geometryStale_ = true;
}

void CTrekbuddy::PageDown(int clientHeight)
{
    if (view_.TileHeight <= 0)
        return;
    const int step = clientHeight / view_.TileHeight;
    view_ = view_.pagedBy(step, CountTileRows());
    geometryStale_ = true;
}

// The geometry is recomputed in every case; it is only marked stale when a tile size is known.
void CTrekbuddy::Drag(int dx, int dy)
{
    if (view_.TileWidth > 0 || view_.TileHeight > 0)
        geometryStale_ = true;
    view_ = view_.draggedBy(dx, dy);
    UpdateGeometry();
}

void CTrekbuddy::ClampToLevel()
{
    geometryStale_ = true;
    view_ = view_.clampedToLevel(levelExtent());
}

void CTrekbuddy::OpenPanView()
{
    panViewActive_ = true;
    geometryStale_ = true;
}

void CTrekbuddy::ClosePanView() { panViewActive_ = false; }

// Closes the pan view before moving the view. A shown size of 0 means no pan image was drawn yet,
// so the visible area, or 600 when that is 0 too, stands in.
bool CTrekbuddy::PanViewClick(int x, int y, int visibleWidth, int visibleHeight)
{
    if (!panViewActive_)
        return false;
    panViewActive_ = false;
    geometryStale_ = true;
    // Before any pan image was shown, the visible area stands for its size.
    if (panImage_.PanShownWidth == 0)
        panImage_.PanShownWidth = visibleWidth != 0 ? static_cast<float>(visibleWidth) : 600.0f;
    if (panImage_.PanShownHeight == 0)
        panImage_.PanShownHeight = visibleHeight != 0 ? static_cast<float>(visibleHeight) : 600.0f;
    view_ = view_.atPanImagePoint(panImage_, x, y);
    UpdateGeometry();
    geometryStale_ = false;
    return true;
}

// Probing first gives UpdateGeometry the tile size it needs to place the level.
void CTrekbuddy::EnterMapView()
{
    ProbeLevel();
    UpdateGeometry();
}

void CTrekbuddy::TakePaintFindings(const MapPaintFindings& found)
{
    // A level folder found while painting is adopted with the pan reset; only the placement is
    // redone, while the tile size and geometry stay as they were, and the reference cache
    // refreshes because the folder changed.
    if (found.levelLookedUp) {
        view_.PanX = view_.PanY = 0;
        view_.OffsetX = view_.OffsetY = 0;
        levelFolder_ = *found.levelLookedUp;
        placeLevelAgain();
    }
    if (found.noTiles)
        ClampToLevel();
    if (found.panImage)
        panImage_ = *found.panImage;
}
