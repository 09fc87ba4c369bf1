#pragma once
// Command lines of both programs: numbers read with bounds, and a table of
// options per command that reads the arguments and writes the options' help.
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A number within [low, high] (both included), as strtoll, strtoull or
// strtod read it (leading blanks and a sign allowed, a real may have an
// exponent), the whole text being the number. Nothing for an empty text,
// anything after the number, a number out of the type's range or the
// bounds, a minus sign before an unsigned one, or a real that is not
// finite (strtod reads "nan" and "inf", which no option means).
// Instantiated for int, long long, uint64_t and double.
template <class T>
std::optional<T> parseNumber(std::string_view text, T low, T high);

// Numbers separated by `separator` ("50.03,8.57", "640x480"), each read as
// parseNumber reads it; nothing when one of them is bad or empty.
template <class T>
std::optional<std::vector<T>> parseNumbers(std::string_view text, char separator, T low, T high);

// The least double above 0: a real "above 0" is one within [kAboveZero, ...].
inline constexpr double kAboveZero = std::numeric_limits<double>::denorm_min();

// One row of a command's option table.
struct Option {
    // Takes the option's value ("" for an option without one); returns what
    // is wrong with it, or "" when it was taken.
    using Take = std::function<std::string(const std::string& value)>;

    std::string name;      // "--out"
    std::string valueName; // the value in the help ("FILE"); empty: the option takes no value
    std::string help;      // what it does; '\n' begins a line below the first
    Take take;             // empty: a help row only (--help, or a second form of an option)
    // Set: the value may be left out ("--http" as well as "--http 8081"). A
    // following word is taken as the value only when this says it is one;
    // otherwise the option takes "".
    std::function<bool(const std::string& word)> optionalValue = {};
};

// A command's options, and what becomes of the arguments that are none.
struct OptionTable {
    std::vector<Option> options;
    // Takes one argument that is no option (its index among the arguments
    // and the word); returns what is wrong, or "". Empty: every argument is
    // an unknown option.
    std::function<std::string(size_t index, const std::string& word)> argument;
};

// How the words of a command line are told apart and wrong ones told.
struct OptionSyntax {
    // True: every word of two or more characters that starts with '-' is an
    // option; false: only words that start with "--" and go on are, and the
    // other words are arguments (a program that leaves "-platform" to Qt).
    bool singleDash = true;
    // A value missing at the end of the line is handed to the option as ""
    // (which then says what it needs) instead of "NAME needs a value".
    bool missingValueIsEmpty = false;
    // The message for an option the table does not know (the whole word).
    std::function<std::string(const std::string& word)> unknown = [](const std::string& word) {
        return "unknown option '" + word + "'";
    };
};

struct OptionsRead {
    enum class Outcome {
        Run,  // every argument was taken
        Help, // --help or -h was given (the arguments after it are not read)
        Wrong // `problem` says what is wrong; the arguments after it are not read
    };
    Outcome outcome = Outcome::Run;
    std::string problem;
};

// Reads the arguments (without the program's or command's name) in order.
// A value follows its option as the next argument or after "=" in the same
// one ("--out FILE", "--out=FILE"); an option without a value takes no "=".
OptionsRead readOptions(const std::vector<std::string>& args, const OptionTable& table,
                        const OptionSyntax& syntax = {});

// The rows' help, one option a row: "  NAME VALUE" and, from `column` on,
// the help text (its further lines indented to `column` as well). A row
// whose name reaches `column` has its help start on the next line.
std::string optionHelp(const std::vector<Option>& options, size_t column);

// A Take that stores the value as it is (into a std::string, a
// std::optional<std::string>, ...).
template <class Target>
Option::Take storeText(Target& target)
{
    return [&target](const std::string& value) {
        target = value;
        return std::string();
    };
}

// A Take that stores true (for an option without a value).
Option::Take storeTrue(bool& target);

// A Take that reads a number within [low, high] into `target`; when the
// value is none, `problem(value)` says so.
template <class T, class Problem>
Option::Take storeNumber(T& target, T low, T high, Problem problem)
{
    return [&target, low, high, problem](const std::string& value) {
        if (const std::optional<T> number = parseNumber<T>(value, low, high)) {
            target = *number;
            return std::string();
        }
        return std::string(problem(value));
    };
}
