#pragma once
// The demo: a simulated sky received through the real receiver, shown over
// an offline atlas of its area made on first use.
#include "receiver/samples.h"
#include "sim/sky.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The atlas level the demo's map opens at: the sky's whole area in about
// one window.
constexpr int kDemoZoom = 8;
// Simulated time a demo snapshot runs before it is drawn.
constexpr double kDemoSnapshotSeconds = 20.0;

// The demo's offline atlas for the sky's area: found in the user's data
// folder, or its level the map opens at made there on first use (with a
// line on standard error, as it takes a few seconds; DemoAtlasFinisher makes
// the other levels). The folder, or an empty string with *error set.
QString demoAtlasFolder(const SkyOptions& sky, QString* error);
// Where that atlas is kept, made or not.
QString demoAtlasPath(const SkyOptions& sky);
// Whether the level the map opens at is there already.
bool demoAtlasShownLevelReady(const SkyOptions& sky);

// Makes the levels of the demo's atlas that are still missing on a thread
// of its own, the one the map opens at first, so that the window need not
// wait for them. `shownLevelReady` is called on that thread once that level
// is there. Deleting the finisher stops the work (what is made stays, and
// the next start goes on from there) and waits for the thread.
class DemoAtlasFinisher {
public:
    DemoAtlasFinisher(const SkyOptions& sky, std::function<void()> shownLevelReady);
    ~DemoAtlasFinisher();
    DemoAtlasFinisher(const DemoAtlasFinisher&) = delete;
    DemoAtlasFinisher& operator=(const DemoAtlasFinisher&) = delete;

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

// The demo's signal as a sample source: endless and paced at the sample
// rate, or `seconds` long and as fast as the receiver takes it.
SampleSource demoSource(const SkyOptions& sky, double seconds = 0);
