#pragma once
#include "receiver/state.h"

// Plays a recording once, as fast as the receiver takes it, and returns when
// it has been played and drained. Meanwhile the receiver's clock follows the
// signal: it moves on by each slot's length in samples once the slot has been
// demodulated, so aircraft age, CPR reports pair and the address filter swaps
// by the time of the signal, not by how long the run takes.
void playRecordingOnSignalClock(const SampleSource& source);
