#include "BaseSystem/ScpiParser/StringUtils.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace
{
using Pieces = std::vector<std::string>;

TEST(StringUtils, CaseMappingIsBytewiseAndSafeForHighBytes)
{
    EXPECT_EQ(str_toupper("sour:Res1 \xE4\xFF"), "SOUR:RES1 \xE4\xFF");
    EXPECT_TRUE(iequals("SYSTem", "system"));
    EXPECT_TRUE(iequals("", ""));
    EXPECT_FALSE(iequals("SYST", "SYSTE"));
    EXPECT_FALSE(iequals("NORMA", "NORM"));
    EXPECT_FALSE(iequals("a\0b"s, "a\0c"s));
}

TEST(StringUtils, StripRemovesOnlyTheOuterRuns)
{
    EXPECT_EQ(strip("\"text\"", '"'), "text");
    EXPECT_EQ(strip("\"\"a\"b\"\"", '"'), "a\"b");
    EXPECT_EQ(strip("\"\"\"", '"'), "");
    EXPECT_EQ(strip("", '"'), "");
    EXPECT_EQ(strip("abc", '"'), "abc");
}

TEST(StringUtils, SplitKeepsEmptyPiecesOnlyOnRequest)
{
    const struct
    {
        std::string text;
        bool keepEmpty;
        Pieces pieces;
    } cases[] = {
        {":SYST::ERR", false, {"SYST", "ERR"}},
        {":SYST::ERR", true, {"", "SYST", "", "ERR"}},
        {"A:B:", true, {"A", "B", ""}},
        {"A:B:", false, {"A", "B"}},
        {"", false, {}},
        {"", true, {""}},
        {":::", false, {}},
        {"ABC", false, {"ABC"}},
        {"A\0:B"s, false, {"A\0"s, "B"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text, ':', c.keepEmpty), c.pieces) << c.text << " " << c.keepEmpty;
}

TEST(StringUtils, Replace)
{
    EXPECT_EQ(replace("1,2,3", ',', ';'), "1;2;3");
    EXPECT_EQ(replace("a b c", ' ', '\0'), "abc");
    EXPECT_EQ(replace("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(replace("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replace("x.y.z", ".", "::"), "x::y::z");
    EXPECT_EQ(replace("abc", "", "x"), "abc");
    EXPECT_EQ(replace("abc", "abc", ""), "");
    EXPECT_EQ(replace("abc", "d", "x"), "abc");
}

TEST(StringUtils, ToStringKeepsEveryByte)
{
    const uint8_t bytes[] = {'A', 0, 0xFF, '\n'};
    EXPECT_EQ(toString(bytes), "A\0\xFF\n"s);
    EXPECT_EQ(toString({}), "");
}
} // namespace
