#pragma once
#include "pipeline/accept.h"

#include <mutex>
#include <ostream>
#include <string>

// Prints every accepted message, as an AVR line "*HEX;" or as a decode
// object (json), collecting the lines and handing them to the stream in
// large pieces. onMessage runs on the thread that accepts messages.
struct MessagePrinter : MessageListener {
    std::mutex lock;
    std::ostream* out = nullptr;
    std::string buffer;
    bool json = false;
    // With json: the decoded detail too (--detail).
    bool detail = false;
    // Hand each line on at once (a live feed) instead of in large pieces.
    bool lineByLine = false;

    void flushLocked();
    void onMessage(const ModesMessage& mm) override;
};
