/*
 * Builds the I/Q-to-magnitude table and converts byte pairs through it, eight pairs at a time.
 */
#include "receiver/magnitude.h"

#include <cmath>

MagnitudeTable::MagnitudeTable() : table_(65536)
{
    for (int i = 0; i <= 255; ++i) {
        for (int q = 0; q <= 255; ++q) {
            float fi = static_cast<float>((i - 127.5) / 127.5);
            float fq = static_cast<float>((q - 127.5) / 127.5);
            float s = fi * fi + fq * fq;
            // Clamped to the unit circle: at I=Q=0, s is 2 and 65535 times its root would not fit
            // in 16 bits; I=Q=128 gives about 363.
            if (s > 1.0f)
                s = 1.0f;
            float r = static_cast<float>(std::sqrt(static_cast<double>(s)));
            table_[static_cast<size_t>(q * 256 + i)] =
                static_cast<uint16_t>(std::lround(static_cast<double>(r) * 65535.0));
        }
    }
}

void convertUc8Table(const uint16_t* table, const uint8_t* in, uint16_t* out, uint32_t n)
{
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8, in += 16, out += 8) {
        out[0] = table[in[0] | (in[1] << 8)];
        out[1] = table[in[2] | (in[3] << 8)];
        out[2] = table[in[4] | (in[5] << 8)];
        out[3] = table[in[6] | (in[7] << 8)];
        out[4] = table[in[8] | (in[9] << 8)];
        out[5] = table[in[10] | (in[11] << 8)];
        out[6] = table[in[12] | (in[13] << 8)];
        out[7] = table[in[14] | (in[15] << 8)];
    }
    // The pairs left after the groups of eight: n = 10 takes 8 above and 2 here.
    for (; i < n; ++i, in += 2, ++out)
        *out = table[in[0] | (in[1] << 8)];
}

SampleConverter chooseConverter(bool unsigned8, bool dcFilter, double sampleRate)
{
    if (!unsigned8 || dcFilter || !(sampleRate > 0))
        return nullptr;
    return convertUc8Table;
}
