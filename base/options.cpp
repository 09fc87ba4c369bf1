/*
 * Parses numbers and command-line words for the programs' options. parseNumber and parseNumbers
 * accept only text that strto* reads completely and that lies within an inclusive range.
 * readOptions walks the arguments once, matches dashed words against the table and hands each
 * value to that option's take function, stopping at the first problem. optionHelp lays the table
 * out as aligned help text.
 */
#include "base/options.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strtoull reads "-1" as the largest number; an unsigned option means none.
bool negative(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i < text.size() && text[i] == '-';
}

template <class T>
bool readWhole(const std::string& text, T& value)
{
    // Leading blanks pass since strto* skip them, but anything after the number fails: " 42" reads
    // 42, "42 " and "4x" do not.
    char* end = nullptr;
    errno = 0;
    if constexpr (std::is_floating_point_v<T>) {
        value = std::strtod(text.c_str(), &end);
        if (!std::isfinite(value))
            return false;
    } else if constexpr (std::is_signed_v<T>) {
        // Read as long long, then checked against T: "3000000000" fits long long but not int, so
        // it fails.
        const long long n = std::strtoll(text.c_str(), &end, 10);
        if (!std::in_range<T>(n))
            return false;
        value = static_cast<T>(n);
    } else {
        if (negative(text))
            return false;
        const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
        if (!std::in_range<T>(n))
            return false;
        value = static_cast<T>(n);
    }
    // errno: out of the type's range (or a real too small to hold).
    return errno == 0 && end != text.c_str() && *end == '\0';
}

} // namespace

template <class T>
std::optional<T> parseNumber(std::string_view text, T low, T high)
{
    // strto* stop at a NUL: a text with one inside must not pass as its start.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    T value{};
    if (!readWhole(std::string(text), value) || value < low || value > high)
        return std::nullopt;
    return value;
}

template <class T>
std::optional<std::vector<T>> parseNumbers(std::string_view text, char separator, T low, T high)
{
    // Each piece between separators must parse: "1,2,3" gives {1,2,3}; "1,,2", "1," or empty text
    // fail whole.
    std::vector<T> numbers;
    for (;;) {
        const size_t end = text.find(separator);
        const std::optional<T> number = parseNumber<T>(text.substr(0, end), low, high);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
        if (end == std::string_view::npos)
            return numbers;
        text.remove_prefix(end + 1);
    }
}

// Only these types are instantiated, so other files can use these alone.
template std::optional<int> parseNumber(std::string_view, int, int);
template std::optional<long long> parseNumber(std::string_view, long long, long long);
template std::optional<uint64_t> parseNumber(std::string_view, uint64_t, uint64_t);
template std::optional<double> parseNumber(std::string_view, double, double);
template std::optional<std::vector<int>> parseNumbers(std::string_view, char, int, int);
template std::optional<std::vector<double>> parseNumbers(std::string_view, char, double, double);

Option::Take storeTrue(bool& target)
{
    // The value is ignored and no problem is reported; target is held by reference and must
    // outlive the table's use.
    return [&target](const std::string&) {
        target = true;
        return std::string();
    };
}

namespace {

const Option* findOption(const OptionTable& table, std::string_view name)
{
    for (const Option& option : table.options)
        if (option.take && option.name == name)
            return &option;
    return nullptr;
}

bool looksLikeOption(const std::string& word, const OptionSyntax& syntax)
{
    // In single-dash mode a free "-5" is read as an option; otherwise "--" plus at least one
    // character is needed.
    if (syntax.singleDash)
        return word.size() > 1 && word[0] == '-';
    return word.size() > 2 && word.compare(0, 2, "--") == 0;
}

} // namespace

OptionsRead readOptions(const std::vector<std::string>& args, const OptionTable& table, const OptionSyntax& syntax)
{
    auto wrong = [](std::string problem) { return OptionsRead{OptionsRead::Outcome::Wrong, std::move(problem)}; };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Help wins wherever it appears as its own word, even after earlier options were applied;
        // a -h consumed as a value is not seen.
        if (word == "--help" || word == "-h")
            return {OptionsRead::Outcome::Help, {}};
        const bool dashed = looksLikeOption(word, syntax);
        const size_t equals = dashed ? word.find('=') : std::string::npos;
        // The split is at the first "=": "--zoom=5" looks up "--zoom" and takes "5".
        const Option* option = dashed ? findOption(table, std::string_view(word).substr(0, equals)) : nullptr;
        // An option without a value does not take one after "=" either.
        if (option && option->valueName.empty() && equals != std::string::npos)
            option = nullptr;
        std::string problem;
        if (!option && dashed) {
            problem = syntax.unknown(word);
        } else if (!option) {
            // The index passed is the position among all words, not among free arguments.
            problem = table.argument ? table.argument(i, word) : syntax.unknown(word);
        } else if (option->valueName.empty()) {
            problem = option->take({});
        } else if (equals != std::string::npos) {
            problem = option->take(word.substr(equals + 1));
        } else if (option->optionalValue && (i + 1 >= args.size() || !option->optionalValue(args[i + 1]))) {
            problem = option->take({});
        } else if (i + 1 < args.size()) {
            problem = option->take(args[++i]);
        } else {
            problem = syntax.missingValueIsEmpty ? option->take({}) : option->name + " needs a value";
        }
        // Takes that already ran keep their effect.
        if (!problem.empty())
            return wrong(std::move(problem));
    }
    return {};
}

std::string optionHelp(const std::vector<Option>& options, size_t column)
{
    std::string text;
    for (const Option& option : options) {
        std::string row = "  " + option.name;
        if (!option.valueName.empty())
            row += " " + option.valueName;
        // Pads the name to the column, or breaks the line when it reaches it: at column 20, "
        // --zoom N" (10 characters) gets 10 spaces.
        row += row.size() < column ? std::string(column - row.size(), ' ') : "\n" + std::string(column, ' ');
        for (const char c : option.help)
            row += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
        text += row + "\n";
    }
    return text;
}
