#pragma once
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QVector>

// Land, coastlines, country borders and country names from the built-in
// Natural Earth data, drawn into 256-pixel Web Mercator tiles with a
// graticule. Coordinates are kept in the unit square of the Mercator plane
// (x from the antimeridian eastwards, y from the north edge southwards).
class OfflineTileRenderer {
public:
    // Loads the data from the program's resources; isValid() tells whether it could.
    OfflineTileRenderer();
    bool isValid() const { return !countries_.isEmpty(); }
    int countryCount() const { return int(countries_.size()); }

    QImage renderTile(int zoom, int column, int row) const;

    // Colours the tests look for.
    static const QColor kSea, kLand, kBorder, kGraticule;

private:
    struct Country {
        QString name;
        QPainterPath path; // unit-square coordinates
        QRectF bounds;
        QPointF labelAt;    // centre of the largest part
        double labelWidth;  // that part's width in the unit square
    };
    QVector<Country> countries_;
};

// Mercator unit-square coordinates of a latitude and longitude.
double mercatorX(double lon);
double mercatorY(double lat);
