// A json file of aircraft descriptions through the import: the records
// found in it and the output lines made of them.
#include "tools/description_import.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    descimport::forEachRecord(text, [&](const descimport::Record& record) {
        total += descimport::csvLine(record).size();
    });
    return total == size_t(-1);
}
