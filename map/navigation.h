#pragma once
#include <QPoint>
#include <QSize>
#include <Qt>

#include <functional>
#include <optional>
#include <vector>

struct MapPosition;

class CTrekbuddy;

// Key codes of the map and list keys, as the program has always numbered them.
namespace VirtualKey {
constexpr int Escape = 27, PageUp = 33, PageDown = 34, End = 35, Home = 36;
constexpr int Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45;
constexpr int KeypadPlus = 107, KeypadMinus = 109;
} // namespace VirtualKey

// The key code of a Qt key press, or 0 for keys the view does not handle.
int virtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);

// What an input did to the map and what the view has to do next.
struct MapInputResult {
    bool handled = false; // the map acted on it (else only the default handling)
    bool repaint = false;
    bool erase = false;   // the wheel also has the view erased
};

// One key press in the map view; `clientHeight` sizes the page keys.
MapInputResult mapKeyPress(CTrekbuddy& map, int virtualKey, int clientHeight);
// One wheel turn (positive away from the user).
MapInputResult mapWheel(CTrekbuddy& map, int delta);
// The right button went down at `down` and came up at `up`.
MapInputResult mapRightDrag(CTrekbuddy& map, QPoint down, QPoint up);

// The strip's click areas, tested in this order (bounds excluded).
enum class StripAction { None, ZoomIn, ZoomOut, PanLeft, PanUp, PanDown, PanRight, PanView, ZoomDialog };
StripAction stripActionAt(int x);

// The left button went down at `at`. `visible` is the size of the view's
// visible rectangle; a view partly covered by another window ignores the
// click. The Zoom button runs the atlas zoom dialog through `runZoomDialog`.
MapInputResult mapLeftClick(CTrekbuddy& map, QPoint at, QSize visible, bool visibleIsOneRectangle,
                            const std::function<void()>& runZoomDialog);

// The modern style's moves, which keep the user's place. Window points are
// view pixels; `window` is the view's client size.

// The next level the atlas has from the current zoom in `direction` (levels
// missing in between are passed over); none past the last.
std::optional<int> nextAtlasLevel(const CTrekbuddy& map, int direction);
// One atlas level in or out, keeping the place under `anchor` where it is.
// False (nothing changes) when there is no level that way.
bool zoomAbout(CTrekbuddy& map, int direction, QPoint anchor, QSize window);
// Moves the map content by `delta` pixels (the content follows the mouse).
void panByPixels(CTrekbuddy& map, QPoint delta);
// Puts a position at the middle of the window, or as near it as the level
// allows without leaving part of the window empty.
void centreOn(CTrekbuddy& map, double lat, double lon, QSize window);
// The deepest level whose window holds every position, centred on them;
// false when there are none or no level holds them.
bool fitPositions(CTrekbuddy& map, const std::vector<MapPosition>& positions, QSize window);
// A key in the modern style: arrows and page keys pan by pixels, the keypad
// plus and minus zoom about the window's middle; the rest as in the classic map.
MapInputResult modernMapKeyPress(CTrekbuddy& map, int virtualKey, QSize window);
// A click on the strip in the modern style: the zoom arrows zoom about the
// window's middle through the levels the atlas has, the pan arrows move by a
// quarter of the window; false for the other buttons (the classic click).
bool modernStripClick(CTrekbuddy& map, int x, QSize window);
