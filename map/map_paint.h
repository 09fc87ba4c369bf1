#pragma once
#include "map/trekbuddy.h"
#include "tracking/receiver_location.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

class QPainter;

// The display values the map painters read; the view fills it from its
// display state at every paint.
struct MapPaintOptions {
    int altitudeFilter = 0; // 0 off, 1 <500 ft, 2 <3000 ft, 3 <6000 ft, 4 >300 ft
    int labelPosition = 0;  // 0 right, 1 above, 2 below
    QString textFontName = QStringLiteral("Trebuchet MS");
    int textFontHeight = 20;
    // Device resolution for the map texts' sizes, in dots per inch.
    int dpiX = 96;
    int dpiY = 96;

    // The modern style: small symbols, short decluttered labels, trails,
    // pixel pans (off: the classic map).
    bool modern = false;
    // The aircraft picked on the map or in the list.
    std::optional<uint32_t> selected;
    // Where the receiver is: marked, with range rings, in the modern style.
    std::optional<ReceiverLocation> receiver;
    bool kilometres = false;           // ring and scale units (else nautical miles)
    bool descriptionsInLabels = false; // a second label line with the description
    // The map is being dragged: frames follow the mouse, so the trails are
    // drawn in one pass until it stops.
    bool moving = false;
};

// Where the first tile row starts in the view and the one-pixel shift of the
// whole picture: the map is composed with its tiles 33 pixels down and copied
// to the view from (1, 1).
constexpr int kTileAreaTop = 33;
constexpr int kTileOriginX = -1;
constexpr int kTileOriginY = kTileAreaTop - 1;
constexpr int kMapColumns = 8;
constexpr int kMapRows = 6;

// Decoded tiles kept between paints, and the tile folder's listing. A tile is
// used again only while its path, size and modification time are unchanged,
// so a tile changed on disk shows at the next paint.
class MapTileCache {
public:
    explicit MapTileCache(int64_t byteLimit = 64 * 1024 * 1024) : limit_(byteLimit) {}

    // Whether decoded tiles are kept (the listing is kept either way).
    void setKeepDecoded(bool keep) { keepDecoded_ = keep; }
    // The tile image at `path`; a null image when it does not load.
    QImage tile(const QString& path);
    // The first name in `folder` matching "*_X_Y.*", in the listing's order.
    std::optional<QString> findTile(const QString& folder, int64_t x, int64_t y);
    int64_t bytes() const { return bytes_; }
    // The off-screen buffer of the last paint, kept for the next one of the
    // same size (a large buffer costs more to map fresh than to paint).
    QImage& buffer(QSize size);
    void clear();

private:
    struct Entry {
        QImage image;
        int64_t size;
        QDateTime modified;
        std::list<QString>::iterator age;
    };
    struct Listing {
        QDateTime modified;
        QDateTime listedAt;
        QHash<QString, QString> firstByPosition; // "X_Y" -> name
    };
    const Listing& listing(const QString& folder);

    int64_t limit_;
    bool keepDecoded_ = true;
    int64_t bytes_ = 0;
    std::unordered_map<QString, Entry> entries_;
    std::list<QString> ages_; // most recently used first
    QHash<QString, Listing> listings_;
    QImage buffer_;
};

// Paints the map view (or the pan view while it is active) into `area` of the
// painter's device. The map is only read: what the paint found (no level
// folder, so it looked one up; no tile in the window; the pan image's size)
// is returned for the map to take on (CTrekbuddy::TakePaintFindings) before
// anything is drawn over the map. Without a cache every tile is searched and
// decoded afresh.
MapPaintFindings paintMap(QPainter& painter, const QRect& area, const CTrekbuddy& map, const MapPaintOptions& options,
                          MapTileCache* cache = nullptr);
MapPaintFindings paintPanView(QPainter& painter, const QRect& area, const CTrekbuddy& map,
                              const MapPaintOptions& options);
// The map information page: the calibration, the geometry and the bounds of
// the area the map view last showed.
struct MapInfoLine {
    int y;
    QString text;
};
std::vector<MapInfoLine> mapInfoLines(const CTrekbuddy& map, const WindowBounds& shown);
void paintMapInfo(QPainter& painter, const CTrekbuddy& map, const WindowBounds& shown, const MapPaintOptions& options);

// The pictures of the button strip, at their own sizes.
struct StripButton {
    int left;
    QImage picture;
};
const std::vector<StripButton>& stripButtons();
