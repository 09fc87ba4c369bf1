#pragma once
#include <string>
#include <string_view>

// Input echoed in a message (a path, an option, a byte of a line): control
// and non-ASCII bytes as \xHH, so that the message stays one readable line
// and cannot drive the terminal.
std::string echoText(std::string_view input);
