#pragma once
#include "modes/mode_s.h"

class IcaoFilter;

#include <cstdint>

// Bit n (1-based, from the most significant bit of byte 0).
unsigned frameBit(const uint8_t* data, int n);
// Unsigned value of bits first..last inclusive (spans over five bytes give 0).
uint32_t frameBits(const uint8_t* data, int first, int last);

int32_t identityToModeA(uint32_t code13);
int32_t modeAToAltitude(int32_t modeA); // 100-ft steps, or -9999
int32_t decodeAltitude13(uint32_t ac);  // feet, or -9999
int32_t decodeAltitude12(uint32_t value);
int32_t decodeGroundMovement(uint32_t movement); // knots

// Higher is better; negative means unusable.
int scoreModesFrame(const uint8_t* frame, int validBits, const IcaoFilter& filter);
// What the decoder made of a frame. The values are those the decoder's JSON
// lines carry as "result".
enum class DecodeResult : int32_t {
    Accepted = 0,
    // An address/parity reply whose address (the residual) was not heard lately.
    UnknownAddress = -1,
    // Parity failed, a format not decoded, or no bits at all.
    Rejected = -2,
};

// `frame` holds 14 bytes (a 56-bit frame uses the first 7). `mm` must start
// zero-filled (ModesMessage{}): the decoder sets only what the frame carries.
// Addresses are looked up in, and newly announced ones entered into, `filter`.
DecodeResult decodeModesFrame(ModesMessage* mm, const uint8_t* frame, IcaoFilter& filter);

constexpr int32_t kNoAltitude = -9999;
