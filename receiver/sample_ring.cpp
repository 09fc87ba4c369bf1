/*
 * Buffers converted I/Q blocks between a producer (the stick callback or a recording reader) and
 * the receiver thread in a fixed ring of slots. Each slot holds kOverlapSamples carried over from
 * the previous slot, followed by the block's magnitudes. acceptBlock fills the slot at writeSlot_
 * and then advances it; nextSlot hands the slot at readSlot_ to the consumer, which must call
 * releaseSlot when done. One slot is always left unfilled, so writeSlot_ equal to readSlot_ means
 * empty. mutex_ and ready_ guard the indices and wake waiters on new data, freed room, a finished
 * source or a stop.
 */
#include "receiver/sample_ring.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

SampleRing::SampleRing(const MagnitudeTable& table, SampleConverter converter)
    : table_(table.data()),
      converter_(converter),
      storage_(static_cast<uint16_t*>(
          std::calloc(static_cast<size_t>(kSlotCount) * (kSlotSamples + kOverlapSamples), sizeof(uint16_t)))),
      slots_(kSlotCount)
{
    // calloc leaves every overlap region zero at the start.
    if (!storage_)
        throw std::bad_alloc();
    for (uint32_t i = 0; i < kSlotCount; ++i)
        slots_[i].data = storage_.get() + static_cast<size_t>(i) * (kSlotSamples + kOverlapSamples);
}

bool SampleRing::hasRoomLocked() const
{
    uint32_t next = (writeSlot_ + 1) % kSlotCount;
    // Slots still free beyond the one about to be filled; 0 means advancing would reach readSlot_.
    // E.g. with 8 slots, write 5 and read 2: next is 6 and free is (2 + 8 - 6) % 8 = 4.
    uint32_t free = (readSlot_ + kSlotCount - next) % kSlotCount;
    // Once dropping, room counts only when at least half the ring is free again, so blocks are not
    // taken one at a time from a nearly full ring.
    return !(free == 0 || (dropping_ && free < kSlotCount / 2));
}

bool SampleRing::acceptBlock(const unsigned char* buf, uint32_t len, bool fromStick)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping())
        return false;

    MagBuffer* slot = &slots_[writeSlot_];
    const uint32_t next = (writeSlot_ + 1) % kSlotCount;
    const uint32_t previous = (writeSlot_ + kSlotCount - 1) % kSlotCount;
    const uint32_t free = (readSlot_ + kSlotCount - next) % kSlotCount;

    if (len != kSdrBlockBytes) {
        if (fromStick)
            std::fprintf(stderr,
                         "weirdness: sdr gave us a block with an unusual size (got %u bytes, expected %u bytes)\n",
                         len, kSdrBlockBytes);
        if (len > kSdrBlockBytes) {
            // Oversized blocks lose their excess from the front, rounded up to whole samples: 3
            // bytes too many drop 2 samples (4 bytes), leaving the block one byte short with an
            // odd length.
            uint32_t excess = (len - kSdrBlockBytes + 1) / 2;
            slot->droppedSamples += excess;
            buf += 2 * excess;
            len -= 2 * excess;
        }
    }

    // The previous block ended on half an I/Q pair, so this block's first byte completes it; it is
    // skipped and counted as one dropped sample.
    if (wasOdd_) {
        std::fprintf(stderr, "was_odd = %d\n", wasOdd_);
        if (len > 0) {
            ++buf;
            --len;
        }
        slot->droppedSamples += 1;
    }

    wasOdd_ = static_cast<int>(len % 2);
    const uint32_t n = len / 2;

    // Full: the block's samples are counted as dropped in the pending slot, yet it is still
    // accepted so the source keeps running.
    if (free == 0 || (dropping_ && free < kSlotCount / 2)) {
        slot->droppedSamples += n;
        dropping_ = 1;
        return true;
    }
    dropping_ = 0;
    // The overlap is copied from the previous slot only when no samples were lost since it, so a
    // gap is never bridged; otherwise it is zeroed.
    const bool haveOverlap = slot->droppedSamples == 0 && slots_[previous].length >= kOverlapSamples;
    const uint32_t previousLength = slots_[previous].length;
    lock.unlock();

    // The slot at writeSlot is out of the receiver thread's reach, so it is
    // filled without the lock.
    if (haveOverlap)
        std::memcpy(slot->data, slots_[previous].data + previousLength, kOverlapSamples * sizeof(uint16_t));
    else
        std::memset(slot->data, 0, kOverlapSamples * sizeof(uint16_t));
    lock.lock();
    // The length is set before conversion; the slot stays out of the consumer's reach until
    // writeSlot_ advances.
    slot->length = n;
    lock.unlock();
    converter_(table_, buf, slot->data + kOverlapSamples, n);

    lock.lock();
    // The next slot starts clean, so drops counted into it belong to that slot alone.
    slots_[next].length = 0;
    slots_[next].droppedSamples = 0;
    writeSlot_ = next;
    ready_.notify_one();
    return true;
}

bool SampleRing::waitForRoom()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping() && !hasRoomLocked()) {
        // Bounded wait: a stop request wakes it anyway, this only guards
        // against a missed wake-up.
        ready_.wait_for(lock, std::chrono::milliseconds(100));
    }
    return !stopping();
}

void SampleRing::markSourceFinished()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sourceFinished_ = true;
    ready_.notify_all();
}

bool SampleRing::waitForStop(std::chrono::milliseconds pause)
{
    const auto deadline = std::chrono::steady_clock::now() + pause;
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return stopping(); });
    return stopping();
}

MagBuffer* SampleRing::nextSlot(std::chrono::milliseconds wait, bool* finished)
{
    std::unique_lock<std::mutex> lock(mutex_);
    *finished = false;
    // Waits only once; a timeout or a spurious wake-up returns nullptr so the caller can check for
    // a stop.
    if (writeSlot_ == readSlot_) {
        // A played recording ends the receiver once every slot is drained.
        if (sourceFinished_) {
            *finished = true;
            return nullptr;
        }
        ready_.wait_for(lock, wait);
    }
    if (writeSlot_ == readSlot_)
        return nullptr;
    return &slots_[readSlot_];
}

void SampleRing::releaseSlot()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The writer never fills the slot at readSlot_, so the consumer may read it until this call.
    readSlot_ = (readSlot_ + 1) % kSlotCount;
    ready_.notify_one();
}

void SampleRing::requestStop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
    ready_.notify_all();
}

void SampleRing::wake()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.notify_all();
}

// Returns the error code when mutex_ cannot be locked, 0 otherwise.
int SampleRing::lockCheck()
{
    try {
        std::lock_guard<std::mutex> lock(mutex_);
    } catch (const std::system_error& e) {
        return e.code().value();
    }
    return 0;
}

uint32_t SampleRing::writeSlot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writeSlot_;
}

uint32_t SampleRing::readSlot() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return readSlot_;
}

bool SampleRing::dropping() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropping_ != 0;
}

int SampleRing::wasOdd() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wasOdd_;
}
