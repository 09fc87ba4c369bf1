#pragma once
#include "map/placement.h"

#include <QPoint>
#include <QPointF>
#include <QSize>

#include <cstdint>
#include <optional>

// How many tiles a level has along its first row and its first column.
struct LevelExtent {
    int columns = 0, rows = 0;
};

// What the geometry update derives from a level's calibration for the pan it
// ran at: the top-left corner of the view's first tile and one tile's size in
// degrees (its height is that of the view's first tile row). Pans made after
// the update leave it as it was until the next one.
struct ViewGeometry {
    float ViewTopLat = 0, ViewLeftLon = 0;
    float DegreesLatPerTile = 0, DegreesLonPerTile = 0;
};

// The latitudes and longitudes at the edges of the area a window shows.
struct WindowBounds {
    float TopLatitude = 0, BottomLatitude = 0, LeftLongitude = 0, RightLongitude = 0;
};

// The level's pan image (80 pixels per tile) as the pan view last drew it:
// the image's own size and the size it was shown at.
struct PanImageFit {
    int32_t PanImageWidth = 0, PanImageHeight = 0;
    float PanShownWidth = 0, PanShownHeight = 0;
};

// The pan and the level's size taken before a zoom step, from which the pan
// of the next level is worked out.
struct PanBeforeZoom {
    int32_t SavedPanX = 0, SavedPanY = 0, SavedColumns = 0, SavedRows = 0;
};

struct MapPosition {
    double lat = 0, lon = 0;
};

// Which part of the atlas the map view shows: the zoom level, the level's
// tile at the window's top-left corner (counted from the level's first tile)
// and the size of the level's tiles. The operations return the moved
// viewport and read nothing from disk: what they need of the level is passed.
struct MapViewport {
    int32_t Zoom = 0;
    int32_t PanX = 0, PanY = 0;
    int32_t TileWidth = 300, TileHeight = 400;
    // Pixels past the pan tile's corner, for the modern style's pixel pans
    // (0 in the classic style, which moves by whole tiles).
    int32_t OffsetX = 0, OffsetY = 0;

    // The picture pixel at the window's first tile corner.
    QPointF panPixels() const
    {
        return {double(PanX) * TileWidth + OffsetX, double(PanY) * TileHeight + OffsetY};
    }
    // The pan whose first tile corner is at picture pixel `at` (the modern
    // style's pans, which may start before the level's first tile).
    MapViewport atPanPixels(QPointF at) const;

    // By whole tiles. A step back moves only a pan past the first tile and
    // stops there; a step on stops at the largest pan.
    MapViewport pannedBy(int columns, int rows) const;
    // By `rows` rows (back when negative), as the page keys move. A pan past
    // the level's last row goes to three rows before it; neither pan stays
    // below the first tile.
    MapViewport pagedBy(int rows, int levelRows) const;
    // By a right-button drag of (dx, dy) pixels, to the nearest whole tile;
    // an axis whose tile size is unknown stays.
    MapViewport draggedBy(int dx, int dy) const;
    // Back inside the level after a paint found no tile in the window: a pan
    // at or past the last column or row goes to three tiles before it.
    MapViewport clampedToLevel(LevelExtent level) const;
    // The tile left of and above the level's middle.
    MapViewport centredIn(LevelExtent level) const;
    // Three tiles before the level's last column and row.
    MapViewport atEndOf(LevelExtent level) const;
    // The tile under a click at (x, y) on the pan view showing `image`.
    MapViewport atPanImagePoint(const PanImageFit& image, int x, int y) const;
    // One zoom level in (direction > 0) or out; there is none out of level 0.
    std::optional<MapViewport> zoomStepped(int direction) const;
    // The pan showing the same share of the next level that the pan before
    // the step showed of the previous one. The spans are the calibration's
    // (east minus west, north minus south) in degrees; a zero span gives 0.
    MapViewport carriedAcrossZoom(const PanBeforeZoom& before, LevelExtent level, float lonSpan, float latSpan) const;
};

// The viewport over a window of a given size: the area it shows and the
// arithmetic between positions and pixels, exact in the level's own
// projection at every pixel. Pixels count from the top-left corner of the
// first drawn tile. Nothing is shown where the level is not placed (no
// calibration, no level folder, the pan view).
class MapProjection {
public:
    MapProjection() = default;
    MapProjection(const LevelPlacement& placement, QPointF panPixels, QSize window, int tileAreaTop = 33)
        : placement_(placement), pan_(panPixels), window_(window), tileAreaTop_(tileAreaTop)
    {
        computeBounds();
    }

    const WindowBounds& bounds() const { return bounds_; }
    QSize window() const { return window_; }
    bool placed() const { return placement_.placed; }
    const LevelPlacement& placement() const { return placement_; }
    // The picture pixel at the window's first tile corner.
    QPointF panPixels() const { return pan_; }

    // Continuous tile-frame coordinates of a position (shown or not).
    std::optional<QPointF> toWindowF(double lat, double lon) const;
    // The pixel showing a position inside the window's tile area and on the
    // level's picture; none elsewhere.
    std::optional<QPoint> toWindow(double lat, double lon) const;
    // The position at the centre of a pixel, so that toWindow() gives that
    // pixel back.
    MapPosition toPosition(QPoint pixel) const;
    // The position at continuous tile-frame coordinates.
    MapPosition toPositionF(QPointF point) const;
    // Picture pixels per metre on the ground at a latitude (east-west).
    double pixelsPerMetre(double lat) const;

private:
    void computeBounds();

    LevelPlacement placement_;
    QPointF pan_;
    QSize window_;
    int tileAreaTop_ = 33;
    WindowBounds bounds_;
};
