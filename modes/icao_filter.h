#pragma once
#include <array>
#include <cstdint>
#include <vector>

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

    // Addresses that found no room in the active generation so far.
    uint32_t overflowCount() const { return overflow_; }

    // How a full generation is told, once: at the first address that finds
    // no room (a box in the desktop), or when the generation ends, with the
    // count of the addresses left out (a line in the command-line tool).
    enum class FullReport { AtOnce, WithCountAtEnd };
    void setFullReport(FullReport report) { fullReport_ = report; }
    // Tells a count still held (WithCountAtEnd); the run ends.
    void reportHeldOverflow();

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
    // A table found full keeps a sorted copy of its slots: with no empty slot
    // left a probe would walk the whole table on every miss.
    struct FullIndex {
        bool full = false;
        std::vector<uint32_t> sorted;
    };
    FullIndex& indexOf(const Table& table) { return &table == &tableA_ ? fullA_ : fullB_; }
    const FullIndex& indexOf(const Table& table) const { return &table == &tableA_ ? fullA_ : fullB_; }
    void markFull(Table& table);
    bool searchTable(const Table& table, uint32_t address) const;
    void reportFull(const char* text);

    Table tableA_;
    Table tableB_;
    Table* active_ = &tableB_;
    FullIndex fullA_, fullB_;
    uint32_t overflow_ = 0; // in the active generation
    FullReport fullReport_ = FullReport::AtOnce;
};

// The slot index of the one-at-a-time hash of a 24-bit value.
uint32_t icaoHash(uint32_t value);
