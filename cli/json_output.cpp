// Stub: replaced by the JSON writer.
#include "cli/json_output.h"
std::string messageToJson(const uint8_t*, int, int, const ModesMessage&) { return "{}"; }
std::string aircraftTableToJson(const std::vector<Aircraft>&) { return "[]"; }
std::string addressToHex(uint32_t) { return ""; }
