#include "receiver/generated_source.h"

#include "receiver/sample_ring.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

void GeneratedReader::run(SampleRing& ring, const SampleSource& source)
{
    done_.store(false);
    std::vector<uint8_t> buffer(kSdrBlockBytes);
    using Steady = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration_cast<Steady::duration>(
        std::chrono::duration<double>(static_cast<double>(kSdrBlockBytes / 2) / kSampleRate));
    auto due = Steady::now();
    bool finished = !source.generator;
    while (!finished && !ring.stopping()) {
        if (!source.generator->generate(buffer.data(), buffer.size())) {
            finished = true;
            break;
        }
        if (source.realtime) {
            due += blockDuration;
            const auto now = Steady::now();
            // After a stall (a suspended process) the signal goes on from
            // now instead of rushing to catch up.
            if (now > due + std::chrono::seconds(1))
                due = now;
            if (ring.waitForStop(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::max(Steady::duration::zero(), due - now))))
                break;
        } else if (!ring.waitForRoom()) {
            break;
        }
        if (!ring.acceptBlock(buffer.data(), static_cast<uint32_t>(buffer.size()), false))
            break;
    }
    // A reply that starts in the last slot's overlap is looked for in the
    // next slot: after the end of the signal, give it silence to be found in.
    if (finished && !ring.stopping() && (source.realtime || ring.waitForRoom())) {
        const uint32_t tailBytes = 2 * kOverlapSamples;
        std::fill(buffer.begin(), buffer.begin() + tailBytes, static_cast<uint8_t>(127));
        ring.acceptBlock(buffer.data(), tailBytes, false);
    }
    if (finished)
        ring.markSourceFinished();
    done_.store(true);
}
