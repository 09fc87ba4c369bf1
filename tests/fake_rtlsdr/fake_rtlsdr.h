#pragma once
// Control side of the scriptable librtlsdr stand-in. The stand-in defines the
// library's C functions (see <rtl-sdr.h>); tests script what they return and
// read back what was asked of them. Every function here is thread-safe.
//
// The default state is a machine without a stick: no devices.
#include <cstdint>
#include <string>
#include <vector>

namespace fakertl {

struct Script {
    uint32_t deviceCount = 0;

    // rtlsdr_get_device_usb_strings
    int usbStringsResult = 0;
    std::string manufacturer = "Realtek";
    std::string product = "RTL2838UHIDIR";
    std::string serial = "00000001";

    int openResult = 0;
    int setTunerGainModeResult = 0;

    // rtlsdr_get_tuner_gains: the offered gains (tenths of a dB). The count
    // asked for without a buffer and the count returned when filling can be
    // forced to something else; kUseGains leaves them as gains.size().
    static constexpr int kUseGains = -1000000;
    std::vector<int> gains = {0,   9,   14,  27,  37,  77,  87,  125, 144, 157, 166, 197, 207, 229, 254,
                              280, 297, 328, 338, 364, 372, 386, 402, 421, 434, 439, 445, 480, 496};
    int gainCountResult = kUseGains;
    int gainFillResult = kUseGains;

    int setFreqCorrectionResult = 0;
    int setAgcModeResult = 0;
    int setTunerGainResult = 0;
    int setCenterFreqResult = 0;
    int setSampleRateResult = 0;
    int resetBufferResult = 0;
    // rtlsdr_get_tuner_gain; kUseGains reports the gain last set.
    int reportedGain = kUseGains;

    // What rtlsdr_read_async does once its queue of blocks is empty: wait
    // until cancelled (a working stick), or return as an unplugged stick does.
    bool blockUntilCancel = true;
};

// What was asked of the stand-in.
struct Calls {
    int deviceCountQueries = 0;
    int opens = 0;
    int closes = 0;
    int openHandles = 0; // opened and not yet closed
    int readAsyncCalls = 0;
    int cancelCalls = 0;
    int callbacksDelivered = 0;
    int gainModeSet = -1;
    int gainSet = -1;
    int freqCorrectionSet = -1000;
    int agcModeSet = -1;
    uint32_t centerFreqSet = 0;
    uint32_t sampleRateSet = 0;
    int resetBufferCalls = 0;
    uint32_t readBufNum = 0;
    uint32_t readBufLen = 0;
    std::vector<std::string> names; // every rtlsdr_* call in order
};

// Back to the default state (no devices, nothing queued, nothing recorded).
void reset();
void setScript(const Script& script);
Script script();
// A working stick with the default gains.
void plugInOneStick();

// Blocks handed to read_async's callback, in order, on the reader thread.
void queueBlock(std::vector<uint8_t> block);
size_t queuedBlocks();

// The stick is pulled out: the device count drops to 0 and a running
// read_async returns. replug() puts one stick back.
void unplug();
void replug();

Calls calls();
bool inReadAsync();

// Wait (up to timeoutMs) until read_async has been entered n times in all /
// until the queue is empty and every queued block has been delivered.
bool waitForReadAsync(int n, int timeoutMs = 10000);
bool waitForQueueDrained(int timeoutMs = 10000);

} // namespace fakertl
