// The AVR feed parser on any bytes, fed whole and in pieces: lines of any
// length must not overrun it, and every frame it gives is 2, 7 or 14 bytes.
#include "net/feed_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(const FeedFrame& f)
{
    if (f.length != 2 && f.length != 7 && f.length != 14)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t whole = 0, pieces = 0;
    AvrParser a;
    a.feed(data, size, [&](const FeedFrame& f) {
        check(f);
        ++whole;
    });
    AvrParser b;
    const size_t step = size ? size_t(data[0] % 11) + 1 : 1;
    for (size_t i = 0; i < size; i += step)
        b.feed(data + i, size - i < step ? size - i : step, [&](const FeedFrame& f) {
            check(f);
            ++pieces;
        });
    if (whole != pieces)
        std::abort();
    FeedParser detect;
    detect.feed(data, size, check);
    return 0;
}
