#pragma once
#include <cstdint>
#include <vector>

// I/Q byte pairs to magnitudes: 65536 entries, index = Q * 256 + I.
class MagnitudeTable {
public:
    MagnitudeTable();
    const uint16_t* data() const { return table_.data(); }
    uint16_t operator[](uint32_t index) const { return table_[index]; }

private:
    std::vector<uint16_t> table_;
};

// Converts n I/Q byte pairs from `in` into n magnitudes at `out` through `table`.
using SampleConverter = void (*)(const uint16_t* table, const uint8_t* in, uint16_t* out, uint32_t n);

// Table conversion of n I/Q pairs.
void convertUc8Table(const uint16_t* table, const uint8_t* in, uint16_t* out, uint32_t n);

// Returns the table converter for unsigned 8-bit I/Q without DC filtering,
// or nullptr when none fits.
SampleConverter chooseConverter(bool unsigned8, bool dcFilter, double sampleRate);
