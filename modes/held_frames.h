#pragma once
// The sensitive path's held frames: a frame corrected from an address not
// heard lately counts only once a second frame from that address arrives
// (or arrived), so that a single corrected frame never makes a new
// aircraft. Kept here: the corrected frames waiting, and the recent
// squitters that failed parity even after correction, which may still
// vouch for (and be read as from) the address of a corrected frame.
#include <array>
#include <cstdint>

namespace sensitive {

// Who vouches for a corrected frame from an address not heard lately.
enum class Voucher {
    // Nobody yet: the frame waits.
    None,
    // A frame held from the address.
    Held,
    // A failed squitter whose address bits match, but nothing more passes.
    UnpassedAddress,
    // A failed squitter that passes when read as from the address: the
    // partner frame, delivered along with it.
    UnpassedFrame,
};

class HeldFrames {
public:
    // A frame older than a minute of signal no longer vouches for anything.
    static constexpr uint64_t kHoldSamples = uint64_t(60) * 2400000;
    // A long reply's span, preamble included (120 us): the same reply read
    // at another position is no second frame.
    static constexpr uint64_t kReplySamples = 288;

    // Corrected frames waiting for a second frame from their address.
    int count() const { return used_; }
    bool holds(uint32_t address) const;
    // Holds `frame` (14 bytes, `corrected` bits flipped) from `address`,
    // heard at sample count `now`; the oldest gives way when all are taken.
    void hold(const uint8_t* frame, uint32_t address, int corrected, uint64_t now);
    // Lets go of the frames held from `address`, and hands each heard
    // within kHoldSamples of `now` to deliver(frame, corrected), in the
    // order of their places. `deliver` may come back here.
    template <class Deliver>
    void release(uint32_t address, uint64_t now, Deliver&& deliver);

    // A squitter that failed parity even after correction, heard at `now`:
    // its bits, with how sure each was where the sequence decision gave
    // that (`confidence`, else nullptr).
    void rememberUnpassed(const uint8_t* frame, const float* confidence, uint64_t now);
    // Who vouches for a corrected frame from `address` at `now`; with
    // UnpassedFrame, the partner frame in `partner` with `partnerFlips`
    // changed bits (it is then forgotten: it must not come again with the
    // next frame).
    Voucher voucherFor(uint32_t address, uint64_t now, uint8_t* partner, int* partnerFlips);
    // A failed squitter read as from the address of a frame held at least
    // a reply's span before `now`: whether one passes so, the frame in
    // `aided` with `flips` changed bits.
    bool readAsHeld(const uint8_t* frame, const float* confidence, uint64_t now, uint8_t* aided, int* flips) const;

private:
    struct Held {
        uint64_t at = 0; // sample count where heard
        uint32_t address = 0;
        int32_t corrected = 0;
        bool used = false;
        uint8_t frame[14] = {};
    };
    struct Unpassed {
        uint64_t at = 0;
        bool used = false;
        bool sure = false; // confidence[] holds each bit's confidence
        uint8_t frame[14] = {};
        float confidence[112] = {};
    };

    // Heard long enough before `now` to be another reply, and recently enough to count.
    static bool vouches(uint64_t at, uint64_t now) { return now - at <= kHoldSamples && now - at >= kReplySamples; }

    static constexpr int kHeld = 256;
    std::array<Held, kHeld> held_;
    int used_ = 0;
    static constexpr int kUnpassed = 32;
    std::array<Unpassed, kUnpassed> unpassed_{};
    int unpassedNext_ = 0;
};

template <class Deliver>
void HeldFrames::release(uint32_t address, uint64_t now, Deliver&& deliver)
{
    for (Held& h : held_) {
        if (!h.used || h.address != address)
            continue;
        h.used = false;
        --used_;
        if (now - h.at <= kHoldSamples)
            deliver(h.frame, int(h.corrected));
    }
}

} // namespace sensitive
