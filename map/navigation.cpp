#include "map/navigation.h"

#include "map/trekbuddy.h"

namespace {

MapInputResult repainted() { return {true, true, false}; }

} // namespace

int virtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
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
    map.Drag(down.x() - up.x(), down.y() - up.y());
    return repainted();
}

StripAction stripActionAt(int x)
{
    struct Area {
        int low, high;
        StripAction action;
    };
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
    if (!visibleIsOneRectangle)
        return {};
    if (at.y() < 32) {
        switch (stripActionAt(at.x())) {
        case StripAction::ZoomIn: map.ZoomIn(); break;
        case StripAction::ZoomOut: map.ZoomOut(); break;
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
