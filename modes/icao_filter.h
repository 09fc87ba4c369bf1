#pragma once
#include <cstdint>

constexpr uint32_t ICAO_FILTER_SIZE = 4096;

extern uint32_t filterTableA[ICAO_FILTER_SIZE];
extern uint32_t filterTableB[ICAO_FILTER_SIZE];

// Clears both tables and makes filterTableB the active one.
void icaoFilterInit();
void icaoFilterAdd(uint32_t address);
bool icaoFilterLookup(uint32_t address);
// Generation swap: clears the older table and makes it the active one.
void icaoFilterSwap();
// The slot index of the one-at-a-time hash of a 24-bit value.
uint32_t icaoHash(uint32_t value);
