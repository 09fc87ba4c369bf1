#include "receiver/rtlsdr_device.h"
#include "base/clock.h"

#include "base/host.h"
#include "base/log.h"
#include "receiver/state.h"

#include <rtl-sdr.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {
constexpr const char* kCaption = "modesInitRTLSDR";
constexpr uint32_t kCenterFrequency = 1090000000;
constexpr uint32_t kTransferBuffers = 15;

std::atomic<uint32_t> reconnectDelay{5000};

// Guards Modes.device against the shutdown's cancel while the reader opens
// or closes the device, and tells whether the reader sits in read_async.
std::mutex deviceLock;
bool readingAsync = false;
std::atomic<bool> readerDone{false};

void setDevice(rtlsdr_dev_t* dev)
{
    std::lock_guard<std::mutex> lock(deviceLock);
    Modes.device = dev;
}

void closeDevice()
{
    std::lock_guard<std::mutex> lock(deviceLock);
    if (Modes.device) {
        rtlsdr_close(Modes.device);
        Modes.device = nullptr;
    }
}

void showInfo(const char* text) { hostMessageBox(text, kCaption, MessageIcon::Information); }

// Waits the reconnection pause; true when the receiver is asked to stop
// meanwhile (the shutdown signals dataReady, so it need not wait it out).
bool reconnectPauseInterrupted()
{
    if (!Modes.dataLockAlive.load())
        return true;
    timespec deadline = wallClockDeadline(reconnectDelay.load());
    pthread_mutex_lock(&Modes.dataLock);
    while (Modes.exitFlag.load() == 0) {
        if (pthread_cond_timedwait(&Modes.dataReady, &Modes.dataLock, &deadline) == ETIMEDOUT)
            break;
    }
    bool stop = Modes.exitFlag.load() != 0;
    pthread_mutex_unlock(&Modes.dataLock);
    return stop;
}

// Gives up a half-configured device.
int failDevice()
{
    closeDevice();
    return -1;
}
} // namespace

void setReconnectDelayMs(uint32_t ms) { reconnectDelay.store(ms); }
uint32_t reconnectDelayMs() { return reconnectDelay.load(); }

int modesInitRTLSDR()
{
    hostViewMode(kViewModeRadioStatus);

    int count = static_cast<int>(rtlsdr_get_device_count());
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
            vendor[255] = product[255] = serial[255] = 0;
            hostStatusLine(1, formatText("%d: %s, %s, SN: %s %s\n", j, vendor, product, serial,
                                         j == 0 ? "(currently selected)" : ""));
        }
    }

    rtlsdr_dev_t* dev = nullptr;
    if (rtlsdr_open(&dev, 0) < 0) {
        hostMessageBox("Error opening the RTLSDR device: ", kCaption);
        setDevice(nullptr);
        return -1;
    }
    setDevice(dev);
    hostStatusLine(2, "modesInitRTLSDR: rtlsdr_open, opened the RTLSDR device OK.");

    if (rtlsdr_set_tuner_gain_mode(dev, 1) != 0) {
        hostMessageBox("Error rtlsdr_set_tuner_gain_mode failed", kCaption);
        logText("Error rtlsdr_set_tuner_gain_mode failed");
        logFlush();
    } else {
        hostStatusLine(3, "modesInitRTLSDR: rtlsdr_set_tuner_gain_mode was set OK.");
    }

    int numgains = rtlsdr_get_tuner_gains(dev, nullptr);
    if (numgains < 1) {
        hostMessageBox("Error getting tuner gains", kCaption);
        return failDevice();
    }
    std::vector<int> gains(static_cast<size_t>(numgains));
    if (rtlsdr_get_tuner_gains(dev, gains.data()) != numgains) {
        hostMessageBox("Error getting tuner gains", kCaption);
        return failDevice();
    }

    if (Modes.gain == 999999) {
        int highest = -1;
        for (int g : gains)
            if (g > highest)
                highest = g;
        Modes.gain = highest;
        hostStatusLine(4, formatText("Max available gain is: %.2f dB\n", Modes.gain / 10.0));
    } else {
        int closest = gains[0];
        for (int g : gains) {
            if (std::abs(g - Modes.gain) < std::abs(closest - Modes.gain))
                closest = g;
        }
        if (closest != Modes.gain) {
            Modes.gain = closest;
            hostStatusLine(4, formatText("Closest available gain is: %.2f dB\n", Modes.gain / 10.0));
        }
    }

    switch (rtlsdr_set_freq_correction(dev, 0)) {
    case -1:
        showInfo("Failed to set freq_correction - rtlsdr_set_freq_correction\n-1 bad pointer to .dev");
        logText("Failed to set freq_correction - rtlsdr_set_freq_correction\n-1 bad pointer to .dev\n");
        break;
    case -2:
        logText("Failed to set freq_correction - rtlsdr_set_freq_correction\n-2 ignored because the value "
                "is already set\n");
        break;
    case 0:
        logText("set new freq_correction - rtlsdr_set_freq_correction OK\n");
        hostStatusLine(5, "Set new freq_correction - rtlsdr_set_freq_correction OK.");
        break;
    default:
        break;
    }

    if (rtlsdr_set_agc_mode(dev, 0) != 0) {
        showInfo("Error unable to disable AGC");
        logText("Error unable to disable AGC modesInitRTLSDR\n");
    } else {
        hostStatusLine(6, "Disable AGC OK modesInitRTLSDR.");
    }

    hostStatusLine(7, formatText("Setting gain to: %.2f dB", Modes.gain / 10.0));
    if (rtlsdr_set_tuner_gain(dev, Modes.gain) < 0) {
        logText("Error setting tuner gains\n");
        return failDevice();
    }

    int status = rtlsdr_set_center_freq(dev, kCenterFrequency);
    if (status == 0) {
        hostStatusLine(9, "modesInitRTLSDR: rtlsdr_set_center_freq OK modesInitRTLSDR.");
    } else if (status == -1) {
        showInfo("Error rtlsdr_set_center_freq dev or dev->tuner is 0 or register write failed");
        logText("Error rtlsdr_set_center_freq dev or dev->tuner is 0 or register write failed modesInitRTLSDR\n");
    } else if (status == -2) {
        showInfo("Error rtlsdr_set_center_freq rtlsdr_get_xtal_freq can't read corrected clock value");
        logText("Error rtlsdr_set_center_freq rtlsdr_get_xtal_freq can't read corrected clock value "
                "modesInitRTLSDR\n");
    } else {
        showInfo("Unknown error rtlsdr_set_center_freq, see log");
        logText("Unknown error rtlsdr_set_center_freq, see log, modesInitRTLSDR\n");
        logText("\nStatus\n");
        logNumber(status);
    }

    status = rtlsdr_set_sample_rate(dev, static_cast<uint32_t>(Modes.sampleRate));
    if (status == 0) {
        hostStatusLine(10, formatText("Set sample rate OK Rate in Hz %f", Modes.sampleRate));
    } else if (status == -1) {
        showInfo("Error -1 dev is 0 setting sample rate rtlsdr_set_sample_rate");
        logText("Error -1 dev is 0 setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n");
    } else if (status == -22) {
        showInfo("Error -22 invalid rate setting sample rate rtlsdr_set_sample_rate");
        logText("Error -22 invalid rate setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n");
    } else {
        showInfo("Unknown error setting sample rate rtlsdr_set_sample_rate");
        logText(" Unknown error  setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n");
    }

    status = rtlsdr_reset_buffer(dev);
    switch (status) {
    case 0:
        hostStatusLine(11, "modesInitRTLSDR: rtlsdr_reset_buffer OK.");
        break;
    case -9:
        showInfo("Error LIBUSB_ERROR_PIPE rtlsdr_reset_buffer");
        logText("Error LIBUSB_ERROR_PIPE rtlsdr_reset_buffer, modesInitRTLSDR\n");
        break;
    case -7:
        showInfo("Error LIBUSB_ERROR_TIMEOUT rtlsdr_reset_buffer");
        logText("Error LIBUSB_ERROR_TIMEOUT rtlsdr_reset_buffer, modesInitRTLSDR\n");
        break;
    case -4:
        showInfo("Error LIBUSB_ERROR_NO_DEVICE rtlsdr_reset_buffer");
        logText("Error LIBUSB_ERROR_NO_DEVICE rtlsdr_reset_buffer, modesInitRTLSDR\n");
        break;
    case -1:
        showInfo("Error -1 dev is 0 rtlsdr_reset_buffer");
        logText("Error -1 dev is 0 rtlsdr_reset_buffer, modesInitRTLSDR\n");
        break;
    default:
        break;
    }

    hostStatusLine(12, formatText("Gain reported by device: in tenths of a  dB %d", rtlsdr_get_tuner_gain(dev)));
    hostStatusLine(13, "Finished configuring the device.");
    return 0;
}

// ---------------------------------------------------------------------------
// Reader thread (stick)

void readerResetState()
{
    std::lock_guard<std::mutex> lock(deviceLock);
    readingAsync = false;
    readerDone.store(false);
}

void readerRequestStop()
{
    {
        std::lock_guard<std::mutex> lock(deviceLock);
        if (readingAsync && Modes.device)
            rtlsdr_cancel_async(Modes.device);
    }
    // Wakes a reader waiting out the reconnection pause or for ring room.
    if (Modes.dataLockAlive.load()) {
        pthread_mutex_lock(&Modes.dataLock);
        pthread_cond_broadcast(&Modes.dataReady);
        pthread_mutex_unlock(&Modes.dataLock);
    }
}

bool readerFinished() { return readerDone.load(); }
void readerMarkFinished() { readerDone.store(true); }

void* readerThreadEntry(void*)
{
    while (Modes.exitFlag.load() == 0) {
        rtlsdr_dev_t* dev;
        {
            std::lock_guard<std::mutex> lock(deviceLock);
            // Checked under the lock so a shutdown cannot slip in between
            // its cancel and the start of the read.
            if (Modes.exitFlag.load() != 0 || !Modes.device)
                break;
            dev = Modes.device;
            readingAsync = true;
        }
        rtlsdr_read_async(dev, rtlsdrCallback, nullptr, kTransferBuffers, Modes.sdrBlockBytes);
        {
            std::lock_guard<std::mutex> lock(deviceLock);
            readingAsync = false;
        }
        if (Modes.exitFlag.load() != 0)
            break;

        // The device is lost: try again every few seconds until it is back.
        closeDevice();
        bool stop = false;
        do {
            if (reconnectPauseInterrupted()) {
                stop = true;
                break;
            }
        } while (modesInitRTLSDR() < 0);
        if (stop)
            break;
    }

    closeDevice();
    if (Modes.dataLockAlive.load()) {
        pthread_mutex_lock(&Modes.dataLock);
        Modes.exitFlag.store(1);
        pthread_cond_signal(&Modes.dataReady);
        pthread_mutex_unlock(&Modes.dataLock);
    } else {
        Modes.exitFlag.store(1);
    }
    readerDone.store(true);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Block callback

bool ringHasRoomLocked()
{
    uint32_t next = (Modes.writeSlot + 1) % Modes.slotCount;
    uint32_t free = (Modes.readSlot + Modes.slotCount - next) % Modes.slotCount;
    return !(free == 0 || (Modes.dropping && free < Modes.slotCount / 2));
}

bool acceptSampleBlock(const unsigned char* buf, uint32_t len, bool fromStick)
{
    if (!Modes.dataLockAlive.load())
        return false;

    pthread_mutex_lock(&Modes.dataLock);
    if (Modes.exitFlag.load() != 0) {
        pthread_mutex_unlock(&Modes.dataLock);
        return false;
    }

    MagBuffer* slot = &Modes.ring[Modes.writeSlot];
    uint32_t next = (Modes.writeSlot + 1) % Modes.slotCount;
    uint32_t previous = (Modes.writeSlot + Modes.slotCount - 1) % Modes.slotCount;
    uint32_t free = (Modes.readSlot + Modes.slotCount - next) % Modes.slotCount;

    if (len != Modes.sdrBlockBytes) {
        if (fromStick)
            std::fprintf(stderr,
                         "weirdness: sdr gave us a block with an unusual size (got %u bytes, expected %u bytes)\n",
                         len, Modes.sdrBlockBytes);
        if (len > Modes.sdrBlockBytes) {
            uint32_t excess = (len - Modes.sdrBlockBytes + 1) / 2;
            slot->droppedSamples += excess;
            buf += 2 * excess;
            len -= 2 * excess;
        }
    }

    if (Modes.was_odd) {
        std::fprintf(stderr, "was_odd = %d\n", Modes.was_odd);
        if (len > 0) {
            ++buf;
            --len;
        }
        slot->droppedSamples += 1;
    }

    Modes.was_odd = static_cast<int>(len % 2);
    uint32_t n = len / 2;

    if (free == 0 || (Modes.dropping && free < Modes.slotCount / 2)) {
        slot->droppedSamples += n;
        Modes.dropping = 1;
        pthread_mutex_unlock(&Modes.dataLock);
        return true;
    }
    Modes.dropping = 0;
    bool haveOverlap = slot->droppedSamples == 0 && Modes.ring[previous].length >= Modes.overlapSamples;
    uint32_t previousLength = Modes.ring[previous].length;
    pthread_mutex_unlock(&Modes.dataLock);

    // The slot at writeSlot is out of the receiver thread's reach, so it is
    // filled without the lock.
    const uint32_t overlap = Modes.overlapSamples;
    if (haveOverlap) {
        std::memcpy(slot->data, Modes.ring[previous].data + previousLength, overlap * sizeof(uint16_t));
    } else {
        std::memset(slot->data, 0, overlap * sizeof(uint16_t));
    }
    pthread_mutex_lock(&Modes.dataLock);
    slot->length = n;
    pthread_mutex_unlock(&Modes.dataLock);
    Modes.converter(buf, slot->data + overlap, n);

    pthread_mutex_lock(&Modes.dataLock);
    Modes.ring[next].length = 0;
    Modes.ring[next].droppedSamples = 0;
    Modes.writeSlot = next;
    pthread_cond_signal(&Modes.dataReady);
    pthread_mutex_unlock(&Modes.dataLock);
    return true;
}

void rtlsdrCallback(unsigned char* buf, uint32_t len, void*)
{
    if (!acceptSampleBlock(buf, len, true))
        rtlsdr_cancel_async(Modes.device);
}

// ---------------------------------------------------------------------------
// Sample conversion

void buildMagnitudeTable()
{
    for (int i = 0; i <= 255; ++i) {
        for (int q = 0; q <= 255; ++q) {
            float fi = static_cast<float>((i - 127.5) / 127.5);
            float fq = static_cast<float>((q - 127.5) / 127.5);
            float s = fi * fi + fq * fq;
            if (s > 1.0f)
                s = 1.0f;
            float r = static_cast<float>(std::sqrt(static_cast<double>(s)));
            Modes.magnitudeTable[q * 256 + i] = static_cast<uint16_t>(std::lround(static_cast<double>(r) * 65535.0));
        }
    }
}

void convertUc8Table(const uint8_t* in, uint16_t* out, uint32_t n)
{
    const uint16_t* table = Modes.magnitudeTable;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8, in += 16, out += 8) {
        out[0] = table[in[0] | (in[1] << 8)];
        out[1] = table[in[2] | (in[3] << 8)];
        out[2] = table[in[4] | (in[5] << 8)];
        out[3] = table[in[6] | (in[7] << 8)];
        out[4] = table[in[8] | (in[9] << 8)];
        out[5] = table[in[10] | (in[11] << 8)];
        out[6] = table[in[12] | (in[13] << 8)];
        out[7] = table[in[14] | (in[15] << 8)];
    }
    for (; i < n; ++i, in += 2, ++out)
        *out = table[in[0] | (in[1] << 8)];
}

SampleConverterFn chooseConverter(bool unsigned8, bool dcFilter, double sampleRate)
{
    if (!unsigned8 || dcFilter || !(sampleRate > 0))
        return nullptr;
    return convertUc8Table;
}
