#include "modes/icao_filter.h"

#include "base/host.h"

#include <cstring>

uint32_t filterTableA[ICAO_FILTER_SIZE];
uint32_t filterTableB[ICAO_FILTER_SIZE];

namespace {
constexpr uint32_t kSlotMask = ICAO_FILTER_SIZE - 1;
static_assert((ICAO_FILTER_SIZE & kSlotMask) == 0, "the slot index is taken with a mask");

uint32_t* activeFilterTable = filterTableB;

// Linear probe from the home slot of `address`: the first slot that is empty
// or holds the address, or the home slot again when the table is full.
uint32_t probe(const uint32_t* table, uint32_t address)
{
    const uint32_t home = icaoHash(address);
    uint32_t i = home;
    while (table[i] != 0 && table[i] != address) {
        i = (i + 1) & kSlotMask;
        if (i == home)
            break;
    }
    return i;
}
} // namespace

uint32_t icaoHash(uint32_t value)
{
    uint32_t h = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        h = (h + ((value >> shift) & 0xFF)) * 1025;
        h ^= h >> 6;
    }
    h *= 9;
    h ^= h >> 11;
    return h & kSlotMask;
}

void icaoFilterInit()
{
    std::memset(filterTableA, 0, sizeof filterTableA);
    std::memset(filterTableB, 0, sizeof filterTableB);
    activeFilterTable = filterTableB;
}

void icaoFilterAdd(uint32_t address)
{
    uint32_t* table = activeFilterTable;

    const uint32_t i0 = icaoHash(address);
    uint32_t i = i0;
    while (table[i] != 0 && table[i] != address) {
        i = (i + 1) & kSlotMask;
        if (i == i0) {
            hostMessageBox("ICAO hash table full, increase ICAO_FILTER_SIZE\n", "icaoFilterAdd");
            return;
        }
    }
    if (table[i] == 0)
        table[i] = address;

    // Second entry under the low 16 bits, so that replies whose top address
    // byte was damaged still land near a known aircraft.
    const uint32_t low = address & 0xFFFF;
    const uint32_t j0 = icaoHash(low);
    uint32_t j = j0;
    while (table[j] != 0 && (table[j] & 0xFFFF) != low) {
        j = (j + 1) & kSlotMask;
        if (j == j0) {
            hostMessageBox("ICAO hash table full, increase ICAO_FILTER_SIZE", "icaoFilterAdd");
            return;
        }
    }
    if (table[j] == 0)
        table[j] = address;
}

bool icaoFilterLookup(uint32_t address)
{
    // Empty slots hold 0, so address 000000 would always "match" an empty
    // slot; it is no aircraft address and is never reported as heard.
    if (address == 0)
        return false;
    if (filterTableB[probe(filterTableB, address)] == address)
        return true;
    return filterTableA[probe(filterTableA, address)] == address;
}

void icaoFilterSwap()
{
    if (activeFilterTable == filterTableB) {
        std::memset(filterTableA, 0, sizeof filterTableA);
        activeFilterTable = filterTableA;
    } else {
        std::memset(filterTableB, 0, sizeof filterTableB);
        activeFilterTable = filterTableB;
    }
}
