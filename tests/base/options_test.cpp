// The command-line option table and the number parser both programs use.
#include "base/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each case gives the text, inclusive low and high bounds, and the expected result, with nullopt
// meaning rejected. "127" passes and "128" fails against 0..127, so the high bound is inclusive. A
// leading space or '+' is accepted, but a trailing space or any unread character ("12x", "1.5")
// rejects the whole text.
TEST(ParseNumber, ReadsWholeNumbersWithinTheirBounds)
{
    struct Case {
        std::string text;
        int low, high;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"12", 0, 127, 12},    {"0", 0, 127, 0},       {"127", 0, 127, 127}, {"128", 0, 127, std::nullopt},
        {"-1", 0, 127, std::nullopt}, {"-5", -10, 10, -5}, {"+7", 0, 127, 7}, {" 7", 0, 127, 7},
        {"", 0, 127, std::nullopt},   {"12x", 0, 127, std::nullopt}, {"1.5", 0, 127, std::nullopt},
        {"x", 0, 127, std::nullopt},  {"7 ", 0, 127, std::nullopt},
        // Beyond int, though a long would hold it: not wrapped into range.
        {"4294967308", 0, 127, std::nullopt},
        {"99999999999999999999", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), std::nullopt},
    };
    // The text is printed in quotes on failure so the empty and space-padded cases stay visible.
    for (const Case& c : cases)
        EXPECT_EQ(parseNumber(c.text, c.low, c.high), c.expected) << "'" << c.text << "'";

    // A NUL inside is no end of the number.
    EXPECT_EQ(parseNumber(std::string_view("5\0x", 3), 0, 9), std::nullopt);
}

// The template argument picks the result type. One past the type's maximum is rejected rather than
// wrapped or clamped, even when the bounds span the whole type.
TEST(ParseNumber, UnsignedAndLongTakeTheirWholeRangeAndNoMore)
{
    const uint64_t most = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(parseNumber<uint64_t>("18446744073709551615", 0, most), most);
    EXPECT_EQ(parseNumber<uint64_t>("18446744073709551616", 0, most), std::nullopt);
    // strtoull would read these as 2^64 - 1.
    EXPECT_EQ(parseNumber<uint64_t>("-1", 0, most), std::nullopt);
    // The minus is refused even after leading whitespace, so skipping spaces cannot let it
    // through.
    EXPECT_EQ(parseNumber<uint64_t>(" -1", 0, most), std::nullopt);

    const long long longest = std::numeric_limits<long long>::max();
    EXPECT_EQ(parseNumber<long long>("9223372036854775807", 1, longest), longest);
    EXPECT_EQ(parseNumber<long long>("9223372036854775808", 1, longest), std::nullopt);
}

// Doubles must be finite and within inclusive bounds: 1.0 passes against 0..1, but 1.0000001 does
// not.
TEST(ParseNumber, RealsAreFiniteAndWithinBounds)
{
    const double most = std::numeric_limits<double>::max();
    EXPECT_EQ(parseNumber("0.5", 0.0, 1.0), 0.5);
    EXPECT_EQ(parseNumber("1e-3", 0.0, 1.0), 0.001);
    EXPECT_EQ(parseNumber("1", 0.0, 1.0), 1.0);
    EXPECT_EQ(parseNumber("1.0000001", 0.0, 1.0), std::nullopt);
    for (const char* notFinite : {"nan", "inf", "-inf", "1e400", "-1e400"})
        EXPECT_EQ(parseNumber(notFinite, -most, most), std::nullopt) << notFinite;
    // Too small to hold is no number either (strtod reports it as a range error).
    EXPECT_EQ(parseNumber("1e-400", -most, most), std::nullopt);
    // "Above 0".
    EXPECT_EQ(parseNumber("0", kAboveZero, most), std::nullopt);
    // With kAboveZero as the low bound, zero of either sign is refused while 1e-300 passes, so
    // that bound works as an exclusive zero.
    EXPECT_EQ(parseNumber("-0", kAboveZero, most), std::nullopt);
    EXPECT_EQ(parseNumber("1e-300", kAboveZero, most), 1e-300);
}

// The text is split at the separator, and each piece is parsed with the same bounds. The element
// type follows the bounds: doubles give doubles and ints give ints. A text with no separator
// yields one element, while an empty piece anywhere or one piece out of range rejects the whole
// list.
TEST(ParseNumbers, EveryPartMustBeANumberWithinBounds)
{
    EXPECT_EQ(parseNumbers("50.03,8.57", ',', -180.0, 180.0), (std::vector<double>{50.03, 8.57}));
    EXPECT_EQ(parseNumbers("640x480", 'x', 1, 16384), (std::vector<int>{640, 480}));
    EXPECT_EQ(parseNumbers("8", '-', 0, 20), (std::vector<int>{8}));
    for (const char* bad : {"", "1,", ",1", "1,,2", "1,x", "1,181"})
        EXPECT_EQ(parseNumbers(bad, ',', -180.0, 180.0), std::nullopt) << bad;
}

// A small command: a flag, a text value, a bounded number and one argument.
struct Command {
    bool flag = false;
    std::optional<std::string> out;
    int count = 0;
    std::optional<std::string> file;
    // Holds the index handed to the argument callback; test TakesValuesIntoTheirTargets shows this
    // is the word's position in the whole argument list.
    std::vector<size_t> argumentIndexes;

    // Each row gives a name, a value placeholder, help text and an action. Rows with an empty
    // action are shown in help but never matched, so "--count ALL" reaches the real --count row
    // and fails its bounds. The argument lambda captures this, so the table must not outlive its
    // Command.
    OptionTable table()
    {
        OptionTable t;
        t.options = {
            {"--flag", "", "set the flag", storeTrue(flag)},
            {"--out", "FILE", "where to write", storeText(out)},
            {"--count", "N", "how many", storeNumber(count, 1, 10, [](const std::string& v) { return "bad count '" + v + "'"; })},
            {"--count", "ALL", "a second form, shown only", {}},
            {"--help", "", "show this text", {}},
        };
        // An empty returned string accepts the word; any other text becomes the read's problem.
        t.argument = [this](size_t index, const std::string& word) {
            argumentIndexes.push_back(index);
            // A second plain word is refused with this message.
            if (file)
                return std::string("only one file may be given");
            file = word;
            return std::string();
        };
        return t;
    }
};

// Reading stops at the first help request or fault, so a later word is never examined. "-h" counts
// as help although no row names it.
TEST(ReadOptions, AnswersHelpUnknownOptionsMissingAndBadValuesAlike)
{
    using Outcome = OptionsRead::Outcome;
    struct Case {
        std::vector<std::string> args;
        Outcome outcome;
        std::string problem;
    };
    const Case cases[] = {
        {{"--help"}, Outcome::Help, ""},
        {{"-h"}, Outcome::Help, ""},
        // The first of help and a fault wins; nothing after help is read.
        {{"--flag", "--help", "--bogus"}, Outcome::Help, ""},
        {{"--bogus", "--help"}, Outcome::Wrong, "unknown option '--bogus'"},
        {{"-x"}, Outcome::Wrong, "unknown option '-x'"},
        {{"--help=yes"}, Outcome::Wrong, "unknown option '--help=yes'"},
        // An option without a value takes none after "=" either.
        {{"--flag=1"}, Outcome::Wrong, "unknown option '--flag=1'"},
        // A row that is help only is no option.
        {{"--count", "ALL"}, Outcome::Wrong, "bad count 'ALL'"},
        {{"--out"}, Outcome::Wrong, "--out needs a value"},
        {{"a.txt", "--count"}, Outcome::Wrong, "--count needs a value"},
        {{"--count", "11"}, Outcome::Wrong, "bad count '11'"},
        {{"--count=0"}, Outcome::Wrong, "bad count '0'"},
        {{"--count", ""}, Outcome::Wrong, "bad count ''"},
        {{"a", "b"}, Outcome::Wrong, "only one file may be given"},
        {{}, Outcome::Run, ""},
        {{"--flag", "--out", "--flag", "--count=10", "-"}, Outcome::Run, ""},
    };
    // A fresh Command per case keeps one case's stored values from leaking into the next.
    for (const Case& c : cases) {
        Command command;
        const OptionsRead read = readOptions(c.args, command.table());
        EXPECT_EQ(read.outcome, c.outcome) << ::testing::PrintToString(c.args);
        EXPECT_EQ(read.problem, c.problem) << ::testing::PrintToString(c.args);
    }
}

TEST(ReadOptions, TakesValuesIntoTheirTargets)
{
    Command command;
    // "--out" swallows "--flag" as its value, so the flag stays false. "x.txt" is the third word
    // (index 2), and the second --count replaces the 7 with 3.
    const OptionsRead read = readOptions({"--out", "--flag", "x.txt", "--count=7", "--count", "3"}, command.table());
    ASSERT_EQ(read.outcome, OptionsRead::Outcome::Run) << read.problem;
    // The word after a valued option is its value, whatever it looks like.
    EXPECT_EQ(command.out, "--flag");
    EXPECT_FALSE(command.flag);
    EXPECT_EQ(command.file, "x.txt");
    EXPECT_EQ(command.argumentIndexes, std::vector<size_t>{2});
    EXPECT_EQ(command.count, 3); // the last one given

    Command equals;
    // "--out=a=b" splits at the first "=", giving "a=b", and then "--out=" overwrites it with an
    // empty value.
    ASSERT_EQ(readOptions({"--out=a=b", "--out=", "-"}, equals.table()).outcome, OptionsRead::Outcome::Run);
    EXPECT_EQ(equals.out, "");
    EXPECT_EQ(equals.file, "-"); // "-" alone is an argument (standard input)

    // Without an argument taker every argument is unknown.
    Command plain;
    OptionTable noArguments = plain.table();
    // With no argument taker, a plain word gets the unknown-option message.
    noArguments.argument = nullptr;
    EXPECT_EQ(readOptions({"a"}, noArguments).problem, "unknown option 'a'");
}

TEST(ReadOptions, LongOnlySyntaxLeavesSingleDashWordsAndCanTakeAMissingValueAsEmpty)
{
    bool demo = false;
    std::vector<std::string> left;
    OptionTable table;
    table.options = {
        {"--demo", "", "", storeTrue(demo)},
        {"--replay", "FILE", "",
         [](const std::string& v) { return v.empty() ? std::string("--replay needs a file") : std::string(); }},
    };
    table.argument = [&left](size_t, const std::string& word) {
        left.push_back(word);
        return std::string();
    };
    OptionSyntax syntax;
    // Single-dash words are no longer options, so "-platform" and "offscreen" reach the argument
    // taker. "--" also passes through unchanged.
    syntax.singleDash = false;
    // A valued option at the very end calls its action with "", so the action's own message
    // ("--replay needs a file") becomes the problem instead of a missing-value one.
    syntax.missingValueIsEmpty = true;
    // Supplies the unknown-word message format; "-h" is still help under this syntax.
    syntax.unknown = [](const std::string& word) { return "unknown option " + word; };

    EXPECT_EQ(readOptions({"-platform", "offscreen", "--demo", "--", "-"}, table, syntax).outcome,
              OptionsRead::Outcome::Run);
    EXPECT_TRUE(demo);
    EXPECT_EQ(left, (std::vector<std::string>{"-platform", "offscreen", "--", "-"}));
    EXPECT_EQ(readOptions({"--replay"}, table, syntax).problem, "--replay needs a file");
    EXPECT_EQ(readOptions({"--nope=1"}, table, syntax).problem, "unknown option --nope=1");
    EXPECT_EQ(readOptions({"-h"}, table, syntax).outcome, OptionsRead::Outcome::Help);
}

TEST(ReadOptions, AnOptionalValueIsTakenOnlyWhenTheNextWordIsOne)
{
    std::vector<std::string> taken, left;
    OptionTable table;
    table.options = {{"--http", "PORT", "", [&taken](const std::string& v) {
                          taken.push_back(v);
                          return std::string();
                      }}};
    // The next word is consumed only when this predicate accepts it. "sky.cu8" is refused, so
    // --http gets "" and sky.cu8 becomes an argument, while "8081" is taken. The "=x" form is
    // always taken, and --http at the end gets "".
    table.options[0].optionalValue = [](const std::string& word) { return !word.empty() && isdigit(word[0]); };
    table.argument = [&left](size_t, const std::string& word) {
        left.push_back(word);
        return std::string();
    };
    ASSERT_EQ(readOptions({"--http", "sky.cu8", "--http", "8081", "--http=x", "--http"}, table).outcome,
              OptionsRead::Outcome::Run);
    EXPECT_EQ(taken, (std::vector<std::string>{"", "8081", "x", ""}));
    EXPECT_EQ(left, std::vector<std::string>{"sky.cu8"});
}

TEST(OptionHelp, LinesUpTheHelpAtTheColumn)
{
    const std::vector<Option> rows = {
        {"--json", "", "print JSON", {}},
        {"--out", "FILE", "the file to write;\nmade if missing", {}},
        {"--demo-centre", "LAT,LON", "a name too long\nfor the column", {}},
        {"--exactly", "WORDS", "reaches the column", {}},
    };
    // Each line starts with two spaces, the name and the placeholder, padded to column 17. "
    // --exactly WORDS" is exactly 17 characters long, leaving no gap, so its help moves to the
    // next line like the longer --demo-centre row. Each embedded newline in the help text starts a
    // new line indented to the column.
    EXPECT_EQ(optionHelp(rows, 17), "  --json         print JSON\n"
                                    "  --out FILE     the file to write;\n"
                                    "                 made if missing\n"
                                    "  --demo-centre LAT,LON\n"
                                    "                 a name too long\n"
                                    "                 for the column\n"
                                    "  --exactly WORDS\n"
                                    "                 reaches the column\n");
}

} // namespace
