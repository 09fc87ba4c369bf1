/*
 * Exercises the firmware sender against a scripted fake libusb. Each test first resets the fake,
 * then sets a script of attached vendor/product ids and call results. It runs firmware::send
 * through sendTo, which gathers every reported message in order, and then checks the fake's record
 * of calls and bulk transfers. TearDown checks that no handle, context or device list is still
 * open, so every failure path must release what it opened. The device-listing and hex-id parsing
 * helpers are checked the same way.
 */
#include "support/test_support.h"
#include "fake_libusb/fake_libusb.h"
#include "tools/firmware_sender.h"

#include <libusb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

class FirmwareSenderTest : public ::testing::Test {
protected:
    // Clears the script and the call record, so nothing carries over from another test.
    void SetUp() override { fakeusb::reset(); }
    void TearDown() override
    {
        const auto calls = fakeusb::calls();
        // Nothing is left open, whatever happened.
        EXPECT_EQ(calls.openHandles, 0);
        EXPECT_EQ(calls.openContexts, 0);
        EXPECT_EQ(calls.openLists, 0);
        // Resets only after the checks have read the counts.
        fakeusb::reset();
    }
    // Byte i is the low eight bits of i * 7, so a test can check a byte by its index; for example,
    // byte 999 is 6993 mod 256 = 81.
    fs::path makeFile(const std::string& name, size_t size)
    {
        // u8path reads the name as UTF-8, which the test with a non-ASCII file name depends on.
        const fs::path p = dir.path() / fs::u8path(name);
        std::ofstream out(p, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(char(i * 7));
        return p;
    }
    std::vector<std::string> sendTo(const fs::path& file, int endpoint = 2)
    {
        std::vector<std::string> messages;
        firmware::SendRequest request;
        request.file = file;
        request.endpoint = endpoint;
        // The callback may run several times in one send, and each message is kept in the order it
        // was reported.
        firmware::send(request, [&](const std::string& m) { messages.push_back(m); });
        return messages;
    }
    // The second entry carries the ids the sender opens, so the transfer is recorded against
    // device index 1, and the first entry only has to be skipped.
    static fakeusb::Script printer()
    {
        fakeusb::Script s;
        s.devices = {{0x1d6b, 0x0002}, {0x04f9, 0x0152}};
        return s;
    }

    TempDirectory dir;
};

} // namespace

TEST_F(FirmwareSenderTest, SendsTheFileInOneBoundedBulkTransfer)
{
    fakeusb::setScript(printer());
    const fs::path file = makeFile("fw.djf", 1000);
    // "Good send" comes before "Open the device OK": the transfer result is reported before the
    // closing message.
    EXPECT_EQ(sendTo(file, 2), (std::vector<std::string>{"Good send", "Open the device OK"}));
    const auto calls = fakeusb::calls();
    ASSERT_EQ(calls.transfers.size(), 1u);
    EXPECT_EQ(calls.transfers[0].device, 1);
    EXPECT_EQ(calls.transfers[0].endpoint, 2u);
    EXPECT_EQ(calls.transfers[0].bytes.size(), 1000u);
    EXPECT_EQ(calls.transfers[0].bytes[999], uint8_t(999 * 7));
    EXPECT_EQ(calls.transfers[0].timeoutMs, 30000u);
    // A descriptor is read for each listed device before opening by ids, and the interface is
    // released and the handle closed before the list is freed and the context ended.
    const std::vector<std::string> order = {"libusb_init", "libusb_get_device_list", "libusb_get_device_descriptor",
                                            "libusb_get_device_descriptor", "libusb_open_device_with_vid_pid",
                                            "libusb_kernel_driver_active", "libusb_claim_interface",
                                            "libusb_bulk_transfer", "libusb_release_interface", "libusb_close",
                                            "libusb_free_device_list", "libusb_exit"};
    EXPECT_EQ(calls.sequence, order);
}

TEST_F(FirmwareSenderTest, EveryTransferResultHasItsMessage)
{
    // IO and BUSY have no message of their own and fall into the generic text.
    const std::pair<int, const char*> results[] = {
        {0, "Good send"},
        {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT"},
        {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE"},
        {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW"},
        {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE"},
        {LIBUSB_ERROR_IO, "other error sending"},
        {LIBUSB_ERROR_BUSY, "other error sending"},
    };
    const fs::path file = makeFile("fw.djf", 10);
    for (const auto& [result, text] : results) {
        // The reset is needed for each case because the script and the recorded calls build up
        // across sends within one test.
        fakeusb::reset();
        auto s = printer();
        s.transferResult = result;
        fakeusb::setScript(s);
        EXPECT_EQ(sendTo(file), (std::vector<std::string>{text, "Open the device OK"})) << result;
    }
}

TEST_F(FirmwareSenderTest, DevicesFailuresAndFiles)
{
    const fs::path file = makeFile("fw.djf", 60000);

    // No matching device: nothing at all is said.
    fakeusb::Script other;
    other.devices = {{0x1d6b, 0x0002}};
    fakeusb::setScript(other);
    EXPECT_TRUE(sendTo(file).empty());
    EXPECT_TRUE(fakeusb::calls().transfers.empty());

    // No context: said once, and libusb is not used further.
    fakeusb::reset();
    auto noInit = printer();
    noInit.initResult = LIBUSB_ERROR_OTHER;
    fakeusb::setScript(noInit);
    EXPECT_EQ(sendTo(file), (std::vector<std::string>{"Error can't initialise libusb (libusb_init(&ctx);)"}));
    // A failed init makes no libusb_exit call, and no other libusb call follows.
    EXPECT_EQ(fakeusb::calls().sequence, std::vector<std::string>{"libusb_init"});

    // The device does not open.
    fakeusb::reset();
    auto noOpen = printer();
    noOpen.openFails = true;
    fakeusb::setScript(noOpen);
    // Only the error is reported; the closing "Open the device OK" message does not appear.
    EXPECT_EQ(sendTo(file), (std::vector<std::string>{"Error can't open_device"}));

    // An active kernel driver is detached first; only 49 999 bytes go out.
    fakeusb::reset();
    auto kernel = printer();
    kernel.kernelDriverActive = 1;
    fakeusb::setScript(kernel);
    sendTo(file);
    auto calls = fakeusb::calls();
    EXPECT_NE(std::find(calls.sequence.begin(), calls.sequence.end(), "libusb_detach_kernel_driver"),
              calls.sequence.end());
    ASSERT_EQ(calls.transfers.size(), 1u);
    EXPECT_EQ(calls.transfers[0].bytes.size(), 49999u);

    // Two printers with the same ids: two sends, both to the first of them.
    fakeusb::reset();
    fakeusb::Script two;
    two.devices = {{0x04f9, 0x0152}, {0x1d6b, 0x0002}, {0x04f9, 0x0152}};
    fakeusb::setScript(two);
    // Each matching entry gives one send with two messages, so 2 × 2 = 4;
    // libusb_open_device_with_vid_pid opens by ids, which is why both transfers name device 0.
    EXPECT_EQ(sendTo(file).size(), 4u);
    calls = fakeusb::calls();
    ASSERT_EQ(calls.transfers.size(), 2u);
    EXPECT_EQ(calls.transfers[0].device, 0);
    EXPECT_EQ(calls.transfers[1].device, 0);

    // A file that cannot be opened ends the send without a word.
    fakeusb::reset();
    fakeusb::setScript(printer());
    EXPECT_TRUE(sendTo(dir.path() / "missing.djf").empty());
    EXPECT_TRUE(fakeusb::calls().transfers.empty());

    // A path with characters beyond 8 bits opens as it is spelled.
    fakeusb::reset();
    fakeusb::setScript(printer());
    const fs::path unicode = makeFile("Prüfung \xe5\x9b\xba\xe4\xbb\xb6.djf", 5);
    EXPECT_EQ(sendTo(unicode), (std::vector<std::string>{"Good send", "Open the device OK"}));
    // at(0) throws rather than reading past an empty transfer list.
    EXPECT_EQ(fakeusb::calls().transfers.at(0).bytes.size(), 5u);
}

TEST_F(FirmwareSenderTest, ListsTheIdsOfAttachedDevices)
{
    fakeusb::Script s;
    s.devices = {{0x1d6b, 0x0002}, {0x04f9, 0x0152}};
    fakeusb::setScript(s);
    // Ids come back in the order the devices are listed.
    const auto ids = firmware::attachedDevices({});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1].vendorId, 0x04f9);
    EXPECT_EQ(ids[1].productId, 0x0152);

    fakeusb::reset();
    // When the list cannot be fetched, the result is empty, and TearDown still requires no open
    // list.
    s.deviceListResult = LIBUSB_ERROR_NO_MEM;
    fakeusb::setScript(s);
    EXPECT_TRUE(firmware::attachedDevices({}).empty());
}

TEST(FirmwareIds, HexTextAsTheCLibraryReadsIt)
{
    // Leading spaces and "0x" are skipped, and reading stops at the first character that is not a
    // hex digit. Text with no digits gives 0. The value keeps only its low 16 bits: "12345" is
    // 0x12345, which becomes 0x2345, and "-1" wraps to all ones, which becomes 0xffff.
    const std::pair<const char*, uint16_t> cases[] = {
        {"04f9", 0x04f9}, {"4f9", 0x04f9}, {"04F9", 0x04f9}, {"0x04f9", 0x04f9}, {"  4F9", 0x04f9},
        {"4f9z", 0x04f9}, {"zz", 0},        {"", 0},          {"12345", 0x2345}, {"fffffffff", 0xffff},
        {"-1", 0xffff},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(firmware::parseHexId(text), id) << text;
}
