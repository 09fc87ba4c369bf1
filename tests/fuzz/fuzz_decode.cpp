// AVR and bare hex lines through `aerovane-cli decode`: line reading, time
// stamps, frame parsing, the decoder, the address filter and the aircraft
// table (with its Comm-B inference), and the JSON of both with the detail.
#include "cli/commands.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out, err;
    cliDecode({"--table", "--detail"}, CliStreams{in, out, err});
    return 0;
}
