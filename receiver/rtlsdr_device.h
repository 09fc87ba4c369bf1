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

// The reconnection pause now in force (5000 ms unless a test changed it).
uint32_t reconnectDelayMs();

// The block path shared by the stick and recordings: checks and trims the
// block, fills the next ring slot (or drops the block when the ring is
// full) and signals the receiver thread. fromStick = false leaves out the
// size complaint, which is about the stick. Returns false when the receiver
// is stopping or torn down and the caller should stop delivering.
bool acceptSampleBlock(const unsigned char* buf, uint32_t len, bool fromStick);

// True when the ring has room for one more slot without dropping. Call with
// Modes.dataLock held.
bool ringHasRoomLocked();

// Reader thread for a recording (Modes.source): plays the file opened by
// openRecording through acceptSampleBlock. Returns nullptr.
void* recordingReaderEntry(void* arg);
// Opens Modes.source.path for the recording reader; false when it cannot.
bool openRecording();

// Reader bookkeeping, for the receiver's shutdown: clears it before a run,
// asks a reader blocked in the device's asynchronous read to return, and
// tells whether the reader thread has finished.
void readerResetState();
void readerRequestStop();
bool readerFinished();
void readerMarkFinished();
