#pragma once
#include "modes/demod.h"

#include <array>
#include <cstdint>

// The optional sensitive receive path. Besides the positions the default
// demodulator tests (scored and decoded as there, when the bits stand out
// from the slot's noise floor), it keeps the positions whose preamble pulses
// are loud and stand out most from its quiet samples, and lets the parity
// decide. Weak replies get their bits decided as a sequence (a sample often
// holds parts of two bits). Where parity carries nothing but itself (DF 17/18,
// DF 11 with interrogator code 0) it corrects one wrong bit by the parity
// syndrome, and in DF 17/18 two or three among the least confident bits. A
// corrected frame from an address not heard lately is held until a second
// frame from that address arrives (or arrived). A squitter whose parity
// failed counts when its address bits came through, and is itself
// delivered when, read as from that address (no more than three unsure
// address bits differing), it passes with at most three more unsure bits
// flipped: so a single corrected frame
// never makes a new aircraft. One demodulator per receiver; allocates
// nothing per slot.
class SensitiveDemodulator {
public:
    SensitiveDemodulator();
    SensitiveDemodulator(const SensitiveDemodulator&) = delete;
    SensitiveDemodulator& operator=(const SensitiveDemodulator&) = delete;

    // As demodulate2400: scans positions 0 .. length-1 of the slot.
    void demodulate(const MagBuffer& slot, IcaoFilter& filter, ModesMessageSink& sink, DiagnosticLog& log);

    // Corrected frames waiting for a second frame from their address.
    int heldCount() const;

private:
    struct Held {
        uint64_t at = 0; // sample count where heard
        uint32_t address = 0;
        int32_t corrected = 0;
        bool used = false;
        uint8_t frame[14] = {};
    };

    int tryPosition(const uint16_t* m, int j, bool strict, bool soft, IcaoFilter& filter, ModesMessageSink& sink,
                    DiagnosticLog& log);
    void deliver(const uint8_t* frame, int corrected, IcaoFilter& filter, ModesMessageSink& sink,
                 DiagnosticLog& log);
    void releaseHeld(uint32_t address, IcaoFilter& filter, ModesMessageSink& sink, DiagnosticLog& log);
    void hold(const uint8_t* frame, uint32_t address, int corrected);
    bool isHeld(uint32_t address) const;
    void updateNoiseFloor(const uint16_t* m, int length);
    int64_t noiseLimit() const;
    void rememberUnpassed(const uint8_t* frame, const float* confidence);
    // Whether a recent unpassed squitter came from `address`: 0 none; 1 its
    // address bits match but nothing more passes; 2 it passes when read as
    // from that address, the frame in `partner` with `partnerFlips` changed bits.
    int unpassedFrom(uint32_t address, uint8_t* partner, int* partnerFlips);
    // A failed squitter that passes when read as from a held address: that
    // frame and the held ones delivered; false when there is none.
    bool releaseByAided(const uint8_t* frame, const float* confidence, IcaoFilter& filter, ModesMessageSink& sink,
                        DiagnosticLog& log);

    // A frame older than a minute of signal no longer vouches for anything.
    static constexpr uint64_t kHoldSamples = uint64_t(60) * 2400000;
    // A long reply's span, preamble included (120 us).
    static constexpr uint64_t kReplySamples = 288;
    // The sample count at the position being tried.
    uint64_t here() const { return samples_ + uint64_t(position_); }

    // Recent squitters that failed parity even after correction: their bits
    // (with how sure each was, where the sequence decision gave that) wait
    // for a corrected frame from their address.
    struct Unpassed {
        uint64_t at = 0;
        bool used = false;
        bool sure = false; // confidence[] holds each bit's confidence
        uint8_t frame[14] = {};
        float confidence[112] = {};
    };
    static constexpr int kUnpassed = 32;
    std::array<Unpassed, kUnpassed> unpassed_{};
    int unpassedNext_ = 0;

    static constexpr int kHeld = 256;
    std::array<Held, kHeld> held_;
    int heldUsed_ = 0;
    uint64_t samples_ = 0; // samples scanned before the current slot
    // The position being tried, given to what it delivers (a held frame
    // released by it takes it too).
    int32_t position_ = 0;
    const uint16_t* preamble_ = nullptr; // its samples, for the signal level
    // A soft candidate before failedUntil_ needs a preamble contrast above
    // failedContrast_ (that of a reply tried in vain).
    int failedUntil_ = 0;
    int64_t failedContrast_ = 0;
    float noiseFloor_ = 0; // the noise's mean magnitude, from the last slot
};

namespace sensitive {

// Bits 0..bits-1 (from the first bit of the frame) whose flip gives the
// residual `syndrome`, or -1: the single-bit syndrome tables of 56 and 112
// bit frames.
int bitForSyndrome(uint32_t syndrome, int bits);
// The residual a flip of bit `bit` adds to a frame of `bits` bits.
uint32_t syndromeOfBit(int bit, int bits);

} // namespace sensitive
