// Stub: replaced by the device set-up, reader and conversion.
#include "receiver/rtlsdr_device.h"
int modesInitRTLSDR() { return -1; }
void* readerThreadEntry(void*) { return nullptr; }
void rtlsdrCallback(unsigned char*, uint32_t, void*) {}
void buildMagnitudeTable() {}
SampleConverterFn chooseConverter(bool, bool, double) { return nullptr; }
void convertUc8Table(const uint8_t*, uint16_t*, uint32_t) {}
void setReconnectDelayMs(uint32_t) {}
