#pragma once
// The offline map's places, airports, runways, water and detailed coasts:
// compact files made by scripts/basemap/convert.py (the format is described
// there and in resources/basemap/README.md). Positions are Web Mercator
// unit-square coordinates, as the tile renderer uses them.
#include <QByteArray>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>

#include <vector>

namespace basemap {

enum class FileKind : quint32 { Places = 1, Airports = 2, Runways = 3, Lines = 4, Polygons = 5 };

struct Place {
    QPointF at;
    quint32 population = 0;
    quint8 flags = 0; // kCapital, kRegionalSeat
    QString name;
    static constexpr quint8 kCapital = 1, kRegionalSeat = 2;
};

enum class AirportKind : quint8 { Large = 1, Medium = 2, Small = 3, Heliport = 4, SeaplaneBase = 5 };

struct Airport {
    QPointF at;
    qint16 elevationFt = 0;
    AirportKind kind = AirportKind::Small;
    QString icao, iata, name;
    // Farthest runway end from the airport's point (unit square); 0 without runways.
    double runwayReach = 0;
};

enum class Surface : quint8 { Unknown = 0, Paved = 1, Unpaved = 2, Water = 3 };

struct Runway {
    QPointF a, b;
    quint16 lengthFt = 0, widthFt = 0;
    Surface surface = Surface::Unknown;
    quint32 airport = 0; // index into the airports
    QString identA, identB;
};

struct Line {
    quint8 rank = 0;
    QPolygonF points;
    QRectF bounds;
};

struct Polygon {
    quint8 rank = 0;
    QVector<QPolygonF> rings;
    QRectF bounds;
};

// A file of the given kind around records already encoded (header, size and
// checksum filled in), as the converter writes it.
QByteArray makeFile(FileKind kind, quint32 count, const QByteArray& records);

// Each reader takes a whole file's bytes; on a fault it leaves `out` empty
// and returns a sentence saying what is wrong (empty when read).
QString readPlaces(const QByteArray& file, std::vector<Place>* out);
QString readAirports(const QByteArray& file, std::vector<Airport>* out);
QString readRunways(const QByteArray& file, std::vector<Runway>* out);
QString readLines(const QByteArray& file, std::vector<Line>* out);
QString readPolygons(const QByteArray& file, std::vector<Polygon>* out);

// A coarse grid over the unit square that finds the features near a tile.
class GridIndex {
public:
    static constexpr int kCells = 64; // zoom 6 tiles
    void insert(int item, const QRectF& bounds);
    // The items whose bounds may meet `area`, each once, in ascending order.
    std::vector<int> query(const QRectF& area) const;

private:
    std::vector<std::vector<int>> cells_ = std::vector<std::vector<int>>(kCells * kCells);
};

// Every layer of the program's map data, read once per process and shared by all
// renderers (it is never changed after reading, so threads may share it).
struct Data {
    std::vector<Polygon> land, lakesCoarse, lakesFine;
    std::vector<Line> coast, riversCoarse, riversFine;
    std::vector<Place> places;
    std::vector<Airport> airports;
    std::vector<Runway> runways;
    GridIndex landIndex, lakesCoarseIndex, lakesFineIndex, coastIndex, riversCoarseIndex, riversFineIndex,
        airportIndex, runwayIndex;
    // The faults of files that could not be read, one line each; empty when all were.
    QStringList errors;

    // The program's data, read from share/aerovane/basemap of its installation
    // (or of the build folder it runs from).
    static const Data& builtIn();
    // Where that folder is for a program in `programDir`; empty when absent.
    static QString installedFolder(const QString& programDir);
    // Reads the layer files from a folder, naming each fault.
    static Data load(const QString& folder);
};

} // namespace basemap
