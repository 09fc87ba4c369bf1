/*
 * Sends a firmware file to a USB device through libusb and lists the vendor and product ids of
 * attached devices. `send` walks libusb's device list; for each device whose descriptor matches
 * the requested ids, it opens a device by those ids, reads up to MaxBytes of the file, claims
 * interface 0, makes one bulk transfer and reports the result through the sink. `parseHexId` turns
 * typed ids into 16-bit numbers. Each of `send` and `attachedDevices` creates its own libusb
 * context and ends it before returning.
 */
#include "tools/firmware_sender.h"

#include <libusb.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

namespace firmware {
namespace {

constexpr const char* kInitError = "Error can't initialise libusb (libusb_init(&ctx);)";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// Skips leading blanks, takes an optional sign and an optional 0x prefix, then reads hex digits up
// to the first other character and keeps the low 16 bits, so "0x1d6b" gives 0x1D6B and text with
// no digits gives 0.
uint16_t parseHexId(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The prefix is skipped only when a hex digit follows it: with "0x" alone the 0 is read, the x
    // stops the loop, and the result is 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    unsigned long value = 0;
    bool overflow = false;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        const unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned(c - 'a' + 10);
        // Tests before multiplying that value * 16 + digit stays within 0xFFFFFFFF, so the sum can
        // never wrap.
        if (value > (0xFFFFFFFFul - digit) / 16)
            overflow = true;
        else
            value = value * 16 + digit;
    }
    // The C library's 32-bit unsigned long stops at its largest value.
    if (overflow)
        return 0xFFFF;
    // A minus sign wraps modulo 2^32 before truncation: "-10" gives 0x100000000 - 0x10 =
    // 0xFFFFFFF0, then 0xFFF0.
    if (negative)
        value = (0x100000000ul - value) & 0xFFFFFFFFul;
    return static_cast<uint16_t>(value);
}

// Turns a libusb_bulk_transfer result into the message shown; any code not listed gets the generic
// text.
const char* transferResultText(int result)
{
    switch (result) {
    case 0:
        return "Good send";
    case LIBUSB_ERROR_TIMEOUT:
        return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_OVERFLOW:
        return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    default:
        return "other error sending";
    }
}

void send(const SendRequest& request, const MessageSink& sink)
{
    auto say = [&](const char* text) {
        if (sink)
            sink(text);
    };
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) {
        // Going on without a context would hand libusb a null one.
        say(kInitError);
        return;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    // A negative count (libusb's error) skips the loop, and the list is still freed below if it
    // was set.
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0)
            continue;
        if (descriptor.idVendor != request.vendorId || descriptor.idProduct != request.productId)
            continue;
        // Opens the first attached device with these ids, whichever matched.
        libusb_device_handle* handle = libusb_open_device_with_vid_pid(ctx, request.vendorId, request.productId);
        if (!handle) {
            say("Error can't open_device");
            continue;
        }
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(request.file.c_str(), "rb"));
        if (!file) {
            libusb_close(handle);
            // A file that cannot be opened ends the search without a message.
            break;
        }
        // Only the `length` bytes actually read are sent, so a longer file is cut at MaxBytes.
        std::vector<unsigned char> buffer(MaxBytes + 1);
        const size_t length = std::fread(buffer.data(), 1, MaxBytes, file.get());
        file.reset();

        // A bound kernel driver is detached first so that interface 0 can be claimed.
        if (libusb_kernel_driver_active(handle, 0) == 1)
            libusb_detach_kernel_driver(handle, 0);
        libusb_claim_interface(handle, 0);
        int transferred = 0;
        const int result = libusb_bulk_transfer(handle, static_cast<unsigned char>(request.endpoint), buffer.data(),
                                                static_cast<int>(length), &transferred, request.timeoutMs);
        say(transferResultText(result));
        libusb_release_interface(handle, 0);
        say("Open the device OK");
        libusb_close(handle);
    }
    if (list)
        libusb_free_device_list(list, 1);
    libusb_exit(ctx);
}

// Gives the ids of every device whose descriptor can be read, in libusb's list order; if init
// fails, the list is empty and the sink gets the init error.
std::vector<DeviceIds> attachedDevices(const MessageSink& sink)
{
    std::vector<DeviceIds> ids;
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0) {
        if (sink)
            sink(kInitError);
        return ids;
    }
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == 0)
            ids.push_back({descriptor.idVendor, descriptor.idProduct});
    }
    if (list)
        libusb_free_device_list(list, 1);
    libusb_exit(ctx);
    return ids;
}

} // namespace firmware
