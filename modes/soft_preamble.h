#pragma once
// The sensitive path's soft preamble: positions whose four pulses are loud
// and stand out most from the preamble's quiet samples, where the default
// path's shape test would pass over a weak reply.
#include <array>
#include <cstdint>

namespace sensitive {

// A preamble stands out where the mean of its four pulse samples is more
// than twice the mean of eight samples that are quiet in every alignment
// (between the second and third pulse, and after the fourth before the data):
// with samples scaled down by 16, where their difference (pulses less
// quiet) is above 0. A reply passes at several positions in a row; the one
// where it stands out most (no less than at both neighbours) is the
// candidate, and the alignments tried from it cover the reply.
// Besides, the pulses' mean must be above `pulseFloor` (as a sum of four
// samples scaled down by 16): far above the noise's mean, as only a reply's
// pulses are, and seldom four noise samples at once.
// Bit i set for each position base+i (i < 64) that is such a candidate.
// Reads m[base-1 .. base+103] (from m[base] when base is 0).
uint64_t softPreambleMask(const uint16_t* m, int base, int16_t pulseFloor);

// The soft preamble's pulse and quiet sums at a position.
struct PreambleLevels {
    int64_t high, low;
};

// The levels of the preamble at `a` (the quiet sum plus one, never 0).
inline PreambleLevels levelsAt(const uint16_t* a)
{
    return {int64_t(a[1]) + a[3] + a[9] + a[11],
            int64_t(a[5]) + a[6] + a[7] + a[8] + a[14] + a[15] + a[16] + a[17] + 1};
}

// Whether the samples of the first eight bits (each with one chip of
// pulse) are on average a fifth louder than the preamble's quiet samples.
// Noise that made a preamble seldom goes on like that.
inline bool dataFollows(const uint16_t* m, int j)
{
    const uint16_t* a = m + j;
    int32_t data = 0;
    for (int k = 19; k < 39; ++k)
        data += a[k];
    const int32_t quiet = int32_t(a[5]) + a[6] + a[7] + a[8] + a[14] + a[15] + a[16] + a[17];
    // mean(data) > 1.2 mean(quiet)  <=>  8 data > 24 quiet
    return 4 * int64_t(data) > 12 * int64_t(quiet);
}

// Of the alignments t from `first` (below 8) to 8 at position j, the two
// whose four preamble pulses, weighed by how much of each sample they
// cover, add up to most: the best, then the better of its neighbours.
std::array<int, 2> bestAlignments(const uint16_t* m, int j, int first);

} // namespace sensitive
