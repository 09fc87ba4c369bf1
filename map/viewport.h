#pragma once
#include <QPoint>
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
// arithmetic between positions and pixels. Pixels count from the top-left
// corner of the first drawn tile. Longitude runs linearly across the window;
// latitude steps linearly down from the top edge by the geometry's tile
// height, which is exact in the first tile row only.
class MapProjection {
public:
    MapProjection(const MapViewport& view, const ViewGeometry& geometry, const WindowBounds& bounds, QSize window)
        : view_(view), geometry_(geometry), bounds_(bounds), window_(window)
    {
    }

    const WindowBounds& bounds() const { return bounds_; }
    QSize window() const { return window_; }

    // The pixel showing a position strictly inside the bounds; none outside
    // them or where the arithmetic gives no number.
    std::optional<QPoint> toWindow(double lat, double lon) const;
    // The position at the centre of a pixel inside the shown area, so that
    // toWindow() gives that pixel back.
    MapPosition toPosition(QPoint pixel) const;

private:
    // Window pixels per degree of longitude, as toWindow() scales them.
    double pixelsPerDegreeLon() const;

    MapViewport view_;
    ViewGeometry geometry_;
    WindowBounds bounds_;
    QSize window_;
};
