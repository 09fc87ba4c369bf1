#pragma once
#include "tracking/aircraft.h"

#include <cstddef>
#include <string>
#include <vector>

// What a source of aircraft says about itself.
struct SourceStatus {
    // Started and not yet ended (a feed waiting to connect again still runs).
    bool running = false;
    // Its latest word on its link ("connected to ..."); empty when it has none.
    std::string text;
};

// Who heard an aircraft of a table that merges several receivers' feeds:
// the names (by Aircraft::heardBy) of those that heard it and of the one
// that heard it best; a feed without a name goes by its number. Empty
// when nobody is named or the record says nothing.
struct HeardBy {
    std::vector<std::string> receivers;
    std::string strongest;
};
inline HeardBy heardByNames(const Aircraft& a, const std::vector<std::string>& names)
{
    HeardBy h;
    if (names.empty() || a.heardBy.none())
        return h;
    auto name = [&](size_t feed) { return feed < names.size() ? names[feed] : std::to_string(feed); };
    for (size_t feed = 0; feed < a.heardBy.size(); ++feed)
        if (a.heardBy.test(feed))
            h.receivers.push_back(name(feed));
    h.strongest = name(a.strongestFeed);
    return h;
}

// Whatever keeps an aircraft table for others to show: the receiver on the
// stick, a recording or the demo's signal, or a feed from another receiver.
// Its own thread writes the table; every member here may be called from any
// thread and hands out copies.
class AircraftSource {
public:
    virtual ~AircraftSource() = default;
    // A consistent copy of the table, newest first.
    virtual std::vector<Aircraft> aircraftSnapshot() const = 0;
    virtual size_t aircraftCount() const = 0;
    virtual SourceStatus status() const = 0;
    // The receivers whose feeds are merged into the table, by feed number
    // (Aircraft::heardBy, strongestFeed); empty for a single receiver.
    virtual std::vector<std::string> receiverNames() const { return {}; }
};
