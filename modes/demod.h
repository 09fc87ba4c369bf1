#pragma once
#include "receiver/state.h"

// Scans slot positions 0 .. length-1 for Mode S replies; decoded replies go
// to acceptModesMessage. Allocates nothing.
void demodulate2400(const MagBuffer& slot);
