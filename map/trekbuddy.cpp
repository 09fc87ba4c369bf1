#include "map/trekbuddy.h"

#include "ui/settings.h"
#include "ui/shell_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace MapSettings {
const QString AtlasFolder = QStringLiteral("AtlasFolder");
const QString AtlasZoom = QStringLiteral("AtlasZoom");
} // namespace MapSettings

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Calibration lines are read in pieces of at most this many characters.
constexpr int kCalibrationLineLimit = 498;
// Longest extension part a tile name keeps ("." included).
constexpr int kExtensionLimit = 29;
// How close below a tile edge (in tiles) a level corner still counts as on
// that edge. Single precision keeps a corner to within about 1e-3 of a tile
// at zoom 15 and 80 degrees; real corners inside a tile lie whole pixels away.
constexpr double kTileEdgeTolerance = 0.01;

const QString kRegistryKeyError = QStringLiteral(
    "An error occurred opening or creating the registry key\nHKEY_CURRENT_USER\nSoftware\\NAVRO");
const QString kNoLevelForZoom = QStringLiteral(
    "Unable to find a folder at the selected Atlas zoom level level.\n\n"
    "Check a folder exists in the atlas with that zoom level\n"
    "and that the Default atlas folder is set to the folder\n"
    "that contains the zoom level folders.\n  ");

double zoomScale(uint32_t zoom) { return std::ldexp(1.0, static_cast<int>(std::min<uint32_t>(zoom, 1100))); }

// floor(), except that a value a hair below a whole number counts as that number.
double floorToEdge(double value)
{
    const double below = std::floor(value);
    return (below + 1.0 - value) < kTileEdgeTolerance ? below + 1.0 : below;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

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
    const QByteArray text = skipBlanks(field);
    if (text.isEmpty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    double value = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return static_cast<float>(value);
}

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

std::optional<QSize> imageSize(const QString& path)
{
    QImageReader reader(path);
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

int32_t clampToInt(double value)
{
    if (!(value > INT_MIN))
        return value != value ? 0 : INT_MIN;
    if (value >= INT_MAX)
        return INT_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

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
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Longer lines arrive in pieces, each looked at on its own.
        do {
            readLine(line.left(kCalibrationLineLimit));
            line = line.mid(kCalibrationLineLimit);
        } while (!line.isEmpty());
    }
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

double tileColumnOf(double lon, uint32_t zoom)
{
    return floorToEdge((lon + 180.0) / 360.0 * zoomScale(zoom));
}

double tileRowOf(double lat, uint32_t zoom)
{
    const double phi = lat * kPi / 180.0;
    return floorToEdge((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) * 0.5 * zoomScale(zoom));
}

double tileRowTopLatitude(double row, uint32_t zoom)
{
    const double a = kPi - row * 2.0 * kPi / zoomScale(zoom);
    const double sinhA = (std::exp(a) - std::exp(-a)) * 0.5;
    return std::atan(sinhA) * kDegreesPerRadian;
}

CTrekbuddy::CTrekbuddy(TrekbuddyServices services) : services_(std::move(services))
{
    if (services_.startZoom)
        Zoom = *services_.startZoom;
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

uint32_t CTrekbuddy::EffectiveZoom() const
{
    const int override = services_.zoomOverride ? services_.zoomOverride() : 0;
    return override != 0 ? static_cast<uint32_t>(override) : static_cast<uint32_t>(Zoom);
}

int32_t CTrekbuddy::ReadAtlasZoom()
{
    if (!Settings::keyExists()) {
        Zoom = 11;
        return Zoom;
    }
    if (const auto stored = Settings::readDword(MapSettings::AtlasZoom))
        Zoom = static_cast<int8_t>(*stored & 0xFF);
    return Zoom;
}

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

std::optional<QString> CTrekbuddy::FindLevelFolder()
{
    LevelFolder.clear();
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
    const uint32_t zoom = static_cast<uint32_t>(Zoom);
    const QString digits = (zoom < 10 ? QStringLiteral("0") : QString()) + QString::number(zoom);
    const auto name = findFirst(*atlas, QStringLiteral("*") + digits);
    if (!name)
        return std::nullopt;
    LevelFolder = *atlas + QLatin1Char('/') + *name;
    return LevelFolder;
}

void CTrekbuddy::ProbeLevel()
{
    PanX = PanY = 0;
    TileWidth = TileHeight = 0;
    FindLevelFolder();
    if (LevelFolder.isEmpty())
        return;
    const auto reference = findFirst(tileFolder(), QStringLiteral("*0_0.*"));
    if (!reference)
        return;
    if (const auto size = imageSize(tileFolder() + QLatin1Char('/') + *reference)) {
        TileWidth = size->width();
        TileHeight = size->height();
    }
}

std::optional<TileNaming> CTrekbuddy::tileNaming() const
{
    if (LevelFolder.isEmpty())
        return std::nullopt;
    const auto name = findFirst(tileFolder(), QStringLiteral("*_0_0.*"));
    if (!name)
        return std::nullopt;
    const qsizetype at = name->indexOf(QStringLiteral("0_0."));
    TileNaming naming;
    naming.prefix = name->left(at);
    naming.extension = name->mid(at + 3).left(kExtensionLimit);
    naming.referenceName = *name;
    return naming;
}

int CTrekbuddy::countTiles(bool rows) const
{
    const auto naming = tileNaming();
    if (!naming)
        return 0;
    const QString folder = tileFolder() + QLatin1Char('/');
    int64_t step = 256;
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

int CTrekbuddy::CountTileColumns() const { return countTiles(false); }
int CTrekbuddy::CountTileRows() const { return countTiles(true); }

std::optional<QString> CTrekbuddy::calibrationFile() const
{
    if (LevelFolder.isEmpty())
        return std::nullopt;
    const auto name = findFirst(LevelFolder, QStringLiteral("*.map"));
    if (!name)
        return std::nullopt;
    return LevelFolder + QLatin1Char('/') + *name;
}

int CTrekbuddy::UpdateGeometry()
{
    const int cols = CountTileColumns();
    const int rows = CountTileRows();
    const auto path = calibrationFile();
    if (!path)
        return -1;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const MapCalibration c = parseMapCalibration(file.readAll());
    file.close();

    TopLeftLat = c.TopLeftLat;
    TopLeftLon = c.TopLeftLon;
    TopRightLat = c.TopRightLat;
    TopRightLon = c.TopRightLon;
    BottomLeftLat = c.BottomLeftLat;
    BottomLeftLon = c.BottomLeftLon;
    BottomRightLat = c.BottomRightLat;
    BottomRightLon = c.BottomRightLon;

    const uint32_t z = EffectiveZoom();
    const double n = zoomScale(z);
    const double ty = tileRowOf(TopLeftLat, z);
    const double tx = tileColumnOf(TopLeftLon, z);
    ViewTopLat = static_cast<float>(tileRowTopLatitude(ty + PanY, z));
    ViewLeftLon = static_cast<float>((tx + PanX) / n * 360.0 - 180.0);
    DegreesLonPerTile = cols > 0 ? std::fabs((TopRightLon - TopLeftLon) / static_cast<float>(cols)) : 0.0f;
    if (rows <= 0) {
        DegreesLatPerTile = 0;
        return 0;
    }
    DegreesLatPerTile = static_cast<float>(ViewTopLat - tileRowTopLatitude(ty + PanY + 1, z));
    return 0;
}

void CTrekbuddy::SavePanForZoom()
{
    SavedPanX = PanX;
    SavedPanY = PanY;
    SavedRows = CountTileRows();
    SavedColumns = CountTileColumns();
}

void CTrekbuddy::RemapPanAfterZoom()
{
    const int cols = CountTileColumns();
    const int rows = CountTileRows();
    const auto path = calibrationFile();
    if (!path)
        return;
    if (services_.setTitle)
        services_.setTitle(QStringLiteral("Aerovane Trekbuddy ") + QFileInfo(*path).fileName());
    {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
    }
    if (SavedColumns < 1)
        SavedColumns = 20;
    if (SavedRows < 1)
        SavedRows = 20;
    const float lonSpan = TopRightLon - TopLeftLon;
    const float latSpan = TopLeftLat - BottomLeftLat;
    const float lonDivisor = lonSpan == 0 ? 51.0f : lonSpan;
    const float latDivisor = latSpan == 0 ? 51.0f : latSpan;
    const float x = (lonSpan / static_cast<float>(SavedColumns)) * static_cast<float>(SavedPanX) / lonDivisor *
                    static_cast<float>(cols);
    const float y = static_cast<float>(rows) - static_cast<float>(SavedRows - SavedPanY) *
                                                   (latSpan / static_cast<float>(SavedRows)) / latDivisor *
                                                   static_cast<float>(rows);
    PanX = std::max(0, clampToInt(std::trunc(x)));
    PanY = std::max(0, clampToInt(std::trunc(y)));
}

void CTrekbuddy::ComputeWindowBounds(int clientWidth, int clientHeight)
{
    const int cols = CountTileColumns();
    const int rows = CountTileRows();
    const uint32_t z = EffectiveZoom();
    const double ty = tileRowOf(TopLeftLat, z);
    TopLatitude = static_cast<float>(tileRowTopLatitude(ty + PanY, z));
    if ((static_cast<int64_t>(rows) - PanY) * TileHeight - PanY < clientHeight)
        BottomLatitude = BottomRightLat;
    else
        BottomLatitude = TopLatitude - static_cast<float>(clientHeight) * DegreesLatPerTile / static_cast<float>(TileHeight);
    LeftLongitude = static_cast<float>(PanX) * DegreesLonPerTile + TopLeftLon;
    if (static_cast<int64_t>(TileWidth) * (cols - static_cast<int64_t>(PanX)) - PanX < clientWidth)
        RightLongitude = BottomRightLon;
    else
        RightLongitude = static_cast<float>(clientWidth) * DegreesLonPerTile / static_cast<float>(TileWidth) + LeftLongitude;
}

bool CTrekbuddy::MapPointToWindow(double lat, double lon, int clientWidth, int& x, int& y) const
{
    const double left = LeftLongitude, right = RightLongitude;
    const double top = TopLatitude, bottom = BottomLatitude;
    if (!(left < lon && lon < right && bottom < lat && lat < top))
        return false;

    double px = 0;
    if (right >= 0) {
        // Scaled by the window's own span: where the level ends inside the
        // window, its edge must not stretch the positions to the window width.
        const float windowRight =
            static_cast<float>(clientWidth) * DegreesLonPerTile / static_cast<float>(TileWidth) + LeftLongitude;
        const float span = windowRight - LeftLongitude;
        px = std::trunc((lon - left) * clientWidth / span);
    } else if (left >= 0) {
        px = 10;
    } else {
        px = std::trunc((std::fabs(LeftLongitude) - std::fabs(static_cast<float>(lon))) / DegreesLonPerTile *
                        static_cast<float>(TileWidth));
    }
    const float py = std::trunc(static_cast<float>(top - lat) / DegreesLatPerTile * static_cast<float>(TileHeight));
    if (!std::isfinite(px) || !std::isfinite(py))
        return false;
    x = clampToInt(px);
    y = clampToInt(py);
    return true;
}

// ---------------------------------------------------------------------------
// Navigation

void CTrekbuddy::writeAtlasZoom() const
{
    if (!Settings::createKey())
        return;
    Settings::writeDword(MapSettings::AtlasZoom, static_cast<uint32_t>(Zoom));
}

void CTrekbuddy::zoomStep(int direction)
{
    SavePanForZoom();
    if (GeometryStale == 1) {
        UpdateGeometry();
        GeometryStale = 0;
    }
    if (direction < 0) {
        if (Zoom == 0)
            return;
        Zoom -= 1;
    } else if (Zoom < INT_MAX) {
        Zoom += 1;
    }
    writeAtlasZoom();
    ProbeLevel();
    RemapPanAfterZoom();
    UpdateGeometry();
}

void CTrekbuddy::ZoomIn() { zoomStep(1); }
void CTrekbuddy::ZoomOut() { zoomStep(-1); }

bool CTrekbuddy::ZoomDialog(const std::function<void()>& runDialog)
{
    GeometryStale = 1;
    SavePanForZoom();
    if (runDialog)
        runDialog();
    ReadAtlasZoom();
    FindLevelFolder();
    const bool found = !LevelFolder.isEmpty();
    if (!found)
        showMessage(kNoLevelForZoom);
    ProbeLevel();
    RemapPanAfterZoom();
    UpdateGeometry();
    GeometryStale = 0;
    return found;
}

void CTrekbuddy::Centre()
{
    const int cols = CountTileColumns();
    const int rows = CountTileRows();
    PanX = std::max(0, cols / 2 - 1);
    PanY = std::max(0, rows / 2 - 1);
    GeometryStale = 1;
    UpdateGeometry();
}

void CTrekbuddy::GoToEnd()
{
    const int cols = CountTileColumns();
    const int rows = CountTileRows();
    PanX = std::max(0, cols - 3);
    PanY = std::max(0, rows - 3);
    GeometryStale = 1;
    UpdateGeometry();
}

void CTrekbuddy::GoToOrigin()
{
    PanX = PanY = 0;
    UpdateGeometry();
}

void CTrekbuddy::PageUp(int clientHeight)
{
    if (TileHeight <= 0)
        return;
    const int step = clientHeight / TileHeight;
    const int rows = CountTileRows();
    PanY -= step;
    if (PanY > rows)
        PanY = rows - 3;
    PanX = std::max(0, PanX);
    PanY = std::max(0, PanY);
    GeometryStale = 1;
}

void CTrekbuddy::PageDown(int clientHeight)
{
    if (TileHeight <= 0)
        return;
    const int step = clientHeight / TileHeight;
    const int rows = CountTileRows();
    PanY = PanY > INT_MAX - step ? INT_MAX : PanY + step;
    if (PanY > rows)
        PanY = rows - 3;
    PanX = std::max(0, PanX);
    PanY = std::max(0, PanY);
    GeometryStale = 1;
}

void CTrekbuddy::Drag(int dx, int dy)
{
    if (TileWidth > 0) {
        const float tiles = static_cast<float>(dx + TileWidth / 2) / static_cast<float>(TileWidth);
        PanX = std::max(0, clampToInt(static_cast<double>(PanX) + std::trunc(tiles)));
        GeometryStale = 1;
    }
    if (TileHeight > 0) {
        const float tiles = static_cast<float>(dy + TileHeight / 2) / static_cast<float>(TileHeight);
        PanY = std::max(0, clampToInt(static_cast<double>(PanY) + std::trunc(tiles)));
        GeometryStale = 1;
    }
    UpdateGeometry();
}

bool CTrekbuddy::PanViewClick(int x, int y, int visibleWidth, int visibleHeight)
{
    if (PanViewActive != 1)
        return false;
    PanViewActive = 0;
    GeometryStale = 1;
    if (PanShownWidth == 0)
        PanShownWidth = visibleWidth != 0 ? static_cast<float>(visibleWidth) : 600.0f;
    if (PanShownHeight == 0)
        PanShownHeight = visibleHeight != 0 ? static_cast<float>(visibleHeight) : 600.0f;
    const int below = y > 32 ? y - 32 : y;
    const int imageX = static_cast<float>(x) <= PanShownWidth
                           ? clampToInt(std::trunc(static_cast<float>(x) / PanShownWidth * static_cast<float>(PanImageWidth)))
                           : PanImageWidth;
    const int imageY = static_cast<float>(below) <= PanShownHeight
                           ? clampToInt(std::trunc(static_cast<float>(below) / PanShownHeight * static_cast<float>(PanImageHeight)))
                           : PanImageHeight;
    // The pan image holds 80 pixels per tile.
    PanX = std::max(0, imageX / 80);
    PanY = std::max(0, imageY / 80);
    UpdateGeometry();
    GeometryStale = 0;
    return true;
}

void CTrekbuddy::EnterMapView()
{
    ProbeLevel();
    UpdateGeometry();
}
