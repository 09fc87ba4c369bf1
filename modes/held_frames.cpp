/*
 * Keeps two small pools for the sensitive path. One holds corrected frames with their address and
 * time; the other is a ring of recent frames that failed parity, with per-bit confidence when it
 * was given. voucherFor and readAsHeld use aidedCorrection against an address so that one pool can
 * back a frame from the other, within the window that vouches(at, now) tests.
 */
#include "modes/held_frames.h"

#include "modes/decode.h"
#include "modes/parity_correction.h"

#include <algorithm>
#include <cstring>

namespace sensitive {

bool HeldFrames::holds(uint32_t address) const
{
    for (const Held& h : held_)
        if (h.used && h.address == address)
            return true;
    return false;
}

// Takes the first free slot, otherwise the one with the smallest at; used_ grows only when a free
// slot is filled.
void HeldFrames::hold(const uint8_t* frame, uint32_t address, int corrected, uint64_t now)
{
    Held* slot = nullptr;
    for (Held& h : held_) {
        if (!h.used) {
            slot = &h;
            break;
        }
        if (!slot || h.at < slot->at)
            slot = &h;
    }
    if (!slot->used)
        ++used_;
    slot->used = true;
    slot->at = now;
    slot->address = address;
    slot->corrected = corrected;
    std::memcpy(slot->frame, frame, 14);
}

void HeldFrames::rememberUnpassed(const uint8_t* frame, const float* confidence, uint64_t now)
{
    // The ring overwrites its oldest entry; with no confidence the frame is stored as not sure,
    // otherwise 112 values are copied.
    Unpassed& u = unpassed_[unpassedNext_];
    unpassedNext_ = (unpassedNext_ + 1) % kUnpassed;
    u.at = now;
    u.used = true;
    u.sure = confidence != nullptr;
    std::memcpy(u.frame, frame, 14);
    if (confidence)
        std::copy(confidence, confidence + 112, u.confidence);
}

// A held address wins first. Next, an unpassed frame that corrects to the address is consumed and
// written to partner. Failing that, a raw bits 9..32 match yields UnpassedAddress, and a later
// correctable frame still beats it.
Voucher HeldFrames::voucherFor(uint32_t address, uint64_t now, uint8_t* partner, int* partnerFlips)
{
    if (holds(address))
        return Voucher::Held;
    Voucher found = Voucher::None;
    for (Unpassed& u : unpassed_) {
        if (!u.used || !vouches(u.at, now))
            continue;
        const int flips = aidedCorrection(u.frame, u.sure ? u.confidence : nullptr, address, partner);
        if (flips != kUncorrectable) {
            u.used = false;
            *partnerFlips = flips;
            return Voucher::UnpassedFrame;
        }
        if (frameBits(u.frame, 9, 32) == address)
            found = Voucher::UnpassedAddress;
    }
    return found;
}

// Nothing is consumed; the first held address within the window that makes frame correctable wins.
bool HeldFrames::readAsHeld(const uint8_t* frame, const float* confidence, uint64_t now, uint8_t* aided,
                            int* flips) const
{
    for (const Held& h : held_) {
        if (!h.used || !vouches(h.at, now))
            continue;
        const int changed = aidedCorrection(frame, confidence, h.address, aided);
        if (changed != kUncorrectable) {
            *flips = changed;
            return true;
        }
    }
    return false;
}

} // namespace sensitive
