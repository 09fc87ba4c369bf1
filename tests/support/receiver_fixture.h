#pragma once
// Common ground for the receiver tests: a fresh temp directory for VKlog.txt,
// a recording host, the librtlsdr stand-in in its default state (no stick)
// and a device for the set-up tests.
#include "fake_rtlsdr/fake_rtlsdr.h"
#include "base/log.h"
#include "pipeline/radio.h"
#include "receiver/magnitude.h"
#include "receiver/rtlsdr_device.h"
#include "support/recording_host.h"
#include "support/test_support.h"
#include "tracking/aircraft.h"

#include <gtest/gtest.h>
#include <rtl-sdr.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

class ReceiverFixture : public ::testing::Test {
protected:
    void SetUp() override { fakertl::reset(); }
    void TearDown() override
    {
        device.close();
        fakertl::reset();
    }

    std::string logContents()
    {
        log.flush();
        return dir.readFile("VKlog.txt");
    }

    // Receiver options for tests: the test's own log, a short reconnection pause.
    ReceiverOptions options(int reconnectMs = 20)
    {
        ReceiverOptions o;
        o.log = &log;
        o.reconnectDelay = std::chrono::milliseconds(reconnectMs);
        return o;
    }

    TempDirectory dir;
    RecordingHost host;
    DiagnosticLog log;
    RtlsdrDevice device{log}; // for the set-up tests that drive a device directly
};

// Random I/Q bytes, the same for the same seed.
inline std::vector<uint8_t> randomBlock(size_t bytes, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(bytes);
    for (auto& x : b)
        x = static_cast<uint8_t>(gen());
    return b;
}

// The magnitude of the byte pair starting at p.
inline uint16_t magnitudeOf(const uint8_t* p)
{
    static const MagnitudeTable table;
    return table[p[0] | (p[1] << 8)];
}

// Polls pred every millisecond until it holds or timeoutMs has passed.
template <class Pred> bool waitUntil(Pred pred, int timeoutMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
