#include "BaseSystem/GUI/MessageScreen.h"

#include <gtest/gtest.h>

namespace
{
TEST(WrapText, BreaksLongLinesAfterSpacesAndPunctuation)
{
    const struct
    {
        const char* text;
        unsigned columns;
        const char* wrapped;
    } cases[] = {
        {"short", 10, "short"},
        {"one two three", 8, "one two\nthree"}, // the space at the break goes
        {"USB::0x1209::0x0001::004711::INSTR", 28, "USB::0x1209::0x0001::\n004711::INSTR"},
        {"-113,\"Undefined header;FOO:BAR\"", 28, "-113,\"Undefined header;\nFOO:BAR\""},
        {"abcdefghij", 4, "abcd\nefgh\nij"}, // no break: at the column
        {"line\nfeeds stay", 6, "line\nfeeds\nstay"},
        {"", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrapText(c.text, c.columns), c.wrapped) << c.text;
}
} // namespace
