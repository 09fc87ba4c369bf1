// The command-line option reader and the bounded number parsers on any
// words: arguments split at NUL bytes, read by a table with options of every
// kind. A number taken must lie within its bounds, and help rows must come
// out for any table. Aborts on a breach.
#include "base/options.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> words(const uint8_t* data, size_t size)
{
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    return args;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> args = words(data, size);
    int count = 0;
    double rate = 0;
    uint64_t seed = 0;
    long long big = 0;
    bool flag = false;
    std::string text;
    std::vector<std::string> rest;
    auto problem = [](const std::string& value) { return "bad '" + value + "'"; };
    OptionTable table;
    table.options = {
        {"--count", "N", "a whole number\nfrom 1 to 99", storeNumber(count, 1, 99, problem)},
        {"--rate", "R", "a real above zero", storeNumber(rate, kAboveZero, 1e6, problem)},
        {"--seed", "S", "an unsigned number", storeNumber<uint64_t>(seed, 0, UINT64_MAX, problem)},
        {"--big", "B", "a long one", storeNumber<long long>(big, -5, 5, problem)},
        {"--flag", "", "no value", storeTrue(flag)},
        {"--text", "T", "any text", storeText(text)},
        {"--help", "", "a help row only", {}},
    };
    table.argument = [&rest](size_t, const std::string& word) {
        rest.push_back(word);
        return std::string();
    };
    for (const bool singleDash : {true, false}) {
        OptionSyntax syntax;
        syntax.singleDash = singleDash;
        syntax.missingValueIsEmpty = !singleDash;
        readOptions(args, table, syntax);
        if ((count != 0 && (count < 1 || count > 99)) || (rate != 0 && !(rate > 0 && rate <= 1e6)) ||
            big < -5 || big > 5)
            std::abort();
    }
    for (const std::string& word : args) {
        if (const auto n = parseNumber<double>(word, -1e9, 1e9); n && !(std::isfinite(*n) && std::fabs(*n) <= 1e9))
            std::abort();
        if (const auto list = parseNumbers<int>(word, ',', -100, 100))
            for (const int v : *list)
                if (v < -100 || v > 100)
                    std::abort();
    }
    if (optionHelp(table.options, size % 40).empty())
        std::abort();
    return 0;
}
