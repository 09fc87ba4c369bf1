#pragma once
// Sending a firmware file to a Brother printer in maintenance mode: one USB
// bulk transfer through libusb. No window; the dialog runs it off the window
// thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace firmware {

// At most this many bytes of the file are sent (the transfer buffer holds
// one more).
inline constexpr std::size_t MaxBytes = 49999;
// The bulk transfer's time limit; a transfer that takes longer is reported
// as a timeout.
inline constexpr unsigned TransferTimeoutMs = 30000;
inline constexpr uint16_t DefaultVendorId = 0x04F9;
inline constexpr uint16_t DefaultProductId = 0x0152;

using MessageSink = std::function<void(const std::string& text)>;

// An id box's text read as a hexadecimal number (blanks, an optional sign and
// "0x" first, as the C library reads it), cut to 16 bits; no digits give 0.
uint16_t parseHexId(const std::string& text);

struct SendRequest {
    uint16_t vendorId = DefaultVendorId;
    uint16_t productId = DefaultProductId;
    std::filesystem::path file; // as the file system spells it
    int endpoint = 0;
    unsigned timeoutMs = TransferTimeoutMs;
};

// The send procedure: for every attached device with the two ids, open the
// first such device, send the file's first MaxBytes bytes to the endpoint
// and report libusb's result.
void send(const SendRequest& request, const MessageSink& sink);

// The text for a bulk transfer result.
const char* transferResultText(int result);

// The vendor and product ids of the attached devices, in list order.
struct DeviceIds {
    uint16_t vendorId;
    uint16_t productId;
};
std::vector<DeviceIds> attachedDevices(const MessageSink& sink);

} // namespace firmware
