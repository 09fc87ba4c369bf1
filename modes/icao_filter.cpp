#include "modes/icao_filter.h"

#include "base/host.h"

#include <algorithm>

namespace {
constexpr uint32_t kSlotMask = ICAO_FILTER_SIZE - 1;
static_assert((ICAO_FILTER_SIZE & kSlotMask) == 0, "the slot index is taken with a mask");

// Linear probe from the home slot of `key` for the first slot that is empty
// or for which `holds` is true, or the home slot again when the table is full.
template <class Holds>
uint32_t probe(const IcaoFilter::Table& table, uint32_t key, Holds holds, bool* full = nullptr)
{
    const uint32_t home = icaoHash(key);
    uint32_t i = home;
    while (table[i] != 0 && !holds(table[i])) {
        i = (i + 1) & kSlotMask;
        if (i == home) {
            if (full)
                *full = true;
            break;
        }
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

void IcaoFilter::clear()
{
    tableA_.fill(0);
    tableB_.fill(0);
    active_ = &tableB_;
    fullA_ = {};
    fullB_ = {};
    overflow_ = 0;
}

void IcaoFilter::markFull(Table& table)
{
    FullIndex& index = indexOf(table);
    if (index.full)
        return;
    index.full = true;
    index.sorted.assign(table.begin(), table.end());
    std::sort(index.sorted.begin(), index.sorted.end());
}

bool IcaoFilter::searchTable(const Table& table, uint32_t address) const
{
    // With every slot taken a probe ends only at a match, so the probe's answer
    // is plain membership.
    const FullIndex& index = indexOf(table);
    if (index.full)
        return std::binary_search(index.sorted.begin(), index.sorted.end(), address);
    return table[probe(table, address, [&](uint32_t v) { return v == address; })] == address;
}

// A full table stays full until its generation ends; telling the user about
// every further address would bury them (and, in the desktop, block the
// receiver behind box after box). Once per generation is enough.
void IcaoFilter::reportFull(const char* text)
{
    if (overflow_++ == 0 && fullReport_ == FullReport::AtOnce)
        hostMessageBox(text, "icaoFilterAdd");
}

void IcaoFilter::reportHeldOverflow()
{
    if (fullReport_ == FullReport::WithCountAtEnd && overflow_ > 0)
        hostMessageBox(formatText("ICAO hash table full, increase ICAO_FILTER_SIZE (%u addresses found no room "
                                  "in this filter generation)",
                                  overflow_),
                       "icaoFilterAdd");
    if (fullReport_ == FullReport::WithCountAtEnd)
        overflow_ = 0;
}

void IcaoFilter::add(uint32_t address)
{
    Table& table = *active_;

    if (indexOf(table).full) {
        // The address itself holds its own low 16 bits, so a known address
        // needs nothing; a new one finds no room.
        if (!searchTable(table, address))
            reportFull("ICAO hash table full, increase ICAO_FILTER_SIZE\n");
        return;
    }

    bool full = false;
    const uint32_t i = probe(table, address, [&](uint32_t v) { return v == address; }, &full);
    if (full) {
        markFull(table);
        reportFull("ICAO hash table full, increase ICAO_FILTER_SIZE\n");
        return;
    }
    if (table[i] == 0)
        table[i] = address;

    // Second entry under the low 16 bits, so that replies whose top address
    // byte was damaged still land near a known aircraft.
    const uint32_t low = address & 0xFFFF;
    const uint32_t j = probe(table, low, [&](uint32_t v) { return (v & 0xFFFF) == low; }, &full);
    if (full) {
        markFull(table);
        reportFull("ICAO hash table full, increase ICAO_FILTER_SIZE");
        return;
    }
    if (table[j] == 0)
        table[j] = address;
}

bool IcaoFilter::lookup(uint32_t address) const
{
    // Empty slots hold 0, so address 000000 would always "match" an empty
    // slot; it is no aircraft address and is never reported as heard.
    if (address == 0)
        return false;
    return searchTable(tableB_, address) || searchTable(tableA_, address);
}

void IcaoFilter::swap()
{
    reportHeldOverflow();
    active_ = active_ == &tableB_ ? &tableA_ : &tableB_;
    active_->fill(0);
    indexOf(*active_) = {};
    overflow_ = 0;
}
