#pragma once
#include "map/trekbuddy.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include <QPointF>

// The shared real-world data, or an empty string when it is absent.
QString testDataFolder();

// The settings file tests use outside a TempAtlas.
QString defaultMapTestStore();

// Messages the map showed since the last call.
QStringList takeMessages();

// A level cut from the global Web Mercator tile grid the way atlas makers cut
// it: its top-left corner on the edge of tile (tx, ty), corners written as
// degrees and minutes with six decimals.
struct CreatorLevel {
    uint32_t zoom = 12;
    double lat = 51.5, lon = -0.25; // a place inside the top-left tile
    int columns = 4, rows = 3;
    int tileSize = 256;
    QString format = QStringLiteral("png");
    QString prefix = QStringLiteral("t_");
    // Paints tile (column, row) of the level (from 0); default: a colour per tile.
    std::function<void(QImage& tile, int column, int row)> paint;

    // Filled in by makeLevel.
    int64_t tx = 0, ty = 0;
    QString folder;
};

// Places on both sides of the equator and of Greenwich.
struct TestPlace {
    const char* name;
    double lat, lon;
};
const std::vector<TestPlace>& testPlaces();
// A level of `columns` x `rows` tiles whose first tile holds the place.
CreatorLevel levelAt(const TestPlace& place, uint32_t zoom, int columns, int rows);

// Colours the tests look for: the overlay's position dot, and a pixel
// marked in a tile.
constexpr QRgb kDotBlue = 0xFF3232FF;
constexpr QRgb kMarker = 0xFFFF00FF;
// Centre of the box around the pixels of colour `c` within `radius` of `near`.
std::optional<QPointF> centreOf(const QImage& image, QRgb c, QPoint near, int radius);

// The colour makeLevel gives tile (column, row) by default.
QColor tileColour(int column, int row);

// Global Web Mercator pixel of a position at zoom z (256-pixel tiles).
double mercatorPixelX(double lon, uint32_t zoom);
double mercatorPixelY(double lat, uint32_t zoom);

// One "PointNN" calibration line for a corner.
QString calibrationPoint(int number, int x, int y, double lat, double lon);

// Writes the level into `atlas` in a folder named `name` (which must end in
// the zoom's digits) and returns it with tx and ty filled in.
CreatorLevel makeLevel(const QString& atlas, const QString& name, CreatorLevel level);

// A temporary atlas with its own settings store holding AtlasFolder and
// AtlasZoom; restored to a fresh store when it goes.
class TempAtlas {
public:
    TempAtlas();
    ~TempAtlas();
    QString path() const { return atlas_; }
    QString settingsFile() const { return settings_; }
    void setZoom(int zoom);
    void setFolder(const QString& folder);
    std::optional<uint32_t> storedZoom() const;

private:
    QTemporaryDir dir_;
    QString atlas_;
    QString settings_;
};

// A map object whose messages are collected and whose zoom override is `*override`.
std::unique_ptr<CTrekbuddy> makeMap(int* override = nullptr, QString* title = nullptr);

// Moves the map to pan (x, y) through its own steps: back to the first tile,
// then on by whole tiles, the geometry derived at each.
void panTo(CTrekbuddy& map, int x, int y);

// A program run to its end: its exit code (-1 when it crashed or did not
// finish in time) and its standard error.
struct ProgramRun {
    int exitCode = -1;
    QString errors;
};

// The program's stored settings and data live under the home folder: a test
// one (HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into it).
void prepare(QProcess& process, const QString& home);
ProgramRun runProgram(const QString& program, const QStringList& args, const QString& home, int timeoutMs = 60000);

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
