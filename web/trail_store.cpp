/*
 * Keeps a bounded trail per aircraft address, appending from each table snapshot under one mutex
 * and copying a trail out for readers.
 */
#include "web/trail_store.h"

#include <unordered_set>

// A limit of zero becomes one, so every kept trail holds at least its newest point.
TrailStore::TrailStore(size_t maxPoints) : maxPoints_(maxPoints ? maxPoints : 1) {}

void TrailStore::update(const std::vector<Aircraft>& snapshot)
{
    std::unordered_set<uint32_t> present;
    present.reserve(snapshot.size());
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Aircraft& a : snapshot) {
        present.insert(a.address);
        if (!a.position.known())
            continue;
        std::deque<TrailPoint>& points = trails_[a.address];
        const uint64_t at = a.position.valid.updatedAt;
        // A position not decoded after the trail's last point adds nothing, so repeated snapshots
        // of the same fix add no duplicate points.
        if (!points.empty() && points.back().at >= at)
            continue;
        points.push_back({a.position.value.lat, a.position.value.lon, a.altitude.known(),
                          a.altitude.known() ? a.altitude.value : 0, at});
        while (points.size() > maxPoints_)
            points.pop_front();
    }
    // Trails of addresses missing from this snapshot are dropped; an aircraft present without a
    // position keeps its trail.
    for (auto it = trails_.begin(); it != trails_.end();)
        it = present.count(it->first) ? std::next(it) : trails_.erase(it);
}

std::vector<TrailPoint> TrailStore::trail(uint32_t address) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = trails_.find(address);
    if (it == trails_.end())
        return {};
    return {it->second.begin(), it->second.end()};
}

size_t TrailStore::aircraftCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return trails_.size();
}
