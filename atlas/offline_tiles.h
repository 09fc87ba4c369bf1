#pragma once
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace basemap {
struct Data;
}

// What the offline map draws beside land, sea, borders and the graticule.
namespace OfflineLayer {
enum : unsigned { Places = 1, Airports = 2, Runways = 4, Water = 8, All = 15 };
}
// A comma-separated list of "places", "airports", "runways", "water" (or
// "all", "none") as layer bits; on a wrong name, *error says which.
unsigned parseOfflineLayers(const QString& list, QString* error);

// The notice the offline map's data asks to be shown (one paragraph, plain text).
QString offlineMapAttribution();

// Land, coastlines, country borders and country names from the built-in
// Natural Earth data, drawn into 256-pixel Web Mercator tiles with a
// graticule, and over them rivers, lakes, towns, airports and runways.
// Coordinates are kept in the unit square of the Mercator plane (x from the
// antimeridian eastwards, y from the north edge southwards). Labels are
// placed once per zoom for the whole world, so neighbouring tiles agree and
// no two overlap; tiles may be drawn from several threads at once.
class OfflineTileRenderer {
public:
    // Loads the data from the program's resources; isValid() tells whether it could.
    OfflineTileRenderer();
    bool isValid() const { return !countries_.isEmpty(); }
    int countryCount() const { return int(countries_.size()); }

    // One tile by its zoom and global column and row, with every layer.
    QImage renderTile(int zoom, int column, int row) const;
    // The same with only the given OfflineLayer bits.
    QImage renderTile(int zoom, int column, int row, unsigned layers) const;
    // What could not be read of the places, airports, runways and water
    // (those layers are then left out); empty when all was read.
    QStringList dataErrors() const;

    // One label as placed at a zoom: its box in global pixels of that zoom.
    struct PlacedLabel {
        enum Kind { Country, Place, Airport } kind;
        int index;      // into the countries, places or airports
        QRectF box;     // around the text (and a town's dot or airport's symbol)
        QPointF anchor; // the feature's point
        QString text, second; // second line (an airport's name), maybe empty
        QRectF textBox;       // the text alone, right, left, above or below the point
    };
    // The labels a zoom shows with these layers (Places and Airports bits count).
    const std::vector<PlacedLabel>& labels(int zoom, unsigned layers) const;

    // Colours the tests look for.
    static const QColor kSea, kLand, kBorder, kGraticule;
    static const QColor kRiver, kRunway, kAirport, kTownText;

private:
    struct Country {
        QString name;
        QPainterPath path; // unit-square coordinates
        QRectF bounds;
        QPointF labelAt;    // centre of the largest part
        double labelWidth;  // that part's width in the unit square
    };
    QVector<Country> countries_;
    const basemap::Data* data_;
    mutable std::mutex labelsLock_;
    mutable std::array<std::unique_ptr<std::vector<PlacedLabel>>, 21 * 4> labels_; // zoom 0-20 by layers
};

// Mercator unit-square coordinates of a latitude and longitude.
double mercatorX(double lon);
double mercatorY(double lat);
