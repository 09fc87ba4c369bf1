/*
 * Reads the offline map's layer files: each file is a 28-byte header (a fixed eight-byte tag, then
 * version, kind, record count, payload size and payload checksum as little-endian 32-bit words)
 * followed by records, and makeFile writes the same layout. openFile checks the header and
 * checksum and hands a Reader over the payload to readAll, which decodes records one at a time
 * with a per-kind lambda and empties the output on any fault. Data::load runs every reader over a
 * folder, collects one error line per failed file, drops runways whose airport index is out of
 * range, and fills a GridIndex per layer. Data::builtIn does this once per process for the
 * installed folder.
 */
#include "atlas/basemap_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace basemap {
namespace {

constexpr char kMagic[8] = {'A', 'V', 'M', 'A', 'P', 'D', 'A', 'T'};
constexpr quint32 kVersion = 1;
constexpr int kHeaderSize = 28;
// Coordinates are stored as qint32 with 30 fraction bits: 536870912 reads as 0.5, and the qint32
// range leaves room for values past the unit square on either side.
constexpr double kUnit = double(1 << 30);

// The common reflected CRC-32; makeFile and openFile both use it over the payload only, never the
// header.
quint32 crc32(const char* data, qsizetype size)
{
    // Built once on first call; the static local's initialisation is thread-safe by the language
    // rules.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting at all ones and inverting the result makes a leading run of zero bytes change the
    // checksum.
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ quint8(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QString kindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Places: return QStringLiteral("places");
    case FileKind::Airports: return QStringLiteral("airports");
    case FileKind::Runways: return QStringLiteral("runways");
    case FileKind::Lines: return QStringLiteral("lines");
    case FileKind::Polygons: return QStringLiteral("areas");
    }
    return QStringLiteral("kind %1").arg(quint32(kind));
}

// Reads little-endian fields from the payload; any read past the end marks
// the reader as failed and yields zeros, so a record cut short is caught once.
class Reader {
public:
    // The reader never owns the bytes: the QByteArray it points into must outlive it.
    Reader(const char* data, qsizetype size) : p_(data), end_(data + size) {}
    bool failed() const { return failed_; }
    bool atEnd() const { return p_ == end_; }

    template <class T>
    T number()
    {
        T v{};
        if (end_ - p_ < qsizetype(sizeof(T))) {
            failed_ = true;
            // Jumping to the end makes every later read fail too and leaves atEnd() true, so a
            // caller can test failed() once after a whole record.
            p_ = end_;
            return v;
        }
        std::memcpy(&v, p_, sizeof(T)); // the files are little-endian, as the machines that read them
        p_ += sizeof(T);
        return v;
    }
    QPointF point()
    {
        const qint32 x = number<qint32>(), y = number<qint32>();
        return QPointF(x / kUnit, y / kUnit);
    }
    QString text()
    {
        // A one-byte length prefix, so a stored text is at most 255 bytes of UTF-8.
        const quint8 n = number<quint8>();
        if (end_ - p_ < n) {
            failed_ = true;
            p_ = end_;
            return {};
        }
        const QString s = QString::fromUtf8(p_, n);
        p_ += n;
        return s;
    }
    QPolygonF points()
    {
        // Each point is two qint32, 8 bytes; multiplying in 64 bits keeps a huge count from
        // wrapping round and passing the check.
        const quint32 n = number<quint32>();
        if (quint64(end_ - p_) < quint64(n) * 8) {
            failed_ = true;
            p_ = end_;
            return {};
        }
        QPolygonF poly;
        poly.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            poly.append(point());
        return poly;
    }

private:
    const char* p_;
    const char* end_;
    bool failed_ = false;
};

// Checks the header and the checksum; the record count and a reader over the payload.
QString openFile(const QByteArray& file, FileKind kind, quint32* count, Reader* payload)
{
    if (file.size() < kHeaderSize || std::memcmp(file.constData(), kMagic, 8) != 0)
        return QStringLiteral("not an Aerovane map data file");
    // Exactly the 20 bytes after the tag: five 32-bit fields.
    Reader header(file.constData() + 8, kHeaderSize - 8);
    const quint32 version = header.number<quint32>();
    const auto found = FileKind(header.number<quint32>());
    *count = header.number<quint32>();
    const quint32 size = header.number<quint32>();
    const quint32 crc = header.number<quint32>();
    // Version is checked before kind, so a file of another format reports that rather than a kind
    // mismatch it may not really have.
    if (version != kVersion)
        return QStringLiteral("map data format %1, this program reads format %2").arg(version).arg(kVersion);
    if (found != kind)
        return QStringLiteral("holds %1 where %2 belong").arg(kindName(found), kindName(kind));
    // The size must match before the checksum runs, so crc32 never reads past the file's end.
    if (quint64(file.size() - kHeaderSize) != size)
        return QStringLiteral("damaged: %1 bytes of data where the header says %2")
            .arg(file.size() - kHeaderSize)
            .arg(size);
    if (crc32(file.constData() + kHeaderSize, size) != crc)
        return QStringLiteral("damaged: the checksum does not match");
    *payload = Reader(file.constData() + kHeaderSize, size);
    return {};
}

// Reads `count` records with `one`; a fault in the records empties `out`.
template <class T, class ReadOne>
QString readAll(const QByteArray& file, FileKind kind, std::vector<T>* out, ReadOne one)
{
    // Cleared first, so a failure in openFile also leaves `out` empty as the header promises.
    out->clear();
    quint32 count = 0;
    Reader r(nullptr, 0);
    if (QString problem = openFile(file, kind, &count, &r); !problem.isEmpty())
        return problem;
    // Every record takes at least 5 bytes: a count past that is a lie.
    if (quint64(count) * 5 > quint64(file.size()))
        return QStringLiteral("damaged: %1 records cannot fit").arg(count);
    // Safe to reserve only after the record count has passed the fit check.
    out->reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        out->push_back(one(r));
        if (r.failed()) {
            out->clear();
            return QStringLiteral("damaged: record %1 of %2 is cut short").arg(i + 1).arg(count);
        }
    }
    // Trailing bytes mean the count and the records disagree, so the whole layer is rejected
    // rather than partly kept.
    if (!r.atEnd()) {
        out->clear();
        return QStringLiteral("damaged: bytes left over after %1 records").arg(count);
    }
    return {};
}

// The union of all ring bounds, starting from the first ring so an empty default QRectF does not
// pull the box to the origin; no rings gives a null rect.
QRectF boundsOf(const QVector<QPolygonF>& rings)
{
    QRectF b;
    for (const QPolygonF& r : rings)
        b = b.isNull() ? r.boundingRect() : b.united(r.boundingRect());
    return b;
}

} // namespace

// Header fields are written byte by byte, low byte first, so the output is little-endian on any
// machine.
QByteArray makeFile(FileKind kind, quint32 count, const QByteArray& records)
{
    QByteArray file(kMagic, 8);
    const quint32 fields[5] = {kVersion, quint32(kind), count, quint32(records.size()),
                               crc32(records.constData(), records.size())};
    for (quint32 v : fields)
        for (int i = 0; i < 4; ++i)
            file += char((v >> (8 * i)) & 0xFF);
    return file + records;
}

QString readPlaces(const QByteArray& file, std::vector<Place>* out)
{
    return readAll(file, FileKind::Places, out, [](Reader& r) {
        Place p;
        p.at = r.point();
        p.population = r.number<quint32>();
        p.flags = r.number<quint8>();
        p.name = r.text();
        return p;
    });
}

QString readAirports(const QByteArray& file, std::vector<Airport>* out)
{
    return readAll(file, FileKind::Airports, out, [](Reader& r) {
        Airport a;
        a.at = r.point();
        a.elevationFt = r.number<qint16>();
        // Kinds outside 1 to 5 are forced into range, so every airport has a kind airportZooms and
        // the weights know.
        a.kind = AirportKind(std::clamp<int>(r.number<quint8>(), 1, 5));
        a.icao = r.text();
        a.iata = r.text();
        a.name = r.text();
        return a;
    });
}

QString readRunways(const QByteArray& file, std::vector<Runway>* out)
{
    return readAll(file, FileKind::Runways, out, [](Reader& r) {
        Runway w;
        w.a = r.point();
        w.b = r.point();
        w.lengthFt = r.number<quint16>();
        w.widthFt = r.number<quint16>();
        // Any code above 3 becomes Water.
        w.surface = Surface(std::min<int>(r.number<quint8>(), 3));
        w.airport = r.number<quint32>();
        w.identA = r.text();
        w.identB = r.text();
        return w;
    });
}

QString readLines(const QByteArray& file, std::vector<Line>* out)
{
    return readAll(file, FileKind::Lines, out, [](Reader& r) {
        Line l;
        l.rank = r.number<quint8>();
        l.points = r.points();
        l.bounds = l.points.boundingRect();
        return l;
    });
}

QString readPolygons(const QByteArray& file, std::vector<Polygon>* out)
{
    return readAll(file, FileKind::Polygons, out, [](Reader& r) {
        Polygon p;
        p.rank = r.number<quint8>();
        const quint32 rings = r.number<quint32>();
        // Stopping at the first failure keeps a corrupt ring count from looping billions of times;
        // readAll then discards the record.
        for (quint32 i = 0; i < rings && !r.failed(); ++i)
            p.rings.append(r.points());
        p.bounds = boundsOf(p.rings);
        return p;
    });
}

void GridIndex::insert(int item, const QRectF& b)
{
    // Unit coordinate to a cell of the 64 by 64 grid, clamped so anything outside the unit square
    // lands in an edge cell: 0.5 gives cell 32, -0.1 gives 0, 1.2 gives 63.
    const auto cell = [](double v) { return std::clamp(int(std::floor(v * kCells)), 0, kCells - 1); };
    for (int y = cell(b.top()); y <= cell(b.bottom()); ++y)
        for (int x = cell(b.left()); x <= cell(b.right()); ++x)
            cells_[size_t(y * kCells + x)].push_back(item);
}

std::vector<int> GridIndex::query(const QRectF& a) const
{
    // Same mapping as insert; both must agree or items would be missed.
    const auto cell = [](double v) { return std::clamp(int(std::floor(v * kCells)), 0, kCells - 1); };
    std::vector<int> found;
    const int x0 = cell(a.left()), x1 = cell(a.right()), y0 = cell(a.top()), y1 = cell(a.bottom());
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::vector<int>& c = cells_[size_t(y * kCells + x)];
            found.insert(found.end(), c.begin(), c.end());
        }
    // One cell never holds an item twice and indexAll inserts in index order, so only multi-cell
    // queries need sorting and deduplication to keep the ascending, each-once promise.
    if (x1 > x0 || y1 > y0) {
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    return found;
}

namespace {

template <class T>
void indexAll(const std::vector<T>& items, GridIndex* index)
{
    for (size_t i = 0; i < items.size(); ++i)
        index->insert(int(i), items[i].bounds);
}

} // namespace

Data Data::load(const QString& folder)
{
    Data d;
    // A file that fails leaves its layer empty, since every reader clears its output, and adds one
    // "name: problem" line; the other files are still read.
    auto read = [&](const QString& name, auto reader, auto* out) {
        QFile f(folder + QLatin1Char('/') + name);
        QString problem;
        if (!f.open(QIODevice::ReadOnly))
            problem = QStringLiteral("cannot be opened: %1").arg(f.errorString());
        else
            problem = reader(f.readAll(), out);
        if (!problem.isEmpty())
            d.errors.append(QStringLiteral("%1: %2").arg(name, problem));
    };
    read(QStringLiteral("land-10m.bin"), readPolygons, &d.land);
    read(QStringLiteral("lakes-i.bin"), readPolygons, &d.lakesCoarse);
    read(QStringLiteral("lakes-h.bin"), readPolygons, &d.lakesFine);
    read(QStringLiteral("coast-10m.bin"), readLines, &d.coast);
    read(QStringLiteral("rivers-i.bin"), readLines, &d.riversCoarse);
    read(QStringLiteral("rivers-h.bin"), readLines, &d.riversFine);
    read(QStringLiteral("places.bin"), readPlaces, &d.places);
    read(QStringLiteral("airports.bin"), readAirports, &d.airports);
    read(QStringLiteral("runways.bin"), readRunways, &d.runways);

    // A runway that names no airport in the file is left out.
    std::erase_if(d.runways, [&](const Runway& w) { return w.airport >= d.airports.size(); });
    // Runs after the filter, so each w.airport is a valid index; runwayReach is the largest
    // distance from the airport point to either end.
    for (const Runway& w : d.runways) {
        Airport& a = d.airports[w.airport];
        a.runwayReach = std::max({a.runwayReach, std::hypot(w.a.x() - a.at.x(), w.a.y() - a.at.y()),
                                  std::hypot(w.b.x() - a.at.x(), w.b.y() - a.at.y())});
    }
    indexAll(d.land, &d.landIndex);
    indexAll(d.lakesCoarse, &d.lakesCoarseIndex);
    indexAll(d.lakesFine, &d.lakesFineIndex);
    indexAll(d.coast, &d.coastIndex);
    indexAll(d.riversCoarse, &d.riversCoarseIndex);
    indexAll(d.riversFine, &d.riversFineIndex);
    for (size_t i = 0; i < d.airports.size(); ++i)
        d.airportIndex.insert(int(i), QRectF(d.airports[i].at, QSizeF(0, 0)));
    for (size_t i = 0; i < d.runways.size(); ++i)
        d.runwayIndex.insert(int(i), QRectF(d.runways[i].a, d.runways[i].b).normalized());
    return d;
}

// Candidates are tried in order: beside the program's parent folder, then inside it, then the
// build-time install folder; only places.bin is tested, and the found path is returned with
// symlinks resolved.
QString Data::installedFolder(const QString& programDir)
{
    const QString candidates[] = {
        programDir + QStringLiteral("/../share/aerovane/basemap"),
        programDir + QStringLiteral("/share/aerovane/basemap"),
        QString::fromUtf8(AEROVANE_BASEMAP_INSTALL_DIR),
    };
    for (const QString& folder : candidates) {
        const QString clean = QDir::cleanPath(folder);
        if (QFileInfo::exists(clean + QStringLiteral("/places.bin")))
            return QDir(clean).canonicalPath();
    }
    return {};
}

const Data& Data::builtIn()
{
    // Read on first use and kept for the process; later calls return the same object.
    static const Data data = [] {
        // The program's own folder, without needing an application object.
        const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        const QString folder = installedFolder(programDir);
        if (folder.isEmpty()) {
            Data missing;
            missing.errors.append(QStringLiteral("the offline map's data (places.bin and the other files) is not "
                                                 "installed: it belongs in the folder share/aerovane/basemap of "
                                                 "the program's installation"));
            return missing;
        }
        return load(folder);
    }();
    return data;
}

} // namespace basemap
