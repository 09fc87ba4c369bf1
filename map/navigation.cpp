/*
 * Turns keys, wheel turns, right drags and left clicks in the map view into calls on the
 * CTrekbuddy map, in two styles. The classic handlers call the map's own step moves. The modern
 * handlers work in view pixels through the map's projection, placement and viewport, so a zoom or
 * pan keeps the user's place. Every handler returns a MapInputResult telling the view whether to
 * repaint or erase. A result with nothing set tells the caller to fall back to its default
 * handling; a modern strip click returning false tells it to use the classic click instead.
 */
#include "map/navigation.h"

#include "map/map_paint.h"
#include "map/trekbuddy.h"

#include <algorithm>
#include <cmath>

namespace {

// The result of an input the map acted on: handled and repaint set, erase clear; only the wheel
// also asks for an erase.
MapInputResult repainted() { return {true, true, false}; }

} // namespace

int virtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Plus and minus count only from the keypad, so the main keyboard's plus and minus map to 0
    // and the view does not handle them.
    const bool keypad = modifiers & Qt::KeypadModifier;
    switch (qtKey) {
    case Qt::Key_Escape: return VirtualKey::Escape;
    case Qt::Key_PageUp: return VirtualKey::PageUp;
    case Qt::Key_PageDown: return VirtualKey::PageDown;
    case Qt::Key_End: return VirtualKey::End;
    case Qt::Key_Home: return VirtualKey::Home;
    case Qt::Key_Left: return VirtualKey::Left;
    case Qt::Key_Up: return VirtualKey::Up;
    case Qt::Key_Right: return VirtualKey::Right;
    case Qt::Key_Down: return VirtualKey::Down;
    case Qt::Key_Insert: return VirtualKey::Insert;
    case Qt::Key_Plus: return keypad ? VirtualKey::KeypadPlus : 0;
    case Qt::Key_Minus: return keypad ? VirtualKey::KeypadMinus : 0;
    default: return 0;
    }
}

MapInputResult mapKeyPress(CTrekbuddy& map, int key, int clientHeight)
{
    // Each known key makes exactly one map call; an unknown key returns an all-false result so the
    // view falls back to its default handling.
    switch (key) {
    case VirtualKey::Escape: map.ClosePanView(); break;
    case VirtualKey::PageUp: map.PageUp(clientHeight); break;
    case VirtualKey::PageDown: map.PageDown(clientHeight); break;
    case VirtualKey::End: map.GoToEnd(); break;
    case VirtualKey::Home: map.Centre(); break;
    case VirtualKey::Left: map.PanBy(-1, 0, PanGeometry::Update); break;
    case VirtualKey::Up: map.PanBy(0, -1, PanGeometry::Update); break;
    case VirtualKey::Right: map.PanBy(1, 0, PanGeometry::Update); break;
    case VirtualKey::Down: map.PanBy(0, 1, PanGeometry::Update); break;
    case VirtualKey::Insert: map.GoToOrigin(); break;
    case VirtualKey::KeypadPlus: map.ZoomIn(); break;
    case VirtualKey::KeypadMinus: map.ZoomOut(); break;
    default: return {};
    }
    return repainted();
}

MapInputResult mapWheel(CTrekbuddy& map, int delta)
{
    // Only the sign of the delta is used: any positive turn is one zoom in and any negative turn
    // one zoom out, whatever its size.
    if (delta == 0)
        return {};
    if (delta > 0)
        map.ZoomIn();
    else
        map.ZoomOut();
    return {true, true, true};
}

MapInputResult mapRightDrag(CTrekbuddy& map, QPoint down, QPoint up)
{
    // The offset is down minus up, so a drag from x 100 to x 150 calls Drag(-50, 0).
    map.Drag(down.x() - up.x(), down.y() - up.y());
    return repainted();
}

StripAction stripActionAt(int x)
{
    struct Area {
        int low, high;
        StripAction action;
    };
    // Bounds are exclusive and no two areas overlap, so x 310 falls in neither PanLeft nor PanUp
    // and gives None, and x 127 is the first ZoomIn pixel.
    static constexpr Area areas[] = {
        {126, 158, StripAction::ZoomIn},  {159, 192, StripAction::ZoomOut}, {278, 310, StripAction::PanLeft},
        {310, 342, StripAction::PanUp},   {342, 374, StripAction::PanDown}, {374, 406, StripAction::PanRight},
        {218, 271, StripAction::PanView}, {1, 78, StripAction::ZoomDialog},
    };
    for (const Area& area : areas)
        if (area.low < x && x < area.high)
            return area.action;
    return StripAction::None;
}

MapInputResult mapLeftClick(CTrekbuddy& map, QPoint at, QSize visible, bool visibleIsOneRectangle,
                            const std::function<void()>& runZoomDialog)
{
    // A partly covered view reports not handled and leaves the map alone.
    if (!visibleIsOneRectangle)
        return {};
    // Rows above 32 are the button strip and rows below it go to the pan view; a click exactly on
    // row 32 does neither but is still reported as handled and repainted.
    if (at.y() < 32) {
        switch (stripActionAt(at.x())) {
        case StripAction::ZoomIn: map.ZoomIn(); break;
        case StripAction::ZoomOut: map.ZoomOut(); break;
        // Strip pans pass MarkStale where the arrow keys in mapKeyPress pass Update.
        case StripAction::PanLeft: map.PanBy(-1, 0, PanGeometry::MarkStale); break;
        case StripAction::PanUp: map.PanBy(0, -1, PanGeometry::MarkStale); break;
        case StripAction::PanDown: map.PanBy(0, 1, PanGeometry::MarkStale); break;
        case StripAction::PanRight: map.PanBy(1, 0, PanGeometry::MarkStale); break;
        case StripAction::PanView: map.OpenPanView(); break;
        case StripAction::ZoomDialog: map.ZoomDialog(runZoomDialog); break;
        case StripAction::None: break;
        }
    } else if (at.y() > 32) {
        map.PanViewClick(at.x(), at.y(), visible.width(), visible.height());
    }
    return repainted();
}

// ---------------------------------------------------------------------------
// Modern style

namespace {

// A view pixel in the projection's tile frame.
QPointF frameOf(QPointF view) { return view - QPointF(kTileOriginX, kTileOriginY); }

// How far the atlas is searched for a next level.
constexpr int kLevelSearch = 24;
// How far an arrow key moves the map.
constexpr int kArrowStep = 96;

} // namespace

std::optional<int> nextAtlasLevel(const CTrekbuddy& map, int direction)
{
    // Steps one level at a time, up to 24 levels away, and stops at the first zoom that has a
    // level folder. A direction of 0 or less searches downward. From zoom 10 with the next folder
    // at 12, k 1 tries 11 and k 2 returns 12. Going below zoom 0 ends the search with none.
    for (int k = 1; k <= kLevelSearch; ++k) {
        const int zoom = map.Zoom() + (direction > 0 ? k : -k);
        if (zoom < 0)
            return std::nullopt;
        if (map.levelFolderForZoom(zoom))
            return zoom;
    }
    return std::nullopt;
}

bool zoomAbout(CTrekbuddy& map, int direction, QPoint anchor, QSize window)
{
    const auto zoom = nextAtlasLevel(map, direction);
    if (!zoom)
        return false;
    // The place under the anchor is read before ZoomToLevel changes the level, since the
    // projection afterwards belongs to the new level.
    const MapProjection before = map.projection(window);
    const QPointF frame = frameOf(anchor);
    const MapPosition place = before.toPositionF(frame);
    const bool placed = before.placed();
    if (!map.ZoomToLevel(*zoom))
        return false;
    // With both levels placed, the same latitude and longitude is found in the new level's picture
    // and the pan is set so that it lands on the same frame pixel as before. If either level is
    // unplaced, the level still changes but the place is not kept.
    if (placed && map.placement().placed)
        if (const auto picture = map.placement().picturePoint(place.lat, place.lon))
            map.setViewport(map.viewport().atPanPixels(*picture - frame));
    return true;
}

void panByPixels(CTrekbuddy& map, QPoint delta)
{
    // Subtracting the delta from the pan makes the content follow it: a delta of (96, 0) lowers
    // the pan's x by 96 and the map moves 96 pixels right.
    map.setViewport(map.viewport().atPanPixels(map.viewport().panPixels() - QPointF(delta)));
}

void centreOn(CTrekbuddy& map, double lat, double lon, QSize window)
{
    const auto picture = map.placement().picturePoint(lat, lon);
    if (!picture)
        return;
    // The map area runs from row kTileOriginY to the window's bottom, so its middle row is (height
    // + kTileOriginY) / 2. frameOf then turns that view point into the tile frame.
    const QPointF middle = frameOf(QPointF(window.width() / 2.0, (window.height() + kTileOriginY) / 2.0));
    QPointF pan = *picture - middle;
    // As near the middle as the level allows without a black margin where
    // the level is larger than the window.
    const QSize level = map.placement().picture;
    const QSizeF shown(window.width(), window.height() - kTileOriginY);
    // An axis is clamped only when the level is larger than the shown area on that axis. With a
    // level 2000 wide, a shown width of 800 and a wanted pan x of 1500, the pan becomes 1200. A
    // smaller level keeps the unclamped pan, so the point stays in the middle.
    if (level.width() > shown.width())
        pan.setX(std::clamp(pan.x(), 0.0, level.width() - shown.width()));
    if (level.height() > shown.height())
        pan.setY(std::clamp(pan.y(), 0.0, level.height() - shown.height()));
    map.setViewport(map.viewport().atPanPixels(pan));
}

bool fitPositions(CTrekbuddy& map, const std::vector<MapPosition>& positions, QSize window)
{
    if (positions.empty())
        return false;
    // From the deepest level the atlas has outwards, the first that holds them.
    std::vector<int> levels;
    for (int zoom = 0; zoom <= 30; ++zoom)
        if (map.levelFolderForZoom(zoom))
            levels.push_back(zoom);
    // The positions must fit in 60 pixels less than the shown area on each axis.
    const QSize room(window.width() - 60, window.height() - kTileOriginY - 60);
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        // Each try switches the map to that level, so a search that finds none leaves the map on
        // the last level it switched to.
        if (!map.ZoomToLevel(*it) || !map.placement().placed)
            continue;
        double left = 1e18, right = -1e18, top = 1e18, bottom = -1e18;
        for (const MapPosition& p : positions) {
            const auto at = map.placement().picturePoint(p.lat, p.lon);
            if (!at)
                continue;
            left = std::min(left, at->x());
            right = std::max(right, at->x());
            top = std::min(top, at->y());
            bottom = std::max(bottom, at->y());
        }
        // If no position had a picture point, right is still below left and the level is skipped.
        if (right < left || right - left > room.width() || bottom - top > room.height())
            continue;
        // The middle of the positions' bounding box is turned back into latitude and longitude, so
        // centreOn can apply its edge clamping.
        const MapPosition middle = [&] {
            MapPosition m;
            map.placement().position(QPointF((left + right) / 2, (top + bottom) / 2), &m.lat, &m.lon);
            return m;
        }();
        centreOn(map, middle.lat, middle.lon, window);
        return true;
    }
    return false;
}

MapInputResult modernMapKeyPress(CTrekbuddy& map, int key, QSize window)
{
    const QPoint middle(window.width() / 2, (window.height() + kTileOriginY) / 2);
    // A page moves the shown map height less 64 pixels, but never less than one arrow step.
    const int page = std::max(kArrowStep, window.height() - kTileOriginY - 64);
    switch (key) {
    // Arrow keys move the content opposite to the key: Left raises the content's x, showing what
    // lies to the left.
    case VirtualKey::Left: panByPixels(map, {kArrowStep, 0}); break;
    case VirtualKey::Right: panByPixels(map, {-kArrowStep, 0}); break;
    case VirtualKey::Up: panByPixels(map, {0, kArrowStep}); break;
    case VirtualKey::Down: panByPixels(map, {0, -kArrowStep}); break;
    case VirtualKey::PageUp: panByPixels(map, {0, page}); break;
    case VirtualKey::PageDown: panByPixels(map, {0, -page}); break;
    case VirtualKey::Home: {
        // The level's middle at the window's middle.
        const LevelPlacement& placed = map.placement();
        // With no placed level picture there is no middle to find, so Home falls back to the
        // classic Centre.
        if (!placed.placed || placed.picture.isEmpty())
            return mapKeyPress(map, key, window.height());
        MapPosition centre;
        placed.position(QPointF(placed.picture.width() / 2.0, placed.picture.height() / 2.0), &centre.lat, &centre.lon);
        centreOn(map, centre.lat, centre.lon, window);
        break;
    }
    // The zoom result is ignored: with no level that way nothing moves, but the key is still
    // reported as handled.
    case VirtualKey::KeypadPlus: zoomAbout(map, 1, middle, window); break;
    case VirtualKey::KeypadMinus: zoomAbout(map, -1, middle, window); break;
    default: return mapKeyPress(map, key, window.height());
    }
    return repainted();
}

bool modernStripClick(CTrekbuddy& map, int x, QSize window)
{
    const QPoint middle(window.width() / 2, (window.height() + kTileOriginY) / 2);
    // Pan steps are a quarter of the window width and of the shown map height, each at least 1
    // pixel.
    const int across = std::max(1, window.width() / 4), down = std::max(1, (window.height() - kTileOriginY) / 4);
    switch (stripActionAt(x)) {
    // Zoom buttons return true even when zoomAbout finds no level, so the classic click is not run
    // for them.
    case StripAction::ZoomIn: zoomAbout(map, 1, middle, window); return true;
    case StripAction::ZoomOut: zoomAbout(map, -1, middle, window); return true;
    case StripAction::PanLeft: panByPixels(map, {across, 0}); return true;
    case StripAction::PanRight: panByPixels(map, {-across, 0}); return true;
    case StripAction::PanUp: panByPixels(map, {0, down}); return true;
    case StripAction::PanDown: panByPixels(map, {0, -down}); return true;
    default: return false;
    }
}
