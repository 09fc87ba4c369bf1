// A target's command table: a command on two rows would be carried out by
// the first alone and shown by it, so such a table is refused when built.
#include "app/command_target.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(CommandTable, ACommandOnTwoRowsIsRefused)
{
    struct Case {
        int first, last;
        bool refused;
    };
    // Beside a row for the run 10..14.
    const Case cases[] = {
        {10, 10, true}, {14, 14, true}, {12, 12, true}, {5, 10, true}, {14, 20, true},
        {0, 30, true},  {9, 9, false},  {15, 15, false}, {3, 9, false},
    };
    for (const Case& c : cases) {
        CommandTable table{CommandTable::commands(10, 14, [](int) {})};
        const auto add = [&] { table.add(CommandTable::commands(c.first, c.last, [](int) {})); };
        if (c.refused)
            EXPECT_THROW(add(), std::logic_error) << c.first << ".." << c.last;
        else
            EXPECT_NO_THROW(add()) << c.first << ".." << c.last;
    }
}
