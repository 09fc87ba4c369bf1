#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/hex.h"

// Appends `bytes` bytes of `frame` as upper-case hex digits, two per byte.
void appendFrameHex(std::string& out, const uint8_t* frame, size_t bytes);

// Reads 14 or 28 hex digits into `out` (room for 14 bytes). Returns the byte
// count, or 0 with `problem` saying what is wrong.
int parseFrameHex(std::string_view digits, uint8_t* out, std::string* problem);
