// Stub: replaced by the CRC implementation.
#include "modes/crc.h"
uint32_t crcByteTable[256];
void crcInitTables() {}
uint32_t crcResidual(const uint8_t*, int) { return 0xFFFFFF; }
