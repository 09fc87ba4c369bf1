#pragma once
#include "modes/demod.h"
#include "modes/held_frames.h"

#include <cstdint>

// The optional sensitive receive path. Besides the positions the default
// demodulator tests (scored and decoded as there, when the bits stand out
// from the slot's noise floor), it keeps the positions whose preamble pulses
// are loud and stand out most from its quiet samples (modes/soft_preamble.h),
// and lets the parity decide. Weak replies get their bits decided as a
// sequence (modes/sequence_slicer.h: a sample often holds parts of two
// bits). Where parity carries nothing but itself (DF 17/18, DF 11 with
// interrogator code 0) it corrects one wrong bit by the parity syndrome, and
// in DF 17/18 two or three among the least confident bits
// (modes/parity_correction.h). A corrected frame from an address not heard
// lately is held until a second frame from that address arrives (or
// arrived). A squitter whose parity failed counts when its address bits
// came through, and is itself delivered when, read as from that address (no
// more than three unsure address bits differing), it passes with at most
// three more unsure bits flipped: so a single corrected frame never makes a
// new aircraft (modes/held_frames.h). One demodulator per receiver;
// allocates nothing per slot.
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
    // Where delivered replies go: decoded against `filter`, handed to
    // `sink`, their candidates logged to `log`.
    struct Output {
        IcaoFilter& filter;
        ModesMessageSink& sink;
        DiagnosticLog& log;
    };
    // Which preamble tests a position passed: the default path's, the soft
    // one, or both.
    enum class Preambles : uint8_t { Default = 1, Soft = 2, Both = 3 };
    static bool passes(Preambles passed, Preambles test) { return (uint8_t(passed) & uint8_t(test)) != 0; }
    // The default path's reading of a position: nothing that stands out
    // from the noise (the soft preamble may still try), a frame the decoder
    // refused (nothing more is tried), or a reply delivered.
    enum class DefaultReading { Faint, Refused, Delivered };
    struct SoftCandidate;

    // Tries position j of slot m: the position after a reply found there,
    // or -1 when there is none. The steps, in order:
    int tryPosition(const uint16_t* m, int j, Preambles passed, Output& out);
    // The default path's best candidate, taken when its bits stand out from
    // the noise (*next: the position after it).
    DefaultReading readAsDefault(const uint16_t* m, int j, Output& out, int* next);
    // A soft candidate's two favoured alignments sliced plainly; whether one
    // passes as it is (then c.best).
    bool slicePlainly(SoftCandidate& c, Preambles passed) const;
    // Else their bits decided as a sequence where the reply is weak, and
    // corrected by parity: the frame with the fewest flips in c.best.
    void decideAsSequence(SoftCandidate& c) const;
    // No frame passed: the candidate may still vouch for a held frame, or
    // wait to be vouched for itself.
    int onUnpassed(const SoftCandidate& c, Output& out);
    // A frame passed: delivered, or held until a second frame from its
    // address arrives.
    int deliverOrHold(const SoftCandidate& c, Output& out);
    // Decodes and delivers a frame found at the current position; whether
    // the decoder took it. A squitter or all-call reply releases the
    // frames held from its address.
    bool deliver(const uint8_t* frame, int corrected, Output& out);
    void releaseHeld(uint32_t address, Output& out);

    void updateNoiseFloor(const uint16_t* m, int length);
    int64_t noiseLimit() const;

    // The sample count at the position being tried.
    uint64_t here() const { return samples_ + uint64_t(position_); }

    sensitive::HeldFrames held_;
    uint64_t samples_ = 0; // samples scanned before the current slot
    // The slot and the position being tried, given to what it delivers (a
    // held frame released by it takes them too).
    const uint16_t* slot_ = nullptr;
    int32_t position_ = 0;
    // A soft candidate before failedUntil_ needs a preamble contrast above
    // failedContrast_ (that of a reply tried in vain).
    int failedUntil_ = 0;
    int64_t failedContrast_ = 0;
    float noiseFloor_ = 0; // the noise's mean magnitude, from the last slot
};
