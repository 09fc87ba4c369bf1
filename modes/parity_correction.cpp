#include "modes/parity_correction.h"

#include "modes/crc.h"
#include "modes/decode.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sensitive {

namespace {

// Open-addressed table from syndrome to bit position for one frame length.
struct SyndromeTable {
    static constexpr int kSlots = 512; // power of two, well above 112 entries
    uint32_t syndrome[kSlots];
    int16_t bit[kSlots];
    uint32_t ofBit[112];

    explicit SyndromeTable(int bits)
    {
        std::fill(std::begin(bit), std::end(bit), int16_t(-1));
        std::fill(std::begin(syndrome), std::end(syndrome), 0u);
        for (int b = 0; b < bits; ++b) {
            uint8_t frame[14] = {};
            frame[b / 8] = uint8_t(0x80 >> (b % 8));
            const uint32_t s = crcResidual(frame, bits);
            ofBit[b] = s;
            int slot = int(hash(s));
            while (bit[slot] >= 0)
                slot = (slot + 1) & (kSlots - 1);
            syndrome[slot] = s;
            bit[slot] = int16_t(b);
        }
    }

    static uint32_t hash(uint32_t s) { return (s * 2654435761u) >> 23; }

    int find(uint32_t s) const
    {
        for (int slot = int(hash(s));; slot = (slot + 1) & (kSlots - 1)) {
            if (bit[slot] < 0)
                return -1;
            if (syndrome[slot] == s)
                return bit[slot];
        }
    }
};

const SyndromeTable& table(int bits)
{
    static const SyndromeTable short56(56), long112(112);
    return bits == 56 ? short56 : long112;
}

// How many of a frame's least confident bits a second flip may come from
// in DF 17/18, and how many of them a first flip is tried on.
constexpr int kWeakFirst = 12;
constexpr int kWeakSecond = 30;
constexpr int kWeakPair = 10;

// The kWeakSecond-th smallest confidence of a frame's bits outside
// keepFirst .. keepLast-1: fewer than kWeakSecond of them are weaker than a
// bit at or below it.
float weakLimitOf(const float* confidence, int keepFirst = 0, int keepLast = 0)
{
    float sorted[112];
    int candidates = 0;
    for (int b = 0; b < 112; ++b)
        if (b < keepFirst || b >= keepLast)
            sorted[candidates++] = confidence[b];
    std::nth_element(sorted, sorted + kWeakSecond - 1, sorted + candidates);
    return sorted[kWeakSecond - 1];
}

// Flips that clear the residual r112 of a long frame and keep it a DF
// 17/18, all among its least confident bits: two (the first among the
// kWeakFirst weakest, the second among the kWeakSecond), else three (two
// among the kWeakPair weakest, the third among the kWeakSecond). Bits
// keepFirst .. keepLast-1 are never flipped. Applied to frame; how many
// bits were flipped, or kUncorrectable.
int weakFlips(uint8_t* frame, const float* confidence, uint32_t r112, int keepFirst, int keepLast)
{
    auto kept = [&](int k) { return k >= keepFirst && k < keepLast; };
    int weakest[kWeakFirst];
    int found = 0;
    for (int k = 0; k < 112; ++k) {
        if (kept(k))
            continue;
        const float c = confidence[k];
        if (found == kWeakFirst && c >= confidence[weakest[kWeakFirst - 1]])
            continue;
        int at = found < kWeakFirst ? found++ : kWeakFirst - 1;
        while (at > 0 && confidence[weakest[at - 1]] > c) {
            weakest[at] = weakest[at - 1];
            --at;
        }
        weakest[at] = k;
    }
    // The weak limit is wanted only once a last bit turns up, which is seldom.
    float weakLimit = 0;
    bool limitKnown = false;
    auto weak = [&](int k) {
        if (!limitKnown) {
            limitKnown = true;
            weakLimit = weakLimitOf(confidence, keepFirst, keepLast);
        }
        return !kept(k) && confidence[k] <= weakLimit;
    };
    // The last bit is the one whose flip clears what the others leave.
    auto tryLast = [&](uint32_t residual, int a, int b) {
        const int last = bitForSyndrome(residual, 112);
        if (last < 0 || last == a || last == b || !weak(last))
            return false;
        flipBit(frame, last);
        if (pureParityLong(frame))
            return true;
        flipBit(frame, last);
        return false;
    };
    for (int i = 0; i < found; ++i) {
        const int a = weakest[i];
        flipBit(frame, a);
        if (tryLast(r112 ^ syndromeOfBit(a, 112), a, a))
            return 2;
        flipBit(frame, a);
    }
    const int pairFrom = std::min(found, kWeakPair);
    for (int i = 0; i < pairFrom; ++i)
        for (int k = i + 1; k < pairFrom; ++k) {
            const int a = weakest[i], b = weakest[k];
            flipBit(frame, a);
            flipBit(frame, b);
            if (tryLast(r112 ^ syndromeOfBit(a, 112) ^ syndromeOfBit(b, 112), a, b))
                return 3;
            flipBit(frame, a);
            flipBit(frame, b);
        }
    return kUncorrectable;
}

// How many address bits a failed squitter may have wrong and still be read
// as from the address of a corrected frame.
constexpr int kAidedAddressBits = 3;

} // namespace

int bitForSyndrome(uint32_t syndrome, int bits)
{
    if (syndrome == 0)
        return -1;
    return table(bits).find(syndrome);
}

uint32_t syndromeOfBit(int bit, int bits) { return table(bits).ofBit[bit]; }

int correctPureParity(uint8_t* frame, const float* confidence, FlipReach reach)
{
    const uint32_t r112 = crcResidual(frame, 112);
    // Only a DF 11, or a frame one flip away from one, can pass as short.
    const int df11 = (frame[0] >> 3) ^ 11;
    const bool mayBeShort = (df11 & (df11 - 1)) == 0;
    const uint32_t r56 = mayBeShort ? crcResidual(frame, 56) : 0;
    if (r112 == 0 && pureParityLong(frame))
        return 0;
    if (mayBeShort && r56 == 0 && pureParityShort(frame)) {
        std::memset(frame + 7, 0, 7);
        return 0;
    }
    int b = bitForSyndrome(r112, 112);
    if (b >= 0) {
        flipBit(frame, b);
        if (pureParityLong(frame))
            return 1;
        flipBit(frame, b);
    }
    b = mayBeShort ? bitForSyndrome(r56, 56) : -1;
    if (b >= 0) {
        flipBit(frame, b);
        if (pureParityShort(frame)) {
            std::memset(frame + 7, 0, 7);
            return 1;
        }
        flipBit(frame, b);
    }
    if (reach == FlipReach::OneBit)
        return kUncorrectable;
    return weakFlips(frame, confidence, r112, 0, 0);
}

bool cleanPureParity(uint8_t* frame)
{
    if (pureParityLong(frame) && crcResidual(frame, 112) == 0)
        return true;
    if (pureParityShort(frame) && crcResidual(frame, 56) == 0) {
        std::memset(frame + 7, 0, 7);
        return true;
    }
    return false;
}

int aidedCorrection(const uint8_t* frame, const float* confidence, uint32_t address, uint8_t* out)
{
    if (!pureParityLong(frame))
        return kUncorrectable;
    const uint32_t differ = frameBits(frame, 9, 32) ^ address;
    const int addressFlips = std::popcount(differ);
    if (addressFlips > (confidence ? kAidedAddressBits : 0))
        return kUncorrectable;
    if (addressFlips > 0) {
        // Noise in a bit that came out wrong left it unsure; a bit read
        // surely wrong is another address.
        const float weakLimit = weakLimitOf(confidence);
        for (int k = 8; k < 32; ++k)
            if (((differ >> (31 - k)) & 1) && confidence[k] > weakLimit)
                return kUncorrectable;
    }
    std::memcpy(out, frame, 14);
    out[1] = uint8_t(address >> 16);
    out[2] = uint8_t(address >> 8);
    out[3] = uint8_t(address);
    const uint32_t r112 = crcResidual(out, 112);
    if (r112 == 0)
        return addressFlips;
    const int b = bitForSyndrome(r112, 112);
    if (b >= 0 && (b < 8 || b >= 32)) {
        flipBit(out, b);
        if (pureParityLong(out))
            return addressFlips + 1;
        flipBit(out, b);
    }
    if (!confidence)
        return kUncorrectable;
    const int flips = weakFlips(out, confidence, r112, 8, 32);
    return flips < 0 ? kUncorrectable : addressFlips + flips;
}

} // namespace sensitive
