/*
 * Builds an address-keyed table of airframe descriptions from comma-separated text: fromFile loads
 * the whole file and hands it to fromText, which parses each line's first field as a hexadecimal
 * address and merges the remaining four fields into that address's entry; find looks entries up.
 */
#include "tracking/descriptions.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // Also drops a trailing carriage return, so lines of a file with CRLF endings parse like LF
    // ones.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::optional<uint32_t> hexAddress(std::string_view s)
{
    s = trim(s);
    // At most six hex digits, so every accepted address fits in 24 bits, the range find masks to;
    // a blank field is rejected.
    if (s.empty() || s.size() > 6)
        return std::nullopt;
    uint32_t value = 0;
    for (const char c : s) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

void fillEmpty(std::string& into, std::string_view from)
{
    if (into.empty())
        into.assign(from);
}

} // namespace

DescriptionIndex DescriptionIndex::fromText(std::string_view text)
{
    DescriptionIndex index;
    index.byAddress_.reserve(text.size() / 40);
    std::string_view fields[5];
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        int n = 0;
        // At most five fields are taken; text after a fifth comma, such as the record's trailing
        // comma, is ignored.
        while (n < 5) {
            const size_t comma = line.find(',');
            fields[n++] = trim(line.substr(0, comma));
            if (comma == std::string_view::npos)
                break;
            line.remove_prefix(comma + 1);
        }
        if (n == 0)
            continue;
        const auto address = hexAddress(fields[0]);
        if (!address)
            continue;
        // The array is reused across lines, so fields a short line lacks are cleared rather than
        // left over from the previous line.
        for (int k = n; k < 5; ++k)
            fields[k] = {};
        AircraftDescription& d = index.byAddress_[*address];
        fillEmpty(d.model, fields[1]);
        fillEmpty(d.operatorName, fields[2]);
        fillEmpty(d.country, fields[3]);
        fillEmpty(d.year, fields[4]);
    }
    return index;
}

std::optional<DescriptionIndex> DescriptionIndex::fromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fromText(text);
}

const AircraftDescription* DescriptionIndex::find(uint32_t address) const
{
    const auto it = byAddress_.find(address & 0xFFFFFF);
    return it == byAddress_.end() ? nullptr : &it->second;
}
