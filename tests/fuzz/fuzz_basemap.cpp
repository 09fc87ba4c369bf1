// The offline map's data files as the program reads them: the input as a
// whole file for every reader (headers, sizes, checksums), and the input's
// records wrapped in a sound header (first byte: the kind, next four: the
// record count) so that the record reading itself is searched too.
#include "atlas/basemap_data.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void readAs(basemap::FileKind kind, const QByteArray& file)
{
    std::vector<basemap::Place> places;
    std::vector<basemap::Airport> airports;
    std::vector<basemap::Runway> runways;
    std::vector<basemap::Line> lines;
    std::vector<basemap::Polygon> polygons;
    switch (kind) {
    case basemap::FileKind::Places: basemap::readPlaces(file, &places); break;
    case basemap::FileKind::Airports: basemap::readAirports(file, &airports); break;
    case basemap::FileKind::Runways: basemap::readRunways(file, &runways); break;
    case basemap::FileKind::Lines: basemap::readLines(file, &lines); break;
    case basemap::FileKind::Polygons: basemap::readPolygons(file, &polygons); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int k = 1; k <= 5; ++k)
        readAs(basemap::FileKind(k), raw);
    if (size < 5)
        return 0;
    const auto kind = basemap::FileKind(1 + data[0] % 5);
    quint32 count;
    std::memcpy(&count, data + 1, 4);
    readAs(kind, basemap::makeFile(kind, count % 100000, raw.mid(5)));
    return 0;
}
