/*
 * Opens RTL-SDR device 0 and configures it for 1090 MHz at the receiver's sample rate. Each
 * librtlsdr step reports its result through a table row that picks a message box, log lines and a
 * status line. The reader thread then runs rtlsdr_read_async, whose callback hands each block to
 * the sample ring. When that read returns without a stop, the device is closed and reopened after
 * each pause until it comes back. lock_ keeps dev_, ring_ and readingAsync_ consistent between
 * requestStop's cancel, the callback and the reader's close.
 */
#include "receiver/rtlsdr_device.h"

#include "base/host.h"
#include "base/log.h"
#include "receiver/sample_ring.h"
#include "receiver/samples.h"

#include <rtl-sdr.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr const char* kCaption = "modesInitRTLSDR";
constexpr uint32_t kCenterFrequency = 1090000000;
constexpr uint32_t kTransferBuffers = 15;
// Result value that marks a table's catch-all row in the report tables below.
constexpr int kAnyOther = 0x7fffffff;

// What one librtlsdr result of a set-up step shows: a box, log lines and a
// status line, in that order. The row with kAnyOther takes every result not
// listed; a step without such a row says nothing about other results.
struct ResultReport {
    int result;
    const char* box = nullptr;
    MessageIcon icon = MessageIcon::Information;
    const char* log = nullptr;
    bool logResult = false; // then "\nStatus\n" and the result number
    bool flush = false;
    // Index of the status line to write; -1 writes none.
    int line = -1;
    // Text for that status line; nullptr uses the caller's okStatus instead.
    const char* status = nullptr;
};

template <size_t N>
void report(DiagnosticLog& log, const ResultReport (&rows)[N], int result, const std::string& okStatus = {})
{
    // An exact match wins at once, but a catch-all row is only remembered while the search goes
    // on, so a later exact row still takes precedence. E.g. kCenterFreqReports with -2 stops at
    // its third row; with -5 it ends on the kAnyOther row.
    const ResultReport* row = nullptr;
    for (const ResultReport& r : rows) {
        if (r.result == result) {
            row = &r;
            break;
        }
        if (r.result == kAnyOther)
            row = &r;
    }
    // With neither an exact nor a catch-all row the result is not reported at all, e.g.
    // kFreqCorrectionReports for anything but -1, -2 and 0.
    if (!row)
        return;
    if (row->box)
        hostMessageBox(row->box, kCaption, row->icon);
    if (row->log)
        log.text(row->log);
    if (row->logResult) {
        log.text("\nStatus\n");
        log.number(result);
    }
    if (row->flush)
        log.flush();
    if (row->line >= 0)
        hostStatusLine(row->line, row->status ? std::string(row->status) : okStatus);
}

// rtlsdr_set_tuner_gain_mode: 0 or any error.
const ResultReport kGainModeReports[] = {
    {0, nullptr, {}, nullptr, false, false, 3, "modesInitRTLSDR: rtlsdr_set_tuner_gain_mode was set OK."},
    {kAnyOther, "Error rtlsdr_set_tuner_gain_mode failed", MessageIcon::None,
     "Error rtlsdr_set_tuner_gain_mode failed", false, true},
};

// No catch-all row, so results other than these three pass silently.
const ResultReport kFreqCorrectionReports[] = {
    {-1, "Failed to set freq_correction - rtlsdr_set_freq_correction\n-1 bad pointer to .dev", MessageIcon::Information,
     "Failed to set freq_correction - rtlsdr_set_freq_correction\n-1 bad pointer to .dev\n"},
    {-2, nullptr, {},
     "Failed to set freq_correction - rtlsdr_set_freq_correction\n-2 ignored because the value is already set\n"},
    {0, nullptr, {}, "set new freq_correction - rtlsdr_set_freq_correction OK\n", false, false, 5,
     "Set new freq_correction - rtlsdr_set_freq_correction OK."},
};

const ResultReport kAgcReports[] = {
    {0, nullptr, {}, nullptr, false, false, 6, "Disable AGC OK modesInitRTLSDR."},
    {kAnyOther, "Error unable to disable AGC", MessageIcon::Information, "Error unable to disable AGC modesInitRTLSDR\n"},
};

const ResultReport kCenterFreqReports[] = {
    {0, nullptr, {}, nullptr, false, false, 9, "modesInitRTLSDR: rtlsdr_set_center_freq OK modesInitRTLSDR."},
    {-1, "Error rtlsdr_set_center_freq dev or dev->tuner is 0 or register write failed", MessageIcon::Information,
     "Error rtlsdr_set_center_freq dev or dev->tuner is 0 or register write failed modesInitRTLSDR\n"},
    {-2, "Error rtlsdr_set_center_freq rtlsdr_get_xtal_freq can't read corrected clock value",
     MessageIcon::Information,
     "Error rtlsdr_set_center_freq rtlsdr_get_xtal_freq can't read corrected clock value modesInitRTLSDR\n"},
    {kAnyOther, "Unknown error rtlsdr_set_center_freq, see log", MessageIcon::Information,
     "Unknown error rtlsdr_set_center_freq, see log, modesInitRTLSDR\n", true},
};

// The OK line carries the rate, filled in by the caller.
const ResultReport kSampleRateReports[] = {
    {0, nullptr, {}, nullptr, false, false, 10, nullptr},
    {-1, "Error -1 dev is 0 setting sample rate rtlsdr_set_sample_rate", MessageIcon::Information,
     "Error -1 dev is 0 setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n"},
    {-22, "Error -22 invalid rate setting sample rate rtlsdr_set_sample_rate", MessageIcon::Information,
     "Error -22 invalid rate setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n"},
    {kAnyOther, "Unknown error setting sample rate rtlsdr_set_sample_rate", MessageIcon::Information,
     " Unknown error  setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n"},
};

// No catch-all row here either; unlisted results are not reported.
const ResultReport kResetBufferReports[] = {
    {0, nullptr, {}, nullptr, false, false, 11, "modesInitRTLSDR: rtlsdr_reset_buffer OK."},
    {-9, "Error LIBUSB_ERROR_PIPE rtlsdr_reset_buffer", MessageIcon::Information,
     "Error LIBUSB_ERROR_PIPE rtlsdr_reset_buffer, modesInitRTLSDR\n"},
    {-7, "Error LIBUSB_ERROR_TIMEOUT rtlsdr_reset_buffer", MessageIcon::Information,
     "Error LIBUSB_ERROR_TIMEOUT rtlsdr_reset_buffer, modesInitRTLSDR\n"},
    {-4, "Error LIBUSB_ERROR_NO_DEVICE rtlsdr_reset_buffer", MessageIcon::Information,
     "Error LIBUSB_ERROR_NO_DEVICE rtlsdr_reset_buffer, modesInitRTLSDR\n"},
    {-1, "Error -1 dev is 0 rtlsdr_reset_buffer", MessageIcon::Information,
     "Error -1 dev is 0 rtlsdr_reset_buffer, modesInitRTLSDR\n"},
};
} // namespace

rtlsdr_dev* RtlsdrDevice::handle() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return dev_;
}

void RtlsdrDevice::setHandle(rtlsdr_dev* dev)
{
    std::lock_guard<std::mutex> lock(lock_);
    dev_ = dev;
}

void RtlsdrDevice::close()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (dev_) {
        rtlsdr_close(dev_);
        dev_ = nullptr;
    }
}

// Gives up a half-configured device.
int RtlsdrDevice::fail()
{
    // close() clears dev_, so requestStop and the callback see no device afterwards.
    close();
    return -1;
}

int RtlsdrDevice::open()
{
    hostViewMode(kViewModeRadioStatus);

    int count = static_cast<int>(rtlsdr_get_device_count());
    // Returns before rtlsdr_open, so dev_ is not touched; in the reconnection loop it is already
    // nullptr after close().
    if (count == 0) {
        const char* text = "modesInitRTLSDR: No supported RTLSDR devices found.";
        hostStatusLine(0, text);
        hostMessageBox(text, kCaption);
        return -1;
    }
    hostStatusLine(0, formatText("modesInitRTLSDR: Found %d device(s).", count));

    for (int j = 0; j < count; ++j) {
        char vendor[256] = {0}, product[256] = {0}, serial[256] = {0};
        if (rtlsdr_get_device_usb_strings(static_cast<uint32_t>(j), vendor, product, serial) != 0) {
            hostStatusLine(1, formatText("modesInitRTLSDR: %d: unable to read device details.", j));
        } else {
            // Terminates each string at its last byte whatever librtlsdr wrote, so formatText
            // never reads past the 256-byte buffers.
            vendor[255] = product[255] = serial[255] = 0;
            hostStatusLine(1, formatText("%d: %s, %s, SN: %s %s\n", j, vendor, product, serial,
                                         j == 0 ? "(currently selected)" : ""));
        }
    }

    rtlsdr_dev_t* dev = nullptr;
    // Always device 0, the one marked as currently selected in the list above.
    if (rtlsdr_open(&dev, 0) < 0) {
        hostMessageBox("Error opening the RTLSDR device: ", kCaption);
        setHandle(nullptr);
        return -1;
    }
    setHandle(dev);
    hostStatusLine(2, "modesInitRTLSDR: rtlsdr_open, opened the RTLSDR device OK.");

    // 1 selects manual gain. This and the later report() steps only report their result; set-up
    // goes on whatever they return, and only the gain steps end it through fail().
    report(log_, kGainModeReports, rtlsdr_set_tuner_gain_mode(dev, 1));

    // Called with nullptr first to learn the count, then again to fill a vector of that size; a
    // second count that differs is treated as a failure.
    int numgains = rtlsdr_get_tuner_gains(dev, nullptr);
    if (numgains < 1) {
        hostMessageBox("Error getting tuner gains", kCaption);
        return fail();
    }
    std::vector<int> gains(static_cast<size_t>(numgains));
    if (rtlsdr_get_tuner_gains(dev, gains.data()) != numgains) {
        hostMessageBox("Error getting tuner gains", kCaption);
        return fail();
    }

    // 999999 asks for the highest gain offered: e.g. {90, 140, 496} gives 496, shown as 49.60 dB.
    if (gain_ == 999999) {
        int highest = -1;
        for (int g : gains)
            if (g > highest)
                highest = g;
        gain_ = highest;
        hostStatusLine(4, formatText("Max available gain is: %.2f dB\n", gain_ / 10.0));
    } else {
        // Otherwise the offered gain nearest the request is taken, and on a tie the earlier one
        // stays because the test is strict. E.g. asking 150 of {90, 140, 166} gives distances 60,
        // 10, 16, so 140; the status line appears only when the result differs from the request.
        int closest = gains[0];
        for (int g : gains) {
            if (std::abs(g - gain_) < std::abs(closest - gain_))
                closest = g;
        }
        if (closest != gain_) {
            gain_ = closest;
            hostStatusLine(4, formatText("Closest available gain is: %.2f dB\n", gain_ / 10.0));
        }
    }

    report(log_, kFreqCorrectionReports, rtlsdr_set_freq_correction(dev, 0));
    report(log_, kAgcReports, rtlsdr_set_agc_mode(dev, 0));

    hostStatusLine(7, formatText("Setting gain to: %.2f dB", gain_ / 10.0));
    if (rtlsdr_set_tuner_gain(dev, gain_) < 0) {
        log_.text("Error setting tuner gains\n");
        return fail();
    }

    report(log_, kCenterFreqReports, rtlsdr_set_center_freq(dev, kCenterFrequency));
    // The sample-rate OK row has no text, so the caller's okStatus carrying the rate fills that
    // status line.
    report(log_, kSampleRateReports, rtlsdr_set_sample_rate(dev, static_cast<uint32_t>(kSampleRate)),
           formatText("Set sample rate OK Rate in Hz %f", kSampleRate));
    report(log_, kResetBufferReports, rtlsdr_reset_buffer(dev));

    hostStatusLine(12, formatText("Gain reported by device: in tenths of a  dB %d", rtlsdr_get_tuner_gain(dev)));
    hostStatusLine(13, "Finished configuring the device.");
    return 0;
}

// ---------------------------------------------------------------------------
// Reader thread

void RtlsdrDevice::requestStop(SampleRing& ring)
{
    {
        // Checked under lock_ so the reader cannot close dev_ between this test and the cancel;
        // readingAsync_ false means no read is in progress to cancel.
        std::lock_guard<std::mutex> lock(lock_);
        if (readingAsync_ && dev_)
            rtlsdr_cancel_async(dev_);
    }
    // Wakes a reader waiting out the reconnection pause.
    ring.wake();
}

void RtlsdrDevice::runReader(SampleRing& ring)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The callback reads ring_ under lock_ as well, so it is published here before any read
        // starts.
        ring_ = &ring;
        readingAsync_ = false;
        readerDone_.store(false);
    }
    while (!ring.stopping()) {
        rtlsdr_dev_t* dev;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Checked under the lock so a shutdown cannot slip in between
            // its cancel and the start of the read.
            if (ring.stopping() || !dev_)
                break;
            dev = dev_;
            readingAsync_ = true;
        }
        // Blocks until cancelled, by requestStop or by the callback when the ring refuses a block,
        // or until the device fails.
        rtlsdr_read_async(dev, callback, this, kTransferBuffers, kSdrBlockBytes);
        {
            std::lock_guard<std::mutex> lock(lock_);
            readingAsync_ = false;
        }
        // A stop ends the reader; any other return is taken as the device being lost.
        if (ring.stopping())
            break;

        // The device is lost: try again every few seconds until it is back.
        close();
        bool stop = false;
        do {
            // Each pause ends early on a stop; otherwise open() is tried again, status lines and
            // boxes included, until it returns 0.
            if (ring.waitForStop(reconnectDelay_)) {
                stop = true;
                break;
            }
        } while (open() < 0);
        if (stop)
            break;
    }

    // Every exit from the loop reaches this, including the case where dev_ was never opened, so
    // the receiver thread waiting on the ring is stopped whenever the reader ends.
    close();
    ring.requestStop();
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Cleared under lock_ so a late callback finds no ring and cancels instead of delivering.
        ring_ = nullptr;
    }
    readerDone_.store(true);
}

void RtlsdrDevice::callback(unsigned char* buf, uint32_t len, void* ctx)
{
    // ctx is the RtlsdrDevice that runReader passed to rtlsdr_read_async.
    auto* self = static_cast<RtlsdrDevice*>(ctx);
    SampleRing* ring = nullptr;
    rtlsdr_dev* dev = nullptr;
    if (self) {
        std::lock_guard<std::mutex> lock(self->lock_);
        ring = self->ring_;
        dev = self->dev_;
    }
    // acceptBlock refuses only while the ring is stopping; cancelling then makes rtlsdr_read_async
    // return to runReader.
    if (!ring || !ring->acceptBlock(buf, len, true))
        rtlsdr_cancel_async(dev);
}
