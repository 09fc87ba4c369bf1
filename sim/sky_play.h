#pragma once
#include "base/clock.h"
#include "pipeline/accept.h"
#include "sim/sky.h"

#include <cstdint>

// Plays `seconds` of the simulated sky into a message path in steps of
// `step` seconds, setting `clock` (which the path reads) to the time of each
// reply, `startMs` being the sky's time 0: hours of traffic in seconds, for
// tests and benchmarks of what listens to the path.
void playSky(SimulatedSky& sky, double seconds, ManualClock& clock, uint64_t startMs, MessagePath& path,
             double step = 0.25);
