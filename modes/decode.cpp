// Stub: replaced by the decoder.
#include "modes/decode.h"
unsigned frameBit(const uint8_t*, int) { return 0; }
uint32_t frameBits(const uint8_t*, int, int) { return 0; }
int32_t identityToModeA(uint32_t) { return 0; }
int32_t modeAToAltitude(int32_t) { return kNoAltitude; }
int32_t decodeAltitude13(uint32_t) { return kNoAltitude; }
int32_t decodeAltitude12(uint32_t) { return kNoAltitude; }
int32_t decodeGroundMovement(uint32_t) { return 0; }
int scoreModesFrame(const uint8_t*, int) { return -2; }
int decodeModesFrame(ModesMessage*, const uint8_t*) { return -2; }
