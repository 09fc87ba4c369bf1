// The AVR feed parser on any bytes (lines of any length, any line ends).
#include "parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkFeedParser<AvrParser>(data, size);
    return 0;
}
