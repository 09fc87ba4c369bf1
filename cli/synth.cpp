/*
 * Turns hex frame lines into byte vectors for the synth command and writes one truth line per
 * synthesized reply.
 */
#include "cli/synth.h"
#include "cli/frame_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

bool synthParseFrame(const std::string& line, std::vector<uint8_t>& frame)
{
    size_t b = 0, e = line.size();
    while (b < e && std::isspace(static_cast<unsigned char>(line[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(line[e - 1])))
        --e;
    // A leading '*' needs a closing ';', and both are dropped before parsing. So "*" alone fails,
    // while "*HEX;" parses its hex.
    if (b < e && line[b] == '*') {
        if (line[e - 1] != ';')
            return false;
        ++b;
        --e;
    }
    uint8_t bytes[14];
    const int n = parseFrameHex(std::string_view(line).substr(b, e - b), bytes, nullptr);
    frame.assign(bytes, bytes + n);
    return n > 0;
}

bool synthReadFrames(std::istream& in, std::vector<std::vector<uint8_t>>& frames, std::string& error)
{
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Line numbers count every line, skipped ones included, so an error names the line as it
        // stands in the input. Frames are appended without clearing the vector and stay there
        // after a failure.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::vector<uint8_t> frame;
        if (!synthParseFrame(line, frame)) {
            error = "line " + std::to_string(number) + ": not a frame of 14 or 28 hex digits: " + line;
            return false;
        }
        frames.push_back(std::move(frame));
    }
    return true;
}

std::string synthHex(const std::vector<uint8_t>& frame)
{
    std::string s;
    appendFrameHex(s, frame.data(), frame.size());
    return s;
}

void synthWriteTruthLine(std::ostream& out, const SynthReply& r)
{
    char buf[64];
    // For a start of 1234.5678 and an SNR of 12.3, the line begins "1234 1234.568 12.30 ".
    std::snprintf(buf, sizeof buf, "%llu %.3f %.2f ", static_cast<unsigned long long>(std::floor(r.start)),
                  r.start, r.snrDb);
    out << buf << synthHex(r.frame) << "\n";
}

void synthWriteTruth(std::ostream& out, const std::vector<SynthReply>& replies)
{
    for (const auto& r : replies)
        synthWriteTruthLine(out, r);
}
