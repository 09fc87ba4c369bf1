#include "map/viewport.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The pan image holds this many pixels per tile.
constexpr int kPanImagePixelsPerTile = 80;
// A level whose calibration has no span divides by this instead.
constexpr float kNoSpanDivisor = 51.0f;

int32_t clampToInt(double value)
{
    if (!(value > INT_MIN))
        return value != value ? 0 : INT_MIN;
    if (value >= INT_MAX)
        return INT_MAX;
    return static_cast<int32_t>(value);
}

int32_t stepped(int32_t pan, int by)
{
    if (by < 0)
        return pan > 0 ? std::max(0, pan + by) : pan;
    return pan > INT_MAX - by ? INT_MAX : pan + by;
}

} // namespace

MapViewport MapViewport::pannedBy(int columns, int rows) const
{
    MapViewport moved = *this;
    moved.PanX = stepped(PanX, columns);
    moved.PanY = stepped(PanY, rows);
    return moved;
}

MapViewport MapViewport::pagedBy(int rows, int levelRows) const
{
    MapViewport moved = *this;
    if (rows >= 0)
        moved.PanY = PanY > INT_MAX - rows ? INT_MAX : PanY + rows;
    else
        moved.PanY = PanY + rows;
    if (moved.PanY > levelRows)
        moved.PanY = levelRows - 3;
    moved.PanX = std::max(0, moved.PanX);
    moved.PanY = std::max(0, moved.PanY);
    return moved;
}

MapViewport MapViewport::draggedBy(int dx, int dy) const
{
    MapViewport moved = *this;
    if (TileWidth > 0) {
        const float tiles = static_cast<float>(dx + TileWidth / 2) / static_cast<float>(TileWidth);
        moved.PanX = std::max(0, clampToInt(static_cast<double>(PanX) + std::trunc(tiles)));
    }
    if (TileHeight > 0) {
        const float tiles = static_cast<float>(dy + TileHeight / 2) / static_cast<float>(TileHeight);
        moved.PanY = std::max(0, clampToInt(static_cast<double>(PanY) + std::trunc(tiles)));
    }
    return moved;
}

MapViewport MapViewport::clampedToLevel(LevelExtent level) const
{
    MapViewport moved = *this;
    if (moved.PanX >= level.columns)
        moved.PanX = level.columns - 3;
    if (moved.PanX < 0)
        moved.PanX = 0;
    if (moved.PanY >= level.rows)
        moved.PanY = level.rows - 3;
    if (moved.PanY < 0)
        moved.PanY = 0;
    return moved;
}

MapViewport MapViewport::centredIn(LevelExtent level) const
{
    MapViewport moved = *this;
    moved.PanX = std::max(0, level.columns / 2 - 1);
    moved.PanY = std::max(0, level.rows / 2 - 1);
    return moved;
}

MapViewport MapViewport::atEndOf(LevelExtent level) const
{
    MapViewport moved = *this;
    moved.PanX = std::max(0, level.columns - 3);
    moved.PanY = std::max(0, level.rows - 3);
    return moved;
}

MapViewport MapViewport::atPanImagePoint(const PanImageFit& image, int x, int y) const
{
    // The pan image is drawn below the view's top 32 rows.
    const int below = y > 32 ? y - 32 : y;
    const int imageX = static_cast<float>(x) <= image.PanShownWidth
                           ? clampToInt(std::trunc(static_cast<float>(x) / image.PanShownWidth *
                                                   static_cast<float>(image.PanImageWidth)))
                           : image.PanImageWidth;
    const int imageY = static_cast<float>(below) <= image.PanShownHeight
                           ? clampToInt(std::trunc(static_cast<float>(below) / image.PanShownHeight *
                                                   static_cast<float>(image.PanImageHeight)))
                           : image.PanImageHeight;
    MapViewport moved = *this;
    moved.PanX = std::max(0, imageX / kPanImagePixelsPerTile);
    moved.PanY = std::max(0, imageY / kPanImagePixelsPerTile);
    return moved;
}

std::optional<MapViewport> MapViewport::zoomStepped(int direction) const
{
    MapViewport moved = *this;
    if (direction < 0) {
        if (Zoom == 0)
            return std::nullopt;
        moved.Zoom -= 1;
    } else if (Zoom < INT_MAX) {
        moved.Zoom += 1;
    }
    return moved;
}

MapViewport MapViewport::carriedAcrossZoom(const PanBeforeZoom& before, LevelExtent level, float lonSpan,
                                           float latSpan) const
{
    const float lonDivisor = lonSpan == 0 ? kNoSpanDivisor : lonSpan;
    const float latDivisor = latSpan == 0 ? kNoSpanDivisor : latSpan;
    const float x = (lonSpan / static_cast<float>(before.SavedColumns)) * static_cast<float>(before.SavedPanX) /
                    lonDivisor * static_cast<float>(level.columns);
    const float y = static_cast<float>(level.rows) - static_cast<float>(before.SavedRows - before.SavedPanY) *
                                                         (latSpan / static_cast<float>(before.SavedRows)) /
                                                         latDivisor * static_cast<float>(level.rows);
    MapViewport moved = *this;
    moved.PanX = std::max(0, clampToInt(std::trunc(x)));
    moved.PanY = std::max(0, clampToInt(std::trunc(y)));
    return moved;
}

// ---------------------------------------------------------------------------
// Projection

std::optional<QPoint> MapProjection::toWindow(double lat, double lon) const
{
    const double left = bounds_.LeftLongitude, right = bounds_.RightLongitude;
    const double top = bounds_.TopLatitude, bottom = bounds_.BottomLatitude;
    if (!(left < lon && lon < right && bottom < lat && lat < top))
        return std::nullopt;

    const int clientWidth = window_.width();
    double px = 0;
    if (right >= 0) {
        // Scaled by the window's own span: where the level ends inside the
        // window, its edge must not stretch the positions to the window width.
        const float windowRight = static_cast<float>(clientWidth) * geometry_.DegreesLonPerTile /
                                      static_cast<float>(view_.TileWidth) +
                                  bounds_.LeftLongitude;
        const float span = windowRight - bounds_.LeftLongitude;
        px = std::trunc((lon - left) * clientWidth / span);
    } else if (left >= 0) {
        px = 10;
    } else {
        px = std::trunc((std::fabs(bounds_.LeftLongitude) - std::fabs(static_cast<float>(lon))) /
                        geometry_.DegreesLonPerTile * static_cast<float>(view_.TileWidth));
    }
    const float py = std::trunc(static_cast<float>(top - lat) / geometry_.DegreesLatPerTile *
                                static_cast<float>(view_.TileHeight));
    if (!std::isfinite(px) || !std::isfinite(py))
        return std::nullopt;
    return QPoint(clampToInt(px), clampToInt(py));
}

double MapProjection::pixelsPerDegreeLon() const
{
    if (bounds_.RightLongitude >= 0) {
        const int clientWidth = window_.width();
        const float windowRight = static_cast<float>(clientWidth) * geometry_.DegreesLonPerTile /
                                      static_cast<float>(view_.TileWidth) +
                                  bounds_.LeftLongitude;
        return clientWidth / static_cast<double>(windowRight - bounds_.LeftLongitude);
    }
    return static_cast<double>(view_.TileWidth) / geometry_.DegreesLonPerTile;
}

MapPosition MapProjection::toPosition(QPoint pixel) const
{
    MapPosition position;
    position.lon = bounds_.LeftLongitude + (pixel.x() + 0.5) / pixelsPerDegreeLon();
    position.lat = bounds_.TopLatitude -
                   (pixel.y() + 0.5) * static_cast<double>(geometry_.DegreesLatPerTile) / view_.TileHeight;
    return position;
}
