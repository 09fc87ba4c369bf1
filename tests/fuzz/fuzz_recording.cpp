// A cu8 recording through the recording reader, the sample ring and both
// demodulators (default and sensitive) into the message path and table.
// The input is played from a memory file by the reader on this thread, so
// it must fit the ring without waiting for room.
#include "base/clock.h"
#include "base/log.h"
#include "modes/demod.h"
#include "modes/sensitive_demod.h"
#include "pipeline/accept.h"
#include "receiver/magnitude.h"
#include "receiver/recording_source.h"
#include "receiver/sample_ring.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int memoryFile()
{
    static const int fd = [] {
        const int f = ::memfd_create("aerovane-fuzz-recording", MFD_CLOEXEC);
        if (f < 0)
            std::abort();
        return f;
    }();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Blocks beyond the ring's free slots would wait for a receiver thread.
    if (size > size_t(kSdrBlockBytes) * (kSlotCount - 3))
        return 0;
    static const MagnitudeTable magnitudes;
    const int fd = memoryFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        std::abort();

    SampleSource source;
    source.kind = SampleSource::Kind::Recording;
    source.path = "/proc/self/fd/" + std::to_string(fd);
    RecordingReader reader;
    if (!reader.open(source.path))
        std::abort();
    SampleRing ring(magnitudes, chooseConverter(true, false, kSampleRate));
    reader.run(ring, source);

    ManualClock clock(1700000000000);
    DiagnosticLog log(false);
    MessagePath plain(&clock), sensitivePath(&clock);
    SensitiveDemodulator sensitive;
    bool finished = false;
    while (MagBuffer* slot = ring.nextSlot(std::chrono::milliseconds(0), &finished)) {
        demodulate2400(*slot, plain.filter(), plain, log);
        sensitive.demodulate(*slot, sensitivePath.filter(), sensitivePath, log);
        ring.releaseSlot();
        clock.advance(55);
    }
    plain.aircraft().snapshot();
    sensitivePath.aircraft().snapshot();
    return 0;
}
