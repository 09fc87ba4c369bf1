/*
 * Checks the Mode S parity residual that `crcResidual` computes: all-zero frames give zero, real
 * frames give zero, and random frames of 56 and 112 bits agree with a bit-by-bit long division.
 * Single-bit flips must leave a non-zero residual, and the decoder, given the fixture's filter,
 * must reject them.
 */
#include "support/mode_s_frames.h"
#include "modes/crc.h"
#include "modes/decode.h"
#include "modes/icao_filter.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Polynomial long division bit by bit: the textbook definition the table
// version must agree with.
uint32_t referenceResidual(const uint8_t* frame, int bits)
{
    uint32_t rem = 0;
    // Only the data bits are divided; the last 24 bits are the parity field. For a 56-bit frame
    // that is 32 bits, and `n` is 7, so the parity is bytes 4..6.
    for (int i = 0; i < bits - 24; ++i) {
        const uint32_t in = (frame[i / 8] >> (7 - i % 8)) & 1;
        const uint32_t top = ((rem >> 23) & 1) ^ in;
        rem = (rem << 1) & 0xFFFFFF;
        if (top)
            rem ^= 0xFFF409;
    }
    const int n = bits / 8;
    // Adding the transmitted parity to the remainder gives zero when they match, or the overlaid
    // address otherwise.
    return rem ^ ((uint32_t(frame[n - 3]) << 16) | (uint32_t(frame[n - 2]) << 8) | frame[n - 1]);
}

class CrcTest : public ::testing::Test {
protected:
    IcaoFilter filter_;
};

TEST_F(CrcTest, AllZeroFramesHaveResidualZero)
{
    const uint8_t zero[14] = {};
    EXPECT_EQ(crcResidual(zero, 56), 0u);
    EXPECT_EQ(crcResidual(zero, 112), 0u);
}

TEST_F(CrcTest, RealFramesCheckClean)
{
    for (const char* hex : {"8D4840D6202CC371C32CE0576098", "8D485020994409940838175B284F",
                            "8D45AC3358BF22ED76CC3F280B9E", "5D45AC33A55D52"}) {
        const Frame f = frameFromHex(hex);
        EXPECT_EQ(crcResidual(f.data(), std::string(hex).size() * 4), 0u) << hex;
    }
}

TEST_F(CrcTest, AgreesWithBitwiseDivisionOnRandomFrames)
{
    std::mt19937 rng(1234);
    for (int k = 0; k < 2000; ++k) {
        uint8_t f[14];
        for (auto& b : f)
            b = uint8_t(rng());
        // Odd `k` tests long frames and even `k` tests short ones, so both lengths get 1000
        // frames.
        const int bits = (k & 1) ? 112 : 56;
        ASSERT_EQ(crcResidual(f, bits), referenceResidual(f, bits)) << "frame " << k;
    }
}

TEST_F(CrcTest, EverySingleBitFlipIsDetectedAndRejected)
{
    const Frame good = frameFromHex("8D4840D6202CC371C32CE0576098");
    for (int bit = 1; bit <= 112; ++bit) {
        Frame f = good;
        // Bits count from 1 at the most significant bit, so bit 1 is mask 0x80 of byte 0 and bit 9
        // is 0x80 of byte 1.
        f[(bit - 1) / 8] ^= uint8_t(0x80 >> ((bit - 1) % 8));
        EXPECT_NE(crcResidual(f.data(), 112), 0u) << "bit " << bit;
        if (bit > 5) { // the first five bits are the downlink format itself
            ModesMessage mm{};
            EXPECT_EQ(decodeModesFrame(&mm, f.data(), filter_), DecodeResult::Rejected) << "bit " << bit;
        }
    }
}

TEST_F(CrcTest, AddressOverlaidOnParityIsTheResidual)
{
    Frame f{};
    setFrameBits(f, 1, 5, 4);
    setFrameBits(f, 20, 32, 0x0C38);
    setParity(f, 0xABCDEF);
    EXPECT_EQ(crcResidual(f.data(), 56), 0xABCDEFu);
}

} // namespace
