// Stub: replaced by the demodulator.
#include "modes/demod.h"
void demodulate2400(const MagBuffer&) {}
