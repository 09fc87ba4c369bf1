// A scriptable stand-in for librtlsdr: the library's C interface over a
// state that tests script through fake_rtlsdr.h.
#include "fake_rtlsdr/fake_rtlsdr.h"

#include <rtl-sdr.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

// State behind each handle that rtlsdr_open allocates and rtlsdr_close deletes. The getters read
// the tuned values back from here, not from the script.
struct rtlsdr_dev {
    uint32_t index = 0;
    // Set by rtlsdr_cancel_async and checked first by the read loop. A cancel therefore wins over
    // queued blocks and over an unplug.
    bool cancelRequested = false;
    // True while rtlsdr_read_async runs on this handle. A second read on the same handle returns
    // -2, and so does a cancel when no read is running.
    bool reading = false;
    // These three fields change only when the scripted set result is 0. After a failed set, the
    // getter still reports the earlier value, which is 0 on a new handle.
    uint32_t centerFreq = 0;
    uint32_t sampleRate = 0;
    int freqCorrection = 0;
};

namespace fakertl {
namespace {
// One lock guards all the shared state below, and every entry point takes it. So the order of
// names in Calls is the order in which the calls took the lock.
std::mutex mutex;
// Notified on every change a waiter may be watching for: script, queue, unplug, cancel, read start
// and end, and each delivered block.
std::condition_variable changed;
Script current;
Calls recorded;
// Blocks waiting to be handed to a read's callback, oldest first. The queue is shared by all
// handles, so whichever read wakes first takes the next block.
std::deque<std::vector<uint8_t>> queue;
// Unlike deviceCount, this flag also makes a running read return. It is cleared by reset,
// plugInOneStick and replug.
bool unplugged = false;
int activeReads = 0;
// Blocks taken off the queue whose callback has not yet returned. This keeps waitForQueueDrained
// from reporting done while a callback still runs with the lock released.
int delivering = 0;

// Whole-process tests start the command-line tool with a stick plugged in
// through the environment (the default is a machine without one).
[[maybe_unused]] const bool environmentApplied = [] {
    // Runs during static initialisation, before any test code. An unset variable leaves zero
    // devices, "2" gives two, and text that is not a number gives strtoul's 0.
    if (const char* env = std::getenv("AEROVANE_FAKE_RTLSDR_DEVICES"))
        current.deviceCount = static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
    return true;
}();

// Callers already hold the mutex.
void note(const char* name) { recorded.names.emplace_back(name); }

void copyText(char* dst, const std::string& src)
{
    if (!dst)
        return;
    // Copies at most 255 characters plus the terminator, so each destination needs room for 256
    // bytes. A longer scripted string is cut.
    size_t n = src.size() < 255 ? src.size() : 255;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}
} // namespace

void reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Counters, including openHandles, restart from zero. The notify wakes a running read so it
    // re-checks its conditions against the new state.
    current = Script{};
    recorded = Calls{};
    queue.clear();
    unplugged = false;
    changed.notify_all();
}

void setScript(const Script& script)
{
    std::lock_guard<std::mutex> lock(mutex);
    current = script;
    changed.notify_all();
}

Script script()
{
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

// Sets one device and clears unplugged without notifying waiters. The rest of the script, gains
// included, stays as it is.
void plugInOneStick()
{
    std::lock_guard<std::mutex> lock(mutex);
    current.deviceCount = 1;
    unplugged = false;
}

void queueBlock(std::vector<uint8_t> block)
{
    std::lock_guard<std::mutex> lock(mutex);
    queue.push_back(std::move(block));
    changed.notify_all();
}

size_t queuedBlocks()
{
    std::lock_guard<std::mutex> lock(mutex);
    return queue.size();
}

void unplug()
{
    std::lock_guard<std::mutex> lock(mutex);
    // A zero count makes new opens fail. The notify lets a running read see the flag and return
    // -4.
    current.deviceCount = 0;
    unplugged = true;
    changed.notify_all();
}

void replug()
{
    std::lock_guard<std::mutex> lock(mutex);
    current.deviceCount = 1;
    unplugged = false;
    changed.notify_all();
}

Calls calls()
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

bool inReadAsync()
{
    std::lock_guard<std::mutex> lock(mutex);
    return activeReads > 0;
}

// Needs both conditions: n reads entered in total, and a read still running. A read that has
// already returned does not satisfy it, and a timeout gives false.
bool waitForReadAsync(int n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return recorded.readAsyncCalls >= n && activeReads > 0; });
}

bool waitForQueueDrained(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return queue.empty() && delivering == 0; });
}

} // namespace fakertl

using namespace fakertl;

extern "C" {

uint32_t rtlsdr_get_device_count(void)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_device_count");
    ++recorded.deviceCountQueries;
    return current.deviceCount;
}

const char* rtlsdr_get_device_name(uint32_t index)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_device_name");
    return index < current.deviceCount ? "Generic RTL2832U OEM" : "";
}

int rtlsdr_get_device_usb_strings(uint32_t index, char* manufact, char* product, char* serial)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_device_usb_strings");
    // A nonzero scripted usbStringsResult wins even for a valid index. Otherwise an index past
    // deviceCount gives -1. The buffers are left untouched on either failure.
    if (current.usbStringsResult != 0 || index >= current.deviceCount)
        return current.usbStringsResult != 0 ? current.usbStringsResult : -1;
    copyText(manufact, current.manufacturer);
    copyText(product, current.product);
    copyText(serial, current.serial);
    return 0;
}

int rtlsdr_get_index_by_serial(const char* serial)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_index_by_serial");
    // Returns -1 without a serial, -2 with no device, and -3 when the serial differs from the
    // scripted one. A match always gives index 0.
    if (!serial)
        return -1;
    if (current.deviceCount == 0)
        return -2;
    return current.serial == serial ? 0 : -3;
}

int rtlsdr_open(rtlsdr_dev_t** dev, uint32_t index)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_open");
    // Counted before the argument checks, so failed opens count too. openHandles rises only on
    // success.
    ++recorded.opens;
    if (!dev)
        return -1;
    *dev = nullptr;
    // A negative openResult fails the open even with devices present. Zero or positive falls
    // through to the index check.
    if (current.openResult < 0)
        return current.openResult;
    if (index >= current.deviceCount)
        return -1;
    *dev = new rtlsdr_dev;
    (*dev)->index = index;
    ++recorded.openHandles;
    return 0;
}

int rtlsdr_close(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_close");
    // Counted before the null check. openHandles drops only when a real handle is deleted.
    ++recorded.closes;
    if (!dev)
        return -1;
    --recorded.openHandles;
    delete dev;
    return 0;
}

int rtlsdr_set_xtal_freq(rtlsdr_dev_t* dev, uint32_t, uint32_t)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_xtal_freq");
    return dev ? 0 : -1;
}

int rtlsdr_get_xtal_freq(rtlsdr_dev_t* dev, uint32_t* rtl_freq, uint32_t* tuner_freq)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_xtal_freq");
    if (!dev)
        return -1;
    if (rtl_freq)
        *rtl_freq = 28800000;
    if (tuner_freq)
        *tuner_freq = 28800000;
    return 0;
}

int rtlsdr_get_usb_strings(rtlsdr_dev_t* dev, char* manufact, char* product, char* serial)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_usb_strings");
    if (!dev)
        return -1;
    copyText(manufact, current.manufacturer);
    copyText(product, current.product);
    copyText(serial, current.serial);
    return 0;
}

int rtlsdr_write_eeprom(rtlsdr_dev_t* dev, uint8_t*, uint8_t, uint16_t)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_write_eeprom");
    // EEPROM reads and writes give -3 with a handle and -1 without one. The buffer is never
    // touched.
    return dev ? -3 : -1;
}

int rtlsdr_read_eeprom(rtlsdr_dev_t* dev, uint8_t*, uint8_t, uint16_t)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_read_eeprom");
    return dev ? -3 : -1;
}

int rtlsdr_set_center_freq(rtlsdr_dev_t* dev, uint32_t freq)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_center_freq");
    // The frequency asked for is recorded even when the set fails or there is no handle.
    recorded.centerFreqSet = freq;
    if (dev && current.setCenterFreqResult == 0)
        dev->centerFreq = freq;
    return current.setCenterFreqResult;
}

uint32_t rtlsdr_get_center_freq(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_center_freq");
    return dev ? dev->centerFreq : 0;
}

int rtlsdr_set_freq_correction(rtlsdr_dev_t* dev, int ppm)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_freq_correction");
    recorded.freqCorrectionSet = ppm;
    if (dev && current.setFreqCorrectionResult == 0)
        dev->freqCorrection = ppm;
    return current.setFreqCorrectionResult;
}

int rtlsdr_get_freq_correction(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_freq_correction");
    return dev ? dev->freqCorrection : 0;
}

enum rtlsdr_tuner rtlsdr_get_tuner_type(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_tuner_type");
    return dev ? RTLSDR_TUNER_R820T : RTLSDR_TUNER_UNKNOWN;
}

// Supports two calls: a null buffer asks for the count, then a second call fills the buffer. With
// the 29 default gains and both results at kUseGains, each call returns 29. Scripting
// gainCountResult as 0 makes only the count query report 0.
int rtlsdr_get_tuner_gains(rtlsdr_dev_t* dev, int* gains)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_tuner_gains");
    if (!dev)
        return -1;
    int count = static_cast<int>(current.gains.size());
    if (!gains)
        return current.gainCountResult != Script::kUseGains ? current.gainCountResult : count;
    for (size_t i = 0; i < current.gains.size(); ++i)
        gains[i] = current.gains[i];
    return current.gainFillResult != Script::kUseGains ? current.gainFillResult : count;
}

int rtlsdr_set_tuner_gain(rtlsdr_dev_t* dev, int gain)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_tuner_gain");
    recorded.gainSet = gain;
    return current.setTunerGainResult;
}

int rtlsdr_set_tuner_bandwidth(rtlsdr_dev_t* dev, uint32_t)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_tuner_bandwidth");
    return dev ? 0 : -1;
}

int rtlsdr_get_tuner_gain(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_tuner_gain");
    if (!dev)
        return 0;
    // With reportedGain at kUseGains, this echoes the last gain passed to rtlsdr_set_tuner_gain,
    // which is -1 before any set. Any other scripted value is returned as it is.
    return current.reportedGain != Script::kUseGains ? current.reportedGain : recorded.gainSet;
}

int rtlsdr_set_tuner_if_gain(rtlsdr_dev_t* dev, int, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_tuner_if_gain");
    return dev ? 0 : -1;
}

int rtlsdr_set_tuner_gain_mode(rtlsdr_dev_t* dev, int manual)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_tuner_gain_mode");
    recorded.gainModeSet = manual;
    return current.setTunerGainModeResult;
}

int rtlsdr_set_sample_rate(rtlsdr_dev_t* dev, uint32_t rate)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_sample_rate");
    recorded.sampleRateSet = rate;
    if (dev && current.setSampleRateResult == 0)
        dev->sampleRate = rate;
    return current.setSampleRateResult;
}

uint32_t rtlsdr_get_sample_rate(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_sample_rate");
    return dev ? dev->sampleRate : 0;
}

int rtlsdr_set_testmode(rtlsdr_dev_t* dev, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_testmode");
    return dev ? 0 : -1;
}

int rtlsdr_set_agc_mode(rtlsdr_dev_t* dev, int on)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_agc_mode");
    recorded.agcModeSet = on;
    return current.setAgcModeResult;
}

int rtlsdr_set_direct_sampling(rtlsdr_dev_t* dev, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_direct_sampling");
    return dev ? 0 : -1;
}

int rtlsdr_get_direct_sampling(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_direct_sampling");
    return dev ? 0 : -1;
}

int rtlsdr_set_offset_tuning(rtlsdr_dev_t* dev, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_offset_tuning");
    return dev ? 0 : -1;
}

int rtlsdr_get_offset_tuning(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_get_offset_tuning");
    return dev ? 0 : -1;
}

int rtlsdr_reset_buffer(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_reset_buffer");
    ++recorded.resetBufferCalls;
    return current.resetBufferResult;
}

// Synchronous reads always fail with -1 and report 0 bytes read.
int rtlsdr_read_sync(rtlsdr_dev_t* dev, void*, int, int* n_read)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_read_sync");
    if (n_read)
        *n_read = 0;
    return -1;
}

int rtlsdr_read_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx, uint32_t buf_num, uint32_t buf_len)
{
    std::unique_lock<std::mutex> lock(mutex);
    note("rtlsdr_read_async");
    // Recorded before the handle checks, so a refused read still counts for waitForReadAsync's n.
    ++recorded.readAsyncCalls;
    recorded.readBufNum = buf_num;
    recorded.readBufLen = buf_len;
    if (!dev)
        return -1;
    if (dev->reading)
        return -2;
    dev->reading = true;
    // A read that ended on a cancel leaves this flag set. Without clearing it here, a later read
    // on the same handle would return at once.
    dev->cancelRequested = false;
    ++activeReads;
    changed.notify_all();

    int result = 0;
    for (;;) {
        // When blockUntilCancel is false the predicate holds immediately. Such a read delivers
        // whatever is queued, then returns -4 instead of waiting.
        changed.wait(lock, [&] {
            return dev->cancelRequested || unplugged || !queue.empty() || !current.blockUntilCancel;
        });
        // Checks run in the order cancel, unplug, queue. A cancel returns 0 and an unplug returns
        // -4 even with blocks still queued.
        if (dev->cancelRequested) {
            result = 0;
            break;
        }
        if (unplugged) {
            result = -4; // LIBUSB_ERROR_NO_DEVICE
            break;
        }
        if (queue.empty()) {
            result = -4; // queue drained and the script says the stick goes away
            break;
        }
        // The lock is dropped around the callback, so the callback can call rtlsdr_cancel_async on
        // this non-recursive mutex without blocking forever, and tests can queue more blocks
        // meanwhile.
        std::vector<uint8_t> block = std::move(queue.front());
        queue.pop_front();
        ++delivering;
        lock.unlock();
        cb(block.data(), static_cast<uint32_t>(block.size()), ctx);
        lock.lock();
        --delivering;
        ++recorded.callbacksDelivered;
        changed.notify_all();
    }
    dev->reading = false;
    --activeReads;
    changed.notify_all();
    return result;
}

int rtlsdr_wait_async(rtlsdr_dev_t* dev, rtlsdr_read_async_cb_t cb, void* ctx)
{
    // Delegates to rtlsdr_read_async. The call is noted under that name, and readBufNum and
    // readBufLen are recorded as 0.
    return rtlsdr_read_async(dev, cb, ctx, 0, 0);
}

int rtlsdr_cancel_async(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_cancel_async");
    ++recorded.cancelCalls;
    if (!dev)
        return -1;
    // cancelCalls was counted before these checks. Without a running read the cancel is refused
    // with -2.
    if (!dev->reading)
        return -2;
    dev->cancelRequested = true;
    changed.notify_all();
    return 0;
}

int rtlsdr_set_bias_tee(rtlsdr_dev_t* dev, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_bias_tee");
    return dev ? 0 : -1;
}

int rtlsdr_set_bias_tee_gpio(rtlsdr_dev_t* dev, int, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    note("rtlsdr_set_bias_tee_gpio");
    return dev ? 0 : -1;
}

} // extern "C"
