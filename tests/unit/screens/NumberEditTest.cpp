#include "BaseSystem/GUI/NumberEdit.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Keys of the keypad, and L, R, B for cursor left, right and backspace.
struct EditCase
{
    const char* name;
    const char* start;
    unsigned maxChars;
    bool allowNegative;
    const char* keys;
    const char* text;
    int cursor;
};

void press(NumberEditText& edit, const std::string& keys)
{
    for (char c : keys)
    {
        if (c == 'L')
            edit.left();
        else if (c == 'R')
            edit.right();
        else if (c == 'B')
            edit.backspace();
        else
            edit.key(c);
    }
}

class NumberEditTextTest : public ::testing::TestWithParam<EditCase>
{
};

TEST_P(NumberEditTextTest, Edits)
{
    const EditCase& c = GetParam();
    NumberEditText edit;
    edit.start(c.start, c.maxChars);
    edit.setAllowNegative(c.allowNegative);
    press(edit, c.keys);
    EXPECT_EQ(edit.text(), c.text);
    EXPECT_EQ(edit.cursor(), c.cursor);
}

const EditCase kEditCases[] = {
    {"FirstDigitReplaces", "  100.00", 8, true, "5", "5", 0},
    {"DigitsBeyondMaxCharsAreRefused", "  100.00", 8, true, "123456789", "12345678", 0},
    {"PointIgnoredBeforeTheFirstEdit", "  100.00", 8, true, ".", "  100.00", 0},
    {"PointAfterDigits", "1000.0", 10, true, "12.5", "12.5", 0},
    {"LeftSkipsThePoint", "100.00", 10, true, "LL", "100.00", 3},
    {"RightSkipsThePoint", "100.00", 10, true, "LLR", "100.00", 1},
    {"BackspaceRemovesTheCharacterUnderTheCursor", "100.00", 10, true, "LLB", "10.00", 3},
    {"InsertAfterTheCharacterUnderTheCursor", "100.00", 10, true, "LL7", "1007.00", 3},
    {"CursorStaysLeftOfTheText", "123", 10, true, "LLLLLL", "123", 2},
    {"CursorClampedAfterDeletingAtTheLeftEnd", "123", 10, true, "LLBB", "3", 0},
    {"InsertAtTheLeftEnd", "12345", 10, true, "LLLL9", "192345", 4},
    {"FirstDigitAfterTheCursorMovedDoesNotReplace", "12", 10, true, "L3", "132", 1},
    {"BackspaceOnEmptyText", "1", 10, true, "BBB", "", 0},
    {"DigitsAfterEmptying", "12", 10, true, "BB34", "34", 0},
    {"MinusTogglesTheSign", "  5.0", 10, true, "-", "-5.0", 0},
    {"MinusTwiceRestores", "5.0", 10, true, "--", "5.0", 0},
    {"MinusRefusedWithoutNegatives", "5.0", 10, false, "-", "5.0", 0},
    {"MinusIgnoredOnEmptyText", "5", 10, true, "B-", "", 0},
    {"ExponentSign", "1e", 10, false, "LR-", "1e-", 0},
};

INSTANTIATE_TEST_SUITE_P(Keypad, NumberEditTextTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NumberValidatorTest, LimitsWithToleranceAndNoRangeWhenMinEqualsMax)
{
    DoubleValidator v{0.0, 10.0};
    EXPECT_EQ(v.check(10.0 + 1e-10), DoubleValidator::InRange);
    EXPECT_EQ(v.check(10.001), DoubleValidator::AboveMax);
    EXPECT_EQ(v.check(-0.001), DoubleValidator::BelowMin);
    NumberValidator<long> none{5, 5};
    EXPECT_EQ(none.check(1000), NumberValidator<long>::InRange);
}

TEST(KeyRepeatTest, RepeatsByTimeAndEachKeyStartsAfresh)
{
    KeyRepeat r;
    EXPECT_TRUE(r.due(9, 1000)); // the long press itself
    EXPECT_FALSE(r.due(9, 1001));
    EXPECT_FALSE(r.due(9, 1000 + KeyRepeat::kIntervalMs - 1));
    EXPECT_TRUE(r.due(9, 1000 + KeyRepeat::kIntervalMs));
    EXPECT_TRUE(r.due(1, 1000 + KeyRepeat::kIntervalMs + 1)); // another key: at once
    r.release();
    EXPECT_TRUE(r.due(1, 1000 + KeyRepeat::kIntervalMs + 2));
}
} // namespace
