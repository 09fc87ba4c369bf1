/*
 * Works out the bounds of the demo's atlas from the sky's centre and radius. It makes the level
 * the map opens at, either at once or on a background thread, and builds the generated sample
 * source. Each level is made separately and counts as done only when its .set file exists, so a
 * run that is stopped resumes at the first missing level.
 */
#include "app/demo.h"

#include "atlas/atlas_maker.h"
#include "atlas/offline_tiles.h"
#include "sim/demo_signal.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

const QString kAtlasName = QStringLiteral("Demo");
constexpr int kZoomFrom = 7, kZoomTo = 12;

// Inverse Web Mercator on coordinates from 0 to 1 across the world: x 0.5 gives longitude 0, and y
// 0.5 gives latitude 0.
double longitudeOfX(double x) { return x * 360.0 - 180.0; }
double latitudeOfY(double y) { return std::atan(std::sinh(M_PI * (1 - 2 * y))) * 180.0 / M_PI; }

AtlasRequest atlasRequest(const SkyOptions& sky)
{
    // The map opens on the level's top-left tile: its north-west corner is
    // placed so that, at the demo's zoom, the centre comes out some 520 to
    // 775 pixels from the left and 280 to 535 from the top of the map
    // (tiles start on the global grid). To the south and east it reaches
    // past the sky's edge.
    const double scale = 256.0 * double(1 << kDemoZoom);
    const double x = mercatorX(sky.centreLon) * scale, y = mercatorY(sky.centreLat) * scale;
    const double reachKm = sky.radiusKm * 1.1;
    // About 111.2 km make one degree of latitude. A degree of longitude shrinks with the cosine of
    // the latitude, floored at 0.1; at latitude 60 the cosine is 0.5, so the reach is divided by
    // 55.6.
    const double dLat = reachKm / 111.2;
    const double dLon = reachKm / (111.2 * std::max(0.1, std::cos(sky.centreLat * M_PI / 180.0)));
    AtlasRequest r;
    r.outDir = demoAtlasPath(sky);
    r.name = kAtlasName;
    // The north-west corner lies 280 px above and 520 px left of the centre's pixel, clamped to
    // the Mercator limit and to -180. South and east take whichever reaches farther: the sky's
    // edge or 500 and 760 px from the centre.
    r.north = std::min(latitudeOfY((y - 280) / scale), kMercatorMaxLat);
    r.west = std::max(longitudeOfX((x - 520) / scale), -180.0);
    r.south = std::max(std::min(sky.centreLat - dLat, latitudeOfY((y + 500) / scale)), -kMercatorMaxLat);
    r.east = std::min(std::max(sky.centreLon + dLon, longitudeOfX((x + 760) / scale)), 180.0);
    r.zoomFrom = kZoomFrom;
    r.zoomTo = kZoomTo;
    return r;
}

// A level's tile list is written once its tiles have been made.
bool levelComplete(const AtlasRequest& r, int zoom)
{
    const QString level = atlasLevelName(r.name, zoom);
    return QFileInfo::exists(r.outDir + QLatin1Char('/') + level + QLatin1Char('/') + level + QStringLiteral(".set"));
}

// Makes one level unless it is there already.
bool makeLevel(AtlasRequest r, int zoom, QString* error, const std::atomic<bool>* cancel = nullptr)
{
    if (levelComplete(r, zoom))
        return true;
    // The request is narrowed to this one zoom, so each level is made and checked on its own.
    r.zoomFrom = r.zoomTo = zoom;
    const AtlasResult result = makeAtlas(r, {}, cancel);
    // A result reported as ok but lacking the level's .set file is also a failure.
    if (!result.ok || !levelComplete(r, zoom)) {
        if (error)
            *error = result.error.isEmpty() ? QStringLiteral("the atlas could not be made") : result.error;
        return false;
    }
    return true;
}

} // namespace

QString demoAtlasPath(const SkyOptions& sky)
{
    // One folder for each centre, rounded to three decimals, so centres that agree to 0.001
    // degrees share an atlas.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base + QStringLiteral("/demo-atlas/") +
           QString::asprintf("%.3f_%.3f", sky.centreLat, sky.centreLon);
}

bool demoAtlasShownLevelReady(const SkyOptions& sky) { return levelComplete(atlasRequest(sky), kDemoZoom); }

QString demoAtlasFolder(const SkyOptions& sky, QString* error)
{
    const AtlasRequest request = atlasRequest(sky);
    // When the level is already present there is nothing to check or make.
    if (levelComplete(request, kDemoZoom))
        return request.outDir;
    if (const QString problem = validateAtlasRequest(request); !problem.isEmpty()) {
        *error = problem;
        return {};
    }
    std::fprintf(stderr, "aerovane: making the demo's map in %s (first use only)...\n",
                 request.outDir.toLocal8Bit().constData());
    if (!makeLevel(request, kDemoZoom, error))
        return {};
    return request.outDir;
}

DemoAtlasFinisher::DemoAtlasFinisher(const SkyOptions& sky, std::function<void()> shownLevelReady)
{
    const AtlasRequest request = atlasRequest(sky);
    // The thread uses this for cancel_; the destructor joins it before the member is gone. ready
    // runs on this worker thread.
    thread_ = std::thread([this, request, ready = std::move(shownLevelReady)] {
        QString error = validateAtlasRequest(request);
        if (error.isEmpty() && makeLevel(request, kDemoZoom, &error, &cancel_)) {
            if (ready)
                ready();
            // The loop goes through every zoom, the demo zoom included, which makeLevel skips as
            // already complete. It stops at the first error or on cancel.
            for (int zoom = kZoomFrom; zoom <= kZoomTo && error.isEmpty() && !cancel_.load(); ++zoom)
                makeLevel(request, zoom, &error, &cancel_);
        }
        // Errors after a cancel are not reported.
        if (!error.isEmpty() && !cancel_.load())
            std::fprintf(stderr, "aerovane: the demo's map could not be made: %s\n", error.toLocal8Bit().constData());
    });
}

DemoAtlasFinisher::~DemoAtlasFinisher()
{
    // Cancel is set before the join so that makeAtlas can stop early instead of finishing the
    // level.
    cancel_.store(true);
    thread_.join();
}

SampleSource demoSource(const SkyOptions& sky, double seconds)
{
    SampleSource source;
    source.kind = SampleSource::Kind::Generated;
    source.generator = std::make_shared<DemoSignal>(sky, seconds);
    // With seconds ≤ 0 the signal is endless and paced in real time; otherwise it is that long and
    // runs as fast as it is read.
    source.realtime = seconds <= 0;
    return source;
}
