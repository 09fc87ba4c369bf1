/*
 * Stands in for the libusb C functions the program calls: each one records its name in a shared
 * call log under one mutex and takes its outcome from a Script the test supplies. A test calls
 * reset, then setScript before the code under test lists devices, since setScript builds the
 * device objects those lists point into. Calls counts open contexts, lists and handles, raising
 * each on creation and lowering it on release, so a test can check they balance. A bulk transfer
 * can be held: it sets inTransfer and notifies, waitForTransfer lets the test see that, and
 * release() lets the transfer return.
 */
#include "fake_libusb.h"

#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// The library's opaque types are defined here; device and handle carry an index into
// script.devices.
struct libusb_context {
    int unused = 0;
};
struct libusb_device {
    int index = 0;
};
struct libusb_device_handle {
    int index = 0;
};

namespace fakeusb {
namespace {
std::mutex mutex;
std::condition_variable changed;
Script script;
Calls calls_;
std::vector<libusb_device> deviceObjects;
// Once set, this stays true until reset, so any later held transfer returns at once.
bool released = false;
bool inTransfer = false;

// Callers already hold the mutex.
void record(const char* name)
{
    calls_.sequence.push_back(name);
}
} // namespace

// deviceObjects is left as it is here; only setScript rebuilds it.
void reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    script = Script();
    calls_ = Calls();
    released = false;
    inTransfer = false;
}

void setScript(const Script& s)
{
    std::lock_guard<std::mutex> lock(mutex);
    script = s;
    // Object i gets index i, which is how libusb_get_device_descriptor finds script.devices[i].
    deviceObjects.assign(s.devices.size(), libusb_device());
    for (size_t i = 0; i < deviceObjects.size(); ++i)
        deviceObjects[i].index = int(i);
}

Calls calls()
{
    std::lock_guard<std::mutex> lock(mutex);
    return calls_;
}

void release()
{
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
}

// True if a transfer is under way within the timeout, false on timeout; the predicate is checked
// first, so a transfer already held returns true at once.
bool waitForTransfer(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return inTransfer; });
}

} // namespace fakeusb

using namespace fakeusb;

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context** ctx)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_init");
    // A non-zero initResult is returned with no context made and the counter unchanged.
    if (script.initResult != 0)
        return script.initResult;
    *ctx = new libusb_context;
    ++calls_.openContexts;
    return 0;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_exit");
    if (ctx) {
        delete ctx;
        --calls_.openContexts;
    }
}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_get_device_list");
    if (script.deviceListResult < 0)
        return script.deviceListResult;
    // Null-terminated as in libusb: with two devices the array has three slots and the call
    // returns 2.
    auto** l = new libusb_device*[deviceObjects.size() + 1];
    for (size_t i = 0; i < deviceObjects.size(); ++i)
        l[i] = &deviceObjects[i];
    l[deviceObjects.size()] = nullptr;
    *list = l;
    ++calls_.openLists;
    return ssize_t(deviceObjects.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_free_device_list");
    delete[] list;
    --calls_.openLists;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_get_device_descriptor");
    // at() throws if a device object outlives a setScript with fewer devices.
    const Device& d = script.devices.at(size_t(dev->index));
    if (d.descriptorResult != 0)
        return d.descriptorResult;
    *desc = libusb_device_descriptor{};
    desc->idVendor = d.vendorId;
    desc->idProduct = d.productId;
    return 0;
}

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context*, uint16_t vendor_id,
                                                                  uint16_t product_id)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_open_device_with_vid_pid");
    if (script.openFails)
        return nullptr;
    // The first device matching both ids wins, and the handle records its position.
    for (size_t i = 0; i < script.devices.size(); ++i) {
        if (script.devices[i].vendorId == vendor_id && script.devices[i].productId == product_id) {
            ++calls_.openHandles;
            return new libusb_device_handle{int(i)};
        }
    }
    return nullptr;
}

void LIBUSB_CALL libusb_close(libusb_device_handle* handle)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_close");
    delete handle;
    --calls_.openHandles;
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle*, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_kernel_driver_active");
    return script.kernelDriverActive;
}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle*, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_detach_kernel_driver");
    return 0;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle*, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_claim_interface");
    return 0;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle*, int)
{
    std::lock_guard<std::mutex> lock(mutex);
    record("libusb_release_interface");
    return 0;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeout)
{
    std::unique_lock<std::mutex> lock(mutex);
    record("libusb_bulk_transfer");
    // Copies the buffer as it was at the call, so a test sees what was sent out.
    calls_.transfers.push_back({handle->index, endpoint, std::vector<uint8_t>(data, data + length), timeout});
    inTransfer = true;
    changed.notify_all();
    // wait gives up the mutex while held, so release() and the other fake calls can still run.
    if (script.holdTransfer)
        changed.wait(lock, [] { return released; });
    inTransfer = false;
    *transferred = script.transferResult == 0 ? length : 0;
    return script.transferResult;
}

} // extern "C"
