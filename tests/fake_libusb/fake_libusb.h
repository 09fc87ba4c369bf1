#pragma once
// Control side of the scriptable libusb-1.0 stand-in. The stand-in defines
// the library's C functions that the firmware sender uses (see <libusb.h>);
// tests script the attached devices and the results, and read back what was
// asked. Every function here is thread-safe.
//
// The default state is a machine with no USB device.
#include <cstdint>
#include <string>
#include <vector>

namespace fakeusb {

struct Device {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    int descriptorResult = 0;
};

struct Script {
    int initResult = 0;
    int deviceListResult = 0; // a negative value is returned instead of the list
    std::vector<Device> devices;
    bool openFails = false;   // libusb_open_device_with_vid_pid gives no handle
    int kernelDriverActive = 0;
    int transferResult = 0;
    // The bulk transfer waits until release() (a transfer in progress).
    bool holdTransfer = false;
};

struct Transfer {
    int device = -1; // index of the opened device in the list
    unsigned endpoint = 0;
    std::vector<uint8_t> bytes;
    unsigned timeoutMs = 0;
};

struct Calls {
    std::vector<std::string> sequence; // function names, in order
    std::vector<Transfer> transfers;
    int openHandles = 0;
    int openContexts = 0;
    int openLists = 0;
};

void reset();
void setScript(const Script& script);
Calls calls();

// Lets a held transfer return; waitForTransfer waits until one is in progress.
void release();
bool waitForTransfer(int timeoutMs = 10000);

} // namespace fakeusb
