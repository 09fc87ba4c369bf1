#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

struct rtlsdr_dev;
class DiagnosticLog;
class SampleRing;

// RTL-SDR device 0: its set-up (with the status lines, boxes and log lines
// that report each step) and the reader thread that streams its blocks into
// a sample ring, reconnecting every few seconds when the stick is lost.
class RtlsdrDevice {
public:
    // Set-up failures and the reader's troubles are written to `log`.
    explicit RtlsdrDevice(DiagnosticLog& log) : log_(log) {}
    ~RtlsdrDevice() { close(); }
    RtlsdrDevice(const RtlsdrDevice&) = delete;
    RtlsdrDevice& operator=(const RtlsdrDevice&) = delete;

    // Opens and configures the device and writes the status lines.
    // Returns 0 when the device is open and configured, -1 otherwise.
    int open();
    void close();

    // The reader thread's body: asynchronous reading into `ring` until the
    // ring is stopped, reconnecting after each loss. Stops the ring when it ends.
    void runReader(SampleRing& ring);
    // Asks a reader blocked in the device's asynchronous read, or waiting
    // for the reconnection, to return.
    void requestStop(SampleRing& ring);
    // Whether the reader has finished (cleared when it starts).
    bool readerFinished() const { return readerDone_.load(); }

    // The block callback librtlsdr calls for each transfer; ctx is the device
    // (nullptr: no receiver any more, the read is cancelled).
    static void callback(unsigned char* buf, uint32_t len, void* ctx);

    rtlsdr_dev* handle() const;
    // Tenths of a dB; 999999 before open() asks for the highest offered.
    int32_t gain() const { return gain_; }
    // The gain to ask for (the closest offered is taken).
    void setGain(int32_t tenthsDb) { gain_ = tenthsDb; }
    void setReconnectDelay(std::chrono::milliseconds delay) { reconnectDelay_ = delay; }

private:
    void setHandle(rtlsdr_dev* dev);
    int fail();

    // Guards the handle against the shutdown's cancel while the reader opens
    // or closes the device, and tells whether the reader sits in read_async.
    DiagnosticLog& log_;
    mutable std::mutex lock_;
    rtlsdr_dev* dev_ = nullptr;
    bool readingAsync_ = false;
    SampleRing* ring_ = nullptr;
    std::atomic<bool> readerDone_{false};
    int32_t gain_ = 999999;
    std::chrono::milliseconds reconnectDelay_{5000};
};
