// Stub: replaced by the ICAO filter implementation.
#include "modes/icao_filter.h"
uint32_t filterTableA[ICAO_FILTER_SIZE];
uint32_t filterTableB[ICAO_FILTER_SIZE];
void icaoFilterInit() {}
void icaoFilterAdd(uint32_t) {}
bool icaoFilterLookup(uint32_t) { return false; }
void icaoFilterSwap() {}
uint32_t icaoHash(uint32_t) { return 0; }
