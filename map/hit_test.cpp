#include "map/hit_test.h"

#include "map/modern_overlay.h"

#include <cmath>

namespace {

// How far from a symbol's centre a click still picks it.
constexpr double kModernReach = kSymbolSize / 2.0 + 4;
// The classic icon's disc and the position dot.
constexpr double kClassicIconReach = 30;
constexpr double kClassicDotReach = 9;

} // namespace

std::optional<uint32_t> aircraftUnder(const MapProjection& projection, const std::vector<MapAircraft>& aircraft,
                                      QPoint viewPoint, const MapPaintOptions& options)
{
    if (!projection.placed())
        return std::nullopt;
    std::optional<uint32_t> best;
    double bestDistance = 1e9;
    bool bestOnTop = false;
    for (const MapAircraft& a : aircraft) {
        if (!a.positionValid || !passesAltitudeFilter(a, options.altitudeFilter))
            continue;
        const auto at = projection.toWindow(a.lat, a.lon);
        if (!at)
            continue;
        const QPoint dot = dotCentreInView(at->x(), at->y());
        double distance;
        if (options.modern) {
            distance = std::hypot(viewPoint.x() - dot.x(), viewPoint.y() - dot.y());
            if (distance > kModernReach)
                continue;
        } else {
            // The icon's centre lies 42 pixels right of and below the dot.
            const double toDot = std::hypot(viewPoint.x() - dot.x(), viewPoint.y() - dot.y());
            const double toIcon = std::hypot(viewPoint.x() - dot.x() - 42, viewPoint.y() - dot.y() - 42);
            if (toDot > kClassicDotReach && toIcon > kClassicIconReach)
                continue;
            distance = std::min(toDot, toIcon);
        }
        // Later aircraft are drawn over earlier ones: a tie goes to the later,
        // except that the modern style draws those in emergency over all.
        const bool onTop = options.modern && a.emergency;
        if (distance < bestDistance || (distance == bestDistance && (onTop || !bestOnTop))) {
            bestDistance = distance;
            best = a.address;
            bestOnTop = onTop;
        }
    }
    return best;
}
