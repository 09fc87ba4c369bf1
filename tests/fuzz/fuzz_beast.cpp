// The Beast feed parser on any bytes, fed whole and in pieces: it must never
// read or write outside its fixed state, and every frame it gives must be one
// a Beast type allows.
#include "net/feed_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(const FeedFrame& f)
{
    if (f.length != 2 && f.length != 7 && f.length != 14)
        std::abort();
    if (f.ticks12MHz >> 48)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t whole = 0, pieces = 0;
    BeastParser a;
    a.feed(data, size, [&](const FeedFrame& f) {
        check(f);
        ++whole;
    });
    // Cut where the first byte says: the frames must not depend on the cuts.
    BeastParser b;
    const size_t step = size ? size_t(data[0] % 13) + 1 : 1;
    for (size_t i = 0; i < size; i += step)
        b.feed(data + i, size - i < step ? size - i : step, [&](const FeedFrame& f) {
            check(f);
            ++pieces;
        });
    if (whole != pieces)
        std::abort();
    // And through format detection.
    FeedParser detect;
    detect.feed(data, size, check);
    return 0;
}
