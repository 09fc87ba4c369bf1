#pragma once
#include <array>
#include <cstdint>

constexpr uint32_t ICAO_FILTER_SIZE = 4096;

// The addresses heard lately, in two generations: new addresses go into the
// active table, lookups search both, and a swap clears the older one. One
// receiver owns one filter; it is used from that receiver's thread only.
class IcaoFilter {
public:
    using Table = std::array<uint32_t, ICAO_FILTER_SIZE>;

    IcaoFilter() { clear(); }
    IcaoFilter(const IcaoFilter&) = delete;
    IcaoFilter& operator=(const IcaoFilter&) = delete;

    // Clears both tables and makes table B the active one.
    void clear();
    void add(uint32_t address);
    bool lookup(uint32_t address) const;
    // Generation swap: clears the older table and makes it the active one.
    void swap();

    // The two generations as they stand (tests also set slots by hand).
    const Table& tableA() const { return tableA_; }
    const Table& tableB() const { return tableB_; }
    Table& tableB() { return tableB_; }

private:
    Table tableA_;
    Table tableB_;
    Table* active_ = &tableB_;
};

// The slot index of the one-at-a-time hash of a 24-bit value.
uint32_t icaoHash(uint32_t value);
