// The description file the DB import writes, read into the index the map
// and the details use, and every address it holds looked up.
#include "tracking/descriptions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const DescriptionIndex index = DescriptionIndex::fromText(text);
    size_t total = index.size();
    for (uint32_t address : {0u, 0x4CA2D6u, 0xFFFFFFu, 0x1000000u})
        if (const AircraftDescription* d = index.find(address))
            total += d->model.size() + d->operatorName.size();
    return total == size_t(-1);
}
