#pragma once
#include "receiver/magnitude.h"
#include "receiver/samples.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// The ring of magnitude slots between the reader thread (the stick or a
// recording), which converts each block into the next slot, and the receiver
// thread, which demodulates the slots in order. Also carries the stop request
// both threads watch.
class SampleRing {
public:
    // Allocates every slot; throws std::bad_alloc when memory is short.
    SampleRing(const MagnitudeTable& table, SampleConverter converter);
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    // --- Reader side
    // Checks and trims the block, fills the next slot (or drops the block when
    // the ring is full) and wakes the receiver thread. fromStick = false leaves
    // out the size complaint, which is about the stick. False when the
    // receiver is stopping and the caller should stop delivering.
    bool acceptBlock(const unsigned char* buf, uint32_t len, bool fromStick);
    // Waits until the ring can take a block without dropping it; false when
    // the receiver is stopping.
    bool waitForRoom();
    // The source has no more blocks: the receiver ends once it has drained the ring.
    void markSourceFinished();
    // Waits up to `pause` or until a stop is requested; true when stopping.
    bool waitForStop(std::chrono::milliseconds pause);

    // --- Receiver side
    // The next filled slot, waiting up to `wait` for one (nullptr when none
    // came). *finished is set when the source has finished and every slot
    // has been handed out.
    MagBuffer* nextSlot(std::chrono::milliseconds wait, bool* finished);
    // Hands the slot from nextSlot back to the reader.
    void releaseSlot();

    // --- Either side
    void requestStop();
    bool stopping() const { return stop_.load(); }
    // Wakes every waiter (a reader asked to return).
    void wake();
    // 0 when the lock can be taken, else the system's error code.
    int lockCheck();

    // --- Inspection
    const MagBuffer& slot(uint32_t index) const { return slots_[index]; }
    uint32_t writeSlot() const;
    uint32_t readSlot() const;
    bool dropping() const;
    int wasOdd() const;
    SampleConverter converter() const { return converter_; }

private:
    bool hasRoomLocked() const;

    const uint16_t* table_;
    SampleConverter converter_;
    struct Free {
        void operator()(uint16_t* p) const { std::free(p); }
    };
    // Zero-filled by calloc: the pages are only touched as slots are filled.
    std::unique_ptr<uint16_t[], Free> storage_;
    std::vector<MagBuffer> slots_;

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    uint32_t writeSlot_ = 0; // moved on only by the reader
    uint32_t readSlot_ = 0;  // moved on only by the receiver thread
    int wasOdd_ = 0;
    int dropping_ = 0;
    bool sourceFinished_ = false;
    std::atomic<bool> stop_{false};
};
