#pragma once
#include <cstdint>

// Opens and configures RTL-SDR device 0 and writes the status lines.
// Returns 0 when the device is open and configured, -1 otherwise.
int modesInitRTLSDR();

// The reader thread's body: asynchronous reading, reconnection every 5 s.
void* readerThreadEntry(void* arg);

// The block callback librtlsdr calls for each transfer.
void rtlsdrCallback(unsigned char* buf, uint32_t len, void* ctx);

// Fills Modes.magnitudeTable.
void buildMagnitudeTable();

// Returns the table converter for unsigned 8-bit I/Q without DC filtering,
// or nullptr when none fits.
using SampleConverterFn = void (*)(const uint8_t* in, uint16_t* out, uint32_t n);
SampleConverterFn chooseConverter(bool unsigned8, bool dcFilter, double sampleRate);

// Table conversion of n I/Q pairs (uses Modes.magnitudeTable).
void convertUc8Table(const uint8_t* in, uint16_t* out, uint32_t n);

// The reconnection pause; tests shorten it.
void setReconnectDelayMs(uint32_t ms);
