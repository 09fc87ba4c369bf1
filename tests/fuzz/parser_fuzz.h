#pragma once
// What every feed parser must do with any bytes: give only frames of a
// length a Mode S or Mode A/C reply has, give the same frames however the
// bytes are cut into reads, and stay within its fixed state (the sanitizers
// watch that). Aborts on a breach.
#include "net/feed_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void checkFeedFrame(const FeedFrame& f)
{
    if (f.length != 2 && f.length != 7 && f.length != 14)
        std::abort();
    if (f.ticks12MHz >> 48)
        std::abort();
}

template <class Parser>
void checkFeedParser(const uint8_t* data, size_t size)
{
    uint64_t whole = 0, pieces = 0;
    Parser a;
    a.feed(data, size, [&](const FeedFrame& f) {
        checkFeedFrame(f);
        ++whole;
    });
    // Cut where the first byte says.
    Parser b;
    const size_t step = size ? size_t(data[0] % 13) + 1 : 1;
    for (size_t i = 0; i < size; i += step)
        b.feed(data + i, size - i < step ? size - i : step, [&](const FeedFrame& f) {
            checkFeedFrame(f);
            ++pieces;
        });
    if (whole != pieces)
        std::abort();
    // And through the format detection.
    FeedParser detect;
    detect.feed(data, size, checkFeedFrame);
}
