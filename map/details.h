#pragma once
#include "tracking/receiver_location.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Aircraft;
class DescriptionIndex;

// What the details panel needs beside the aircraft.
struct DetailsContext {
    uint64_t now = 0; // the table's clock, for the ages
    std::optional<ReceiverLocation> receiver;
    bool kilometres = false;
    const DescriptionIndex* descriptions = nullptr;
    // The receivers of merged feeds, by feed number; empty for one receiver.
    std::vector<std::string> receivers;
};

// One line of the details: a name and its value (with its age where the
// table keeps one).
struct DetailsLine {
    QString name, value;
};

// Every value the table holds of one aircraft with its age, the message
// count and signal level, distance and bearing from the receiver, and the
// imported description when known.
std::vector<DetailsLine> aircraftDetails(const Aircraft& aircraft, const DetailsContext& context);
// The same as rich text for the panel.
QString aircraftDetailsHtml(const Aircraft& aircraft, const DetailsContext& context);
