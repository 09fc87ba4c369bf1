// Stick set-up, reconnection and the receiver's start and stop against the
// librtlsdr stand-in.
#include "support/receiver_fixture.h"

#include "base/host.h"

#include <gmock/gmock.h>

#include <functional>

using ::testing::HasSubstr;

namespace {
constexpr const char* kNoDevice = "modesInitRTLSDR: No supported RTLSDR devices found.";
// On a clean set-up the log ends up holding only this success line, in lower case, although the
// status page shows it capitalised.
constexpr const char* kFreqOkLog = "set new freq_correction - rtlsdr_set_freq_correction OK\n";

// Each test scripts fakertl, then calls open() on the fixture's device or builds a CRadio, and
// checks what the fixture's host and the log captured.
class DeviceTest : public ReceiverFixture {};

TEST_F(DeviceTest, GoodStickWritesEveryStatusLineAndConfiguresIt)
{
    // The default script offers a single stick whose highest gain is 496 tenths of a dB, shown
    // below as 49.60 dB.
    fakertl::plugInOneStick();
    ASSERT_EQ(device.open(), 0);

    // Gains are kept in tenths of a dB and shown divided by ten, so 496 appears as 49.60 dB; slots
    // 8, 14 and 15 are expected to stay blank.
    const char* expected[16] = {
        "modesInitRTLSDR: Found 1 device(s).",
        "0: Realtek, RTL2838UHIDIR, SN: 00000001 (currently selected)\n",
        "modesInitRTLSDR: rtlsdr_open, opened the RTLSDR device OK.",
        "modesInitRTLSDR: rtlsdr_set_tuner_gain_mode was set OK.",
        "Max available gain is: 49.60 dB\n",
        "Set new freq_correction - rtlsdr_set_freq_correction OK.",
        "Disable AGC OK modesInitRTLSDR.",
        "Setting gain to: 49.60 dB",
        "",
        "modesInitRTLSDR: rtlsdr_set_center_freq OK modesInitRTLSDR.",
        "Set sample rate OK Rate in Hz 2400000.000000",
        "modesInitRTLSDR: rtlsdr_reset_buffer OK.",
        "Gain reported by device: in tenths of a  dB 496",
        "Finished configuring the device.",
        "",
        "",
    };
    // All sixteen lines are compared, so stray text in a blank slot also fails the test.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(host.line(i), expected[i]) << "line " << i;
    // Set-up switches the view to the radio status page exactly once.
    EXPECT_EQ(host.viewModes(), std::vector<int>{kViewModeRadioStatus});
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(logContents(), kFreqOkLog);

    // The count fields hold call counts, while the Set fields hold the value last passed: gain
    // mode 1, correction 0, AGC mode 0 to match the 'Disable AGC OK' line, gain 496, 1090 MHz and
    // 2.4 million samples per second.
    fakertl::Calls c = fakertl::calls();
    EXPECT_EQ(c.opens, 1);
    EXPECT_EQ(c.openHandles, 1);
    EXPECT_EQ(c.gainModeSet, 1);
    EXPECT_EQ(c.freqCorrectionSet, 0);
    EXPECT_EQ(c.agcModeSet, 0);
    EXPECT_EQ(c.gainSet, 496);
    EXPECT_EQ(c.centerFreqSet, 1090000000u);
    EXPECT_EQ(c.sampleRateSet, 2400000u);
    EXPECT_EQ(c.resetBufferCalls, 1);
    // The device keeps the gain it chose and its open handle for use after set-up.
    EXPECT_EQ(device.gain(), 496);
    EXPECT_NE(device.handle(), nullptr);
}

TEST_F(DeviceTest, LineOneOfEveryDeviceOverwritesTheLastAndOnlyIndexZeroIsSelected)
{
    fakertl::Script s;
    s.deviceCount = 2;
    s.manufacturer = "NooElec";
    s.product = "NESDR SMArt v5";
    s.serial = "SN-42";
    fakertl::setScript(s);
    ASSERT_EQ(device.open(), 0);
    EXPECT_EQ(host.line(0), "modesInitRTLSDR: Found 2 device(s).");
    EXPECT_EQ(host.line(1), "1: NooElec, NESDR SMArt v5, SN: SN-42 \n");
}

// One row per scripted failure of a set-up step, with what open() must return and what the user
// and the log must then see.
struct FailureCase {
    const char* name;
    std::function<void(fakertl::Script&)> script;
    // 0 means set-up carried on past the failure; -1 means it gave up.
    int result;
    const char* box;        // nullptr: no box
    MessageIcon icon;
    // An empty string matches any log, so it leaves the log unchecked; nullptr on a successful
    // open instead demands exactly the normal log.
    const char* logged;     // text the log must hold; nullptr: only the normal log
    int line = -1;          // a status line to check, with its text
    const char* lineText = "";
};

// Lets gtest print a failing row by its name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class DeviceFailureTest : public ReceiverFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceFailureTest, ShowsLogsAndGoesOnOrFails)
{
    const FailureCase& c = GetParam();
    fakertl::Script s;
    // One stick is present unless the row's script changes that.
    s.deviceCount = 1;
    c.script(s);
    fakertl::setScript(s);

    EXPECT_EQ(device.open(), c.result);

    auto boxes = host.boxes();
    // Every box raised during set-up carries the caption modesInitRTLSDR.
    if (c.box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].caption, "modesInitRTLSDR");
        EXPECT_EQ(boxes[0].icon, c.icon);
    } else {
        EXPECT_TRUE(boxes.empty());
    }
    std::string log = logContents();
    if (c.logged) {
        EXPECT_THAT(log, HasSubstr(c.logged));
    } else if (c.result == 0) {
        EXPECT_EQ(log, kFreqOkLog);
    }
    if (c.line >= 0) {
        EXPECT_EQ(host.line(c.line), c.lineText);
    }

    // Failure must release the handle, so no open handle is counted and the device holds none.
    if (c.result < 0) {
        // A failed set-up leaves nothing open behind.
        EXPECT_EQ(fakertl::calls().openHandles, 0);
        EXPECT_EQ(device.handle(), nullptr);
    } else {
        // Set-up that goes on past a failed step still reaches the final status line at index 13.
        EXPECT_EQ(host.line(13), "Finished configuring the device.");
    }
}

// Short names keep the rows of the table below readable.
const MessageIcon kNone = MessageIcon::None;
const MessageIcon kInfo = MessageIcon::Information;

INSTANTIATE_TEST_SUITE_P(
    Steps, DeviceFailureTest,
    ::testing::Values(
        FailureCase{"NoDevice", [](auto& s) { s.deviceCount = 0; }, -1, kNoDevice, kNone, "", 0, kNoDevice},
        FailureCase{"OpenFails", [](auto& s) { s.openResult = -3; }, -1, "Error opening the RTLSDR device: ", kNone,
                    "", 0, "modesInitRTLSDR: Found 1 device(s)."},
        FailureCase{"UsbStringsUnreadable", [](auto& s) { s.usbStringsResult = -1; }, 0, nullptr, kNone, nullptr, 1,
                    "modesInitRTLSDR: 0: unable to read device details."},
        FailureCase{"GainModeFails", [](auto& s) { s.setTunerGainModeResult = -1; }, 0,
                    "Error rtlsdr_set_tuner_gain_mode failed", kNone,
                    "Error rtlsdr_set_tuner_gain_mode failedset new freq_correction", 3, ""},
        FailureCase{"NoGainsOffered", [](auto& s) { s.gainCountResult = 0; }, -1, "Error getting tuner gains", kNone,
                    ""},
        FailureCase{"GainListShort", [](auto& s) { s.gainFillResult = 5; }, -1, "Error getting tuner gains", kNone,
                    ""},
        FailureCase{"FreqCorrectionBadPointer", [](auto& s) { s.setFreqCorrectionResult = -1; }, 0,
                    "Failed to set freq_correction - rtlsdr_set_freq_correction\n-1 bad pointer to .dev", kInfo,
                    "Failed to set freq_correction - rtlsdr_set_freq_correction\n-1 bad pointer to .dev\n", 5, ""},
        FailureCase{"FreqCorrectionAlreadySet", [](auto& s) { s.setFreqCorrectionResult = -2; }, 0, nullptr, kNone,
                    "Failed to set freq_correction - rtlsdr_set_freq_correction\n-2 ignored because the value is "
                    "already set\n",
                    5, ""},
        FailureCase{"FreqCorrectionOther", [](auto& s) { s.setFreqCorrectionResult = -7; }, 0, nullptr, kNone, "",
                    5, ""},
        FailureCase{"AgcFails", [](auto& s) { s.setAgcModeResult = -1; }, 0, "Error unable to disable AGC", kInfo,
                    "Error unable to disable AGC modesInitRTLSDR\n", 6, ""},
        FailureCase{"SetGainFails", [](auto& s) { s.setTunerGainResult = -1; }, -1, nullptr, kNone,
                    "Error setting tuner gains\n", 7, "Setting gain to: 49.60 dB"},
        FailureCase{"CenterFreqDev", [](auto& s) { s.setCenterFreqResult = -1; }, 0,
                    "Error rtlsdr_set_center_freq dev or dev->tuner is 0 or register write failed", kInfo,
                    "Error rtlsdr_set_center_freq dev or dev->tuner is 0 or register write failed modesInitRTLSDR\n",
                    9, ""},
        FailureCase{"CenterFreqXtal", [](auto& s) { s.setCenterFreqResult = -2; }, 0,
                    "Error rtlsdr_set_center_freq rtlsdr_get_xtal_freq can't read corrected clock value", kInfo,
                    "Error rtlsdr_set_center_freq rtlsdr_get_xtal_freq can't read corrected clock value "
                    "modesInitRTLSDR\n",
                    9, ""},
        FailureCase{"CenterFreqOther", [](auto& s) { s.setCenterFreqResult = -5; }, 0,
                    "Unknown error rtlsdr_set_center_freq, see log", kInfo,
                    "Unknown error rtlsdr_set_center_freq, see log, modesInitRTLSDR\n\nStatus\n-5\n", 9, ""},
        FailureCase{"SampleRateDev", [](auto& s) { s.setSampleRateResult = -1; }, 0,
                    "Error -1 dev is 0 setting sample rate rtlsdr_set_sample_rate", kInfo,
                    "Error -1 dev is 0 setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n", 10, ""},
        FailureCase{"SampleRateInvalid", [](auto& s) { s.setSampleRateResult = -22; }, 0,
                    "Error -22 invalid rate setting sample rate rtlsdr_set_sample_rate", kInfo,
                    "Error -22 invalid rate setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n", 10, ""},
        FailureCase{"SampleRateOther", [](auto& s) { s.setSampleRateResult = -3; }, 0,
                    "Unknown error setting sample rate rtlsdr_set_sample_rate", kInfo,
                    " Unknown error  setting sample rate rtlsdr_set_sample_rate, modesInitRTLSDR\n", 10, ""},
        FailureCase{"ResetPipe", [](auto& s) { s.resetBufferResult = -9; }, 0,
                    "Error LIBUSB_ERROR_PIPE rtlsdr_reset_buffer", kInfo,
                    "Error LIBUSB_ERROR_PIPE rtlsdr_reset_buffer, modesInitRTLSDR\n", 11, ""},
        FailureCase{"ResetTimeout", [](auto& s) { s.resetBufferResult = -7; }, 0,
                    "Error LIBUSB_ERROR_TIMEOUT rtlsdr_reset_buffer", kInfo,
                    "Error LIBUSB_ERROR_TIMEOUT rtlsdr_reset_buffer, modesInitRTLSDR\n", 11, ""},
        FailureCase{"ResetNoDevice", [](auto& s) { s.resetBufferResult = -4; }, 0,
                    "Error LIBUSB_ERROR_NO_DEVICE rtlsdr_reset_buffer", kInfo,
                    "Error LIBUSB_ERROR_NO_DEVICE rtlsdr_reset_buffer, modesInitRTLSDR\n", 11, ""},
        FailureCase{"ResetDev", [](auto& s) { s.resetBufferResult = -1; }, 0, "Error -1 dev is 0 rtlsdr_reset_buffer",
                    kInfo, "Error -1 dev is 0 rtlsdr_reset_buffer, modesInitRTLSDR\n", 11, ""},
        FailureCase{"ResetOther", [](auto& s) { s.resetBufferResult = -6; }, 0, nullptr, kNone, nullptr, 11, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct GainCase {
    const char* name;
    std::vector<int> offered;
    int wanted;
    int chosen;
    const char* line4;
};

class GainChoiceTest : public ReceiverFixture, public ::testing::WithParamInterface<GainCase> {};

TEST_P(GainChoiceTest, ChoosesAndReports)
{
    const GainCase& c = GetParam();
    fakertl::Script s;
    s.deviceCount = 1;
    s.gains = c.offered;
    fakertl::setScript(s);
    // The wanted gain is set before open(), because open() picks the gain during set-up.
    device.setGain(c.wanted);

    ASSERT_EQ(device.open(), 0);
    EXPECT_EQ(device.gain(), c.chosen);
    EXPECT_EQ(fakertl::calls().gainSet, c.chosen);
    EXPECT_EQ(host.line(4), c.line4);
}

INSTANTIATE_TEST_SUITE_P(
    Gains, GainChoiceTest,
    ::testing::Values(GainCase{"Highest", {0, 9, 496, 14}, 999999, 496, "Max available gain is: 49.60 dB\n"},
                      GainCase{"TieKeepsFirst", {280, 320}, 300, 280, "Closest available gain is: 28.00 dB\n"},
                      GainCase{"TieKeepsFirstInListOrder", {320, 280}, 300, 320,
                               "Closest available gain is: 32.00 dB\n"},
                      GainCase{"Nearest", {100, 200, 300}, 210, 200, "Closest available gain is: 20.00 dB\n"},
                      GainCase{"ExactIsNotReported", {100, 200, 300}, 200, 200, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The running receiver

TEST_F(DeviceTest, UnpluggedStickIsReconfiguredAfterThePauseOnceBack)
{
    fakertl::plugInOneStick();
    // The user plugs the stick back in, then closes the no-device box.
    host.onMessageBox = [](const RecordingHost::Box& b) {
        if (b.text == kNoDevice)
            fakertl::replug();
    };
    // options(150) sets the pause before reconnecting, which is checked below as at least 150 ms
    // after the unplug.
    CRadio radio(SampleSource{}, options(150));
    ASSERT_TRUE(fakertl::waitForReadAsync(1));
    // Reads ask for 15 buffers of 262144 bytes each, the size of one block.
    EXPECT_EQ(fakertl::calls().readBufNum, 15u);
    EXPECT_EQ(fakertl::calls().readBufLen, 262144u);

    auto unpluggedAt = std::chrono::steady_clock::now();
    // Unplugging ends the running read; only after the pause is a new set-up tried.
    fakertl::unplug();
    ASSERT_TRUE(host.waitForBoxes(1));
    auto firstAttempt = std::chrono::steady_clock::now();
    EXPECT_GE(firstAttempt - unpluggedAt, std::chrono::milliseconds(150));
    // The lost device is closed before the new attempt.
    EXPECT_EQ(fakertl::calls().closes, 1); // the lost device was closed first

    // A second read start shows that the later attempt succeeded.
    ASSERT_TRUE(fakertl::waitForReadAsync(2));
    auto boxes = host.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kNoDevice);
    EXPECT_EQ(boxes[0].caption, "modesInitRTLSDR");
    // Start, the failed attempt and the successful one each show the status page.
    EXPECT_EQ(host.viewModes(), (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(host.line(13), "Finished configuring the device.");
    // Two opens: the one at start and the successful retry; the failed attempt found no device, so
    // it never opened one.
    EXPECT_EQ(fakertl::calls().opens, 2);
    EXPECT_EQ(fakertl::calls().openHandles, 1);
    EXPECT_TRUE(radio.running());
}

TEST_F(DeviceTest, DestroyingTheRadioEndsBothThreadsAndLaterCallbacksCancel)
{
    fakertl::plugInOneStick();
    auto* radio = new CRadio(SampleSource{}, options());
    // From here fakertl's read call blocks until it is cancelled.
    ASSERT_TRUE(fakertl::waitForReadAsync(1)); // the stand-in now blocks until cancelled
    EXPECT_TRUE(radio->running());
    // What the destructor does, one step at a time.
    radio->receiver().requestStop();
    radio->waitFinished();
    radio->receiver().stopReader();
    EXPECT_TRUE(radio->receiver().device().readerFinished());
    delete radio;

    // Both threads have finished their work: the read returned, the reader
    // closed the device, the receiver thread is gone.
    EXPECT_FALSE(fakertl::inReadAsync());
    fakertl::Calls c = fakertl::calls();
    EXPECT_GE(c.cancelCalls, 1);
    EXPECT_EQ(c.openHandles, 0);
    // The spelling matches the logged text exactly.
    EXPECT_THAT(logContents(), HasSubstr("pthread_mutex_lock Succcess.\nStarting loop\n"));

    // A block arriving after the teardown only cancels the read.
    std::vector<uint8_t> block(262144, 127);
    // A null context stands for a receiver that is gone, so the callback cancels the read and
    // touches nothing else.
    RtlsdrDevice::callback(block.data(), static_cast<uint32_t>(block.size()), nullptr);
    EXPECT_EQ(fakertl::calls().cancelCalls, c.cancelCalls + 1);
}

TEST_F(DeviceTest, ShutdownWhileBlocksStreamStopsThroughTheCallback)
{
    fakertl::plugInOneStick();
    // Forty queued blocks keep blocks arriving while the radio is destroyed.
    for (int i = 0; i < 40; ++i)
        fakertl::queueBlock(randomBlock(262144, i));
    {
        CRadio radio(SampleSource{}, options());
        ASSERT_TRUE(fakertl::waitForReadAsync(1));
    }
    // Destruction returns only once the read has ended and the handle is closed.
    EXPECT_FALSE(fakertl::inReadAsync());
    EXPECT_EQ(fakertl::calls().openHandles, 0);
}

// No stick is plugged in, so set-up fails at start.
TEST_F(DeviceTest, NoDeviceAtStartReportsAFailedStart)
{
    {
        CRadio radio(SampleSource{}, options());
        radio.waitFinished();
        EXPECT_EQ(radio.end(), ReceiverEnd::StartFailed);
    }
    // The programs end with exit code 1 on this report.
    EXPECT_EQ(host.ends(), std::vector<ReceiverEnd>{ReceiverEnd::StartFailed});
    auto boxes = host.boxes();
    // The device box comes first, then a second box with caption CRadio reporting the failed
    // set-up.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, kNoDevice);
    EXPECT_EQ(boxes[0].caption, "modesInitRTLSDR");
    EXPECT_EQ(boxes[1].text, "modesInitRTLSDR failed");
    EXPECT_EQ(boxes[1].caption, "CRadio");
    EXPECT_EQ(logContents(), "modesInitRTLSDR failed\n");
}

TEST_F(DeviceTest, ReceiverLoopRunsTheBackgroundStepWhileNoDataComes)
{
    fakertl::plugInOneStick();
    CRadio radio(SampleSource{}, options());
    ASSERT_TRUE(fakertl::waitForReadAsync(1));
    const BackgroundSchedule& background = radio.receiver().background();
    uint64_t before = background.stepCount();
    // With a wake every 100 ms, a 350 ms sleep gives about three steps.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    uint64_t steps = background.stepCount() - before;
    EXPECT_GE(steps, 2u);  // wakes every 100 ms...
    EXPECT_LE(steps, 10u); // ...and does not spin
    // At least one swap is expected, since the first step swaps the filter at once.
    EXPECT_GE(background.filterSwapCount(), 1u);
}

// Slots the receiver thread has demodulated, in order.
std::mutex seenMutex;
// Filled on the receiver thread and read on the test thread, always under seenMutex.
std::vector<std::vector<uint16_t>> seenData;
std::vector<uint32_t> seenLength, seenDropped;

void recordSlot(const MagBuffer& slot)
{
    std::lock_guard<std::mutex> lock(seenMutex);
    // Copies the 326 overlap samples followed by the slot's length samples.
    seenData.emplace_back(slot.data, slot.data + kOverlapSamples + slot.length);
    seenLength.push_back(slot.length);
    seenDropped.push_back(slot.droppedSamples);
}

TEST_F(DeviceTest, BlocksFromTheStickReachTheDemodulatorInOrder)
{
    {
        // The globals outlive each test, so they are emptied first.
        std::lock_guard<std::mutex> lock(seenMutex);
        seenData.clear();
        seenLength.clear();
        seenDropped.clear();
    }
    fakertl::plugInOneStick();
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(randomBlock(262144, 100 + i));
        fakertl::queueBlock(blocks.back());
    }
    ReceiverOptions o = options();
    o.slotObserver = recordSlot;
    CRadio radio(SampleSource{}, std::move(o));
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard<std::mutex> lock(seenMutex);
        return seenData.size() >= 3;
    }));
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(seenData.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // 262144 bytes make 131072 I/Q pairs, one magnitude each.
        EXPECT_EQ(seenLength[i], 131072u);
        EXPECT_EQ(seenDropped[i], 0u);
        bool same = true;
        // Fresh samples start after the 326-sample overlap.
        for (uint32_t k = 0; k < 131072 && same; ++k)
            same = seenData[i][326 + k] == magnitudeOf(&blocks[i][2 * k]);
        EXPECT_TRUE(same) << "slot " << i;
    }
    // Each slot opens with the end of the one before.
    EXPECT_TRUE(std::equal(seenData[1].begin(), seenData[1].begin() + 326, seenData[0].end() - 326));
    EXPECT_TRUE(std::equal(seenData[2].begin(), seenData[2].begin() + 326, seenData[1].end() - 326));
}

} // namespace
