#pragma once
// The synth command's text side: frames read as hex lines and truth lines
// written for each reply. The signal itself is made by sim/synth.h.
#include "sim/synth.h"

#include <iosfwd>
#include <string>
#include <vector>

// Parses "*HEX;" or bare hex of 14 or 28 digits (blanks around are ignored).
bool synthParseFrame(const std::string& line, std::vector<uint8_t>& frame);
// Reads frames one per line; blank lines and lines starting with '#' are
// skipped. On a bad line returns false with a message naming it.
bool synthReadFrames(std::istream& in, std::vector<std::vector<uint8_t>>& frames, std::string& error);

// One truth line per reply: "SAMPLE START SNR HEX" (SAMPLE = floor(START)).
void synthWriteTruthLine(std::ostream& out, const SynthReply& reply);
void synthWriteTruth(std::ostream& out, const std::vector<SynthReply>& replies);

std::string synthHex(const std::vector<uint8_t>& frame);
