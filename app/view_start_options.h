#pragma once
#include "receiver/samples.h"
#include "tracking/receiver_location.h"

#include <QString>

#include <optional>

// The command line's choices for one run, handed to the view when it is
// made; none of them is stored.
struct ViewStartOptions {
    // Where the receiver takes its samples from when the program starts on a
    // recording (--replay) or the demo: such a start always starts the radio
    // and shows the view mode asked for, else the aircraft list.
    std::optional<SampleSource> source;
    // The atlas folder and zoom the map starts with.
    std::optional<QString> atlasFolder;
    std::optional<int> zoom;
    // The view mode to start in.
    std::optional<int> viewMode;
    // The map style for this run (--map-style: true modern, false classic)
    // instead of the stored choice.
    std::optional<bool> modernMap;
    // Where the receiver is for this run (the demo's simulated one) instead
    // of the stored location.
    std::optional<ReceiverLocation> receiver;
};
