/*
 * Converts Mode S frames between hex text and bytes. Parsing checks every character, then the
 * length, then fills one byte from each pair of digits. Appending writes two upper-case digits per
 * byte.
 */
#include "cli/frame_text.h"

#include "cli/echo.h"

int parseFrameHex(std::string_view s, uint8_t* out, std::string* problem)
{
    for (char c : s) {
        if (hexDigitValue(c) < 0) {
            if (problem)
                *problem = "not a hex digit: '" + echoText(std::string_view(&c, 1)) + "'";
            return 0;
        }
    }
    // The character check runs first, so "ZZ" is reported as not a hex digit rather than as a
    // wrong count.
    if (s.size() != 14 && s.size() != 28) {
        if (problem)
            *problem = "expected 14 or 28 hex digits, found " + std::to_string(s.size());
        return 0;
    }
    const int bytes = static_cast<int>(s.size() / 2);
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(hexDigitValue(s[2 * i]) << 4 | hexDigitValue(s[2 * i + 1]));
    return bytes;
}

void appendFrameHex(std::string& out, const uint8_t* frame, size_t bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < bytes; ++i) {
        out += kDigits[frame[i] >> 4];
        out += kDigits[frame[i] & 15];
    }
}
