/*
 * Works out where the map view looks and how positions become pixels. Each MapViewport operation
 * copies the viewport, moves its pan or zoom with integer arithmetic bounded by clampToInt and the
 * level sizes passed in, and returns the copy. MapProjection pairs a level's placement with a pan
 * in picture pixels and a window size. It converts between positions and tile-frame pixels through
 * that placement, and works out the window's edge positions once when it is built.
 */
#include "map/viewport.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The pan image holds this many pixels per tile.
constexpr int kPanImagePixelsPerTile = 80;
// A level whose calibration has no span divides by this instead.
constexpr float kNoSpanDivisor = 51.0f;

// NaN fails both comparisons and becomes 0; values at or past either limit saturate; anything else
// truncates toward zero, so -3.7 gives -3.
int32_t clampToInt(double value)
{
    if (!(value > INT_MIN))
        return value != value ? 0 : INT_MIN;
    if (value >= INT_MAX)
        return INT_MAX;
    return static_cast<int32_t>(value);
}

// Stepping back from pan 2 by 5 stops at 0, but a pan already at or below 0 stays where it is.
// Stepping on saturates at INT_MAX instead of wrapping.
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
    // The test is against the row count itself: with 10 rows, pan 8 plus 5 gives 13, which becomes
    // 7, while pan 10 is kept.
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
        // Half a tile is added before dividing so a drag rounds up from the half: with width 300,
        // dx 160 gives 310/300 and one tile, and dx 140 gives none.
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
    // The clamp to 0 runs after this on purpose: a level of 2 columns gives -1 here, which the
    // next test raises to 0.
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
    // With 9 columns this gives 3; an empty level gives 0 rather than -1.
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
    // A click past the shown width takes the image's full width. Otherwise the click is scaled to
    // image pixels: x 100 on 400 shown of an 800 image gives 200, and so tile 2.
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
    // With nonzero spans, the span factors cancel, leaving SavedPanX / SavedColumns * columns. Pan
    // 5 of 20 columns on a 40-column level gives 10.
    const float x = (lonSpan / static_cast<float>(before.SavedColumns)) * static_cast<float>(before.SavedPanX) /
                    lonDivisor * static_cast<float>(level.columns);
    // With nonzero spans this is rows minus the share of rows below the old pan. Pan 3 of 12 rows
    // on a 24-row level gives 24 - 18 = 6.
    const float y = static_cast<float>(level.rows) - static_cast<float>(before.SavedRows - before.SavedPanY) *
                                                         (latSpan / static_cast<float>(before.SavedRows)) /
                                                         latDivisor * static_cast<float>(level.rows);
    MapViewport moved = *this;
    moved.PanX = std::max(0, clampToInt(std::trunc(x)));
    moved.PanY = std::max(0, clampToInt(std::trunc(y)));
    return moved;
}

MapViewport MapViewport::atPanPixels(QPointF at) const
{
    MapViewport moved = *this;
    // The modern map may show a margin before the level's first tile (to
    // keep a place under the cursor or centre one near the level's edge).
    constexpr double kMargin = -16384;
    const double x = std::max(kMargin, at.x()), y = std::max(kMargin, at.y());
    if (TileWidth > 0) {
        // The position is rounded to a whole pixel, then floored into a tile, so the offset always
        // lies in 0..TileWidth-1. With x -10.2 and width 300, whole is -10, PanX is -1 and OffsetX
        // is 290.
        const double whole = std::floor(x + 0.5);
        moved.PanX = clampToInt(std::floor(whole / TileWidth));
        moved.OffsetX = clampToInt(whole - double(moved.PanX) * TileWidth);
    }
    if (TileHeight > 0) {
        const double whole = std::floor(y + 0.5);
        moved.PanY = clampToInt(std::floor(whole / TileHeight));
        moved.OffsetY = clampToInt(whole - double(moved.PanY) * TileHeight);
    }
    return moved;
}

// ---------------------------------------------------------------------------
// Projection

std::optional<QPointF> MapProjection::toWindowF(double lat, double lon) const
{
    const auto at = placement_.picturePoint(lat, lon);
    if (!at)
        return std::nullopt;
    return *at - pan_;
}

std::optional<QPoint> MapProjection::toWindow(double lat, double lon) const
{
    const auto at = placement_.picturePoint(lat, lon);
    if (!at)
        return std::nullopt;
    const QSize picture = placement_.picture;
    // Points off the level's picture are rejected first; an axis whose picture size is 0 only
    // rejects negatives.
    if (at->x() < 0 || at->y() < 0 || (picture.width() > 0 && at->x() >= picture.width()) ||
        (picture.height() > 0 && at->y() >= picture.height()))
        return std::nullopt;
    const QPointF inWindow = *at - pan_;
    const double x = std::floor(inWindow.x()), y = std::floor(inWindow.y());
    // The tile frame starts one pixel left of the view and below its strip.
    if (x < 0 || x > window_.width() || y < 0 || y >= window_.height() - tileAreaTop_ + 1)
        return std::nullopt;
    return QPoint(clampToInt(x), clampToInt(y));
}

MapPosition MapProjection::toPositionF(QPointF point) const
{
    MapPosition p;
    // An unplaced level leaves the position at 0, 0.
    if (placement_.placed)
        placement_.position(point + pan_, &p.lat, &p.lon);
    return p;
}

MapPosition MapProjection::toPosition(QPoint pixel) const { return toPositionF(QPointF(pixel) + QPointF(0.5, 0.5)); }

double MapProjection::pixelsPerMetre(double lat) const
{
    if (!placement_.placed)
        return 0;
    // This is the mean earth radius in metres times pi over 180, about 111195 m per degree; the
    // cosine shrinks it toward the poles, halving it at latitude 60.
    constexpr double kMetresPerDegree = 6371008.8 * 3.14159265358979323846 / 180.0;
    const double perDegree = placement_.xScale;
    return perDegree / (kMetresPerDegree * std::cos(lat * 3.14159265358979323846 / 180.0));
}

void MapProjection::computeBounds()
{
    if (!placement_.placed)
        return;
    const MapPosition topLeft = toPositionF({0, 0});
    // The bottom-right corner uses the same tile-area height that toWindow accepts.
    const MapPosition bottomRight =
        toPositionF({double(window_.width()), double(window_.height() - tileAreaTop_ + 1)});
    bounds_.TopLatitude = static_cast<float>(topLeft.lat);
    bounds_.LeftLongitude = static_cast<float>(topLeft.lon);
    bounds_.BottomLatitude = static_cast<float>(bottomRight.lat);
    bounds_.RightLongitude = static_cast<float>(bottomRight.lon);
}
