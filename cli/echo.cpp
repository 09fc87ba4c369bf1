/*
 * Escapes bytes below 0x20 and from 0x7F up as \xHH with upper-case digits, and copies printable
 * ASCII as it is: a tab becomes \x09 and byte 0xC3 becomes \xC3.
 */
#include "cli/echo.h"

std::string echoText(std::string_view input)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(input.size());
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            out += "\\x";
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}
