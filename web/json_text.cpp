/*
 * Writes JSON pieces by appending to a string: strings escaped byte by byte with valid UTF-8
 * passed through, numbers through std::to_chars, addresses as lowercase hex, and keys with the
 * comma that separates them from what came before.
 */
#include "web/json_text.h"

#include <charconv>
#include <cmath>

namespace {
const char kHex[] = "0123456789abcdef";

// Length of the UTF-8 sequence at text[i], 0 when it is not one.
size_t utf8Length(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    // The lead byte sets the length: 0xC0-0xDF two, 0xE0-0xEF three, 0xF0-0xF7 four; leads 0xC0
    // and 0xC1 are refused, as is a sequence that runs past the end or whose following bytes are
    // not of the form 10xxxxxx.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || (n > 1 && c < 0xC2) || i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    return n;
}
} // namespace

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (const size_t n = utf8Length(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

namespace {
template <class T>
void appendFinite(std::string& out, T value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}
} // namespace

void appendJsonNumber(std::string& out, double value) { appendFinite(out, value); }

void appendJsonFloat(std::string& out, float value) { appendFinite(out, value); }

void appendJsonInt(std::string& out, long long value)
{
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void appendHexAddress(std::string& out, uint32_t address)
{
    // With a nonzero top byte, just enough digits are printed: 0x01ABCDEF has 7 leading zero bits,
    // 7/4 = 1, so 8 - 1 = 7 digits; every other address gets 6, zero-padded.
    const int digits = (address & 0xFF000000u) ? 8 - __builtin_clz(address) / 4 : 6;
    for (int i = digits - 1; i >= 0; --i)
        out += kHex[(address >> (4 * i)) & 0xF];
}

void appendJsonKey(std::string& out, const char* name)
{
    // The comma is left out right after an opening brace or bracket, so the first key of an object
    // needs no special case.
    if (!out.empty() && out.back() != '{' && out.back() != '[')
        out += ',';
    out += '"';
    out += name;
    out += "\":";
}
