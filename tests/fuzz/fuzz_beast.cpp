// The Beast feed parser on any bytes (escapes out of step, frames cut short,
// unknown types).
#include "parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkFeedParser<BeastParser>(data, size);
    return 0;
}
