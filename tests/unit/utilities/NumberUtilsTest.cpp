#include "BaseSystem/ScpiParser/NumberUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace std::string_literals;

namespace
{
const std::string k30Digits = "123456789012345678901234567890";

TEST(NumberUtils, NumberConvertsAtMostNineDigitsButPassesTheWholeRun)
{
    const char text[] = "12345678901x";
    const char* cursor = text;
    long value = -1, count = -1;
    EXPECT_TRUE(Number(cursor, &value, &count));
    EXPECT_EQ(value, 123456789);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(cursor, text + 11);

    const char none[] = "-1";
    cursor = none;
    EXPECT_FALSE(Number(cursor, &value, &count));
    EXPECT_EQ(cursor, none);
    EXPECT_EQ(count, 0);

    char writable[] = "42";
    char* p = writable;
    EXPECT_TRUE(Number(p, nullptr, nullptr));
    EXPECT_EQ(*p, '\0');
}

TEST(NumberUtils, ValueAndUnitReadsScpiDecimalsStrictly)
{
    const struct
    {
        std::string text;
        bool ok;
        double value;
        const char* unit;
    } cases[] = {
        {"1500", true, 1500, ""},
        {"1.5E3", true, 1500, ""},
        {"1.5KOHM", true, 1.5, "KOHM"},
        {"2.5e-3S", true, 0.0025, "S"},
        {"0.1", true, 0.1, ""},
        {"1e-2", true, 0.01, ""},
        {"1E2OHM", true, 100, "OHM"},
        {"-1.5", true, -1.5, ""},
        {"1EOHM", true, 1, "EOHM"},      // no digit after E: the E starts the unit
        {"1.0000000009", true, 1.0, ""}, // fraction digits beyond the 9th are below 10^-9
        {"000000000001500", true, 1500, ""},
        {"12345678901", true, 12345678900.0, ""},
        {k30Digits, true, 1.23456789e29, ""},
        {"1e99", true, 1e99, ""},
        {"1e-99", true, 1e-99, ""},
        {"20e6", true, 20e6, ""},
        {"1e0000000000000000003", true, 1000, ""},
        {"1e-400", true, 0, ""},
        {"0e999", true, 0, ""},
        {"1e400", false, 0, ""},
        {"1e99999999999999999999", false, 0, ""},
        {"", false, 0, ""},
        {"-", false, 0, ""},
        {"--1", false, 0, ""},
        {"+1", false, 0, ""},
        {"1.", false, 0, ""},
        {".5", false, 0, ""},
        {"-.5", false, 0, ""},
        {"1.5 KOHM", false, 0, ""},
        {"1.5E+3", false, 0, ""},
        {"1E-", false, 0, ""},
        {"1OHM2", false, 0, ""},
        {"1%", false, 0, ""},
        {"1\0"s, false, 0, ""},
        {"1OHM\0"s, false, 0, ""},
        {"\0"s
         "1",
         false, 0, ""},
        {"1\xB5"s, false, 0, ""},
    };
    for (const auto& c : cases)
    {
        double value = 7;
        std::string unit = "junk";
        EXPECT_EQ(valueAndUnit(c.text, value, unit), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
    }
}

TEST(NumberUtils, KeypadNumbersTakeOneMultiplierOrAnExponent)
{
    const struct
    {
        std::string text;
        bool ok;
        double value;
    } cases[] = {
        {"5m", true, 0.005},  {"5M", true, 5e6},
        {"1.5k", true, 1500}, {"2G", true, 2e9},
        {"3u", true, 3e-6},   {"-2.5", true, -2.5},
        {"1e3", true, 1000},  {"1e-3", true, 0.001},
        {"1e99", true, 1e99}, {k30Digits, true, 1.23456789e29},
        {"1e3k", false, 0},   {"1km", false, 0},
        {"1x", false, 0},     {"1K", false, 0},
        {"1E", false, 0},     {"1e+3", false, 0},
        {"", false, 0},       {"-", false, 0},
        {".5", false, 0},     {"5.", false, 0},
        {"1 k", false, 0},    {"1\0"s, false, 0},
        {"1e400", false, 0},
    };
    for (const auto& c : cases)
    {
        double value = 7;
        EXPECT_EQ(isFloat(c.text, &value), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, 7) << c.text;
        EXPECT_DOUBLE_EQ(fromString<double>(c.text), c.value) << c.text;
    }
    EXPECT_TRUE(isFloat("12"));
}

TEST(NumberUtils, IntegerReadersSaturateBeyondThirtyTwoBits)
{
    const struct
    {
        std::string text;
        bool integer;
        long value; // of fromString<long>, and of isInteger when it is an integer
    } cases[] = {
        {"123", true, 123},
        {"-5", true, -5},
        {"007", true, 7},
        {"2147483647", true, 2147483647L},
        {"2147483648", true, 2147483647L},
        {"-2147483648", true, -2147483647L - 1},
        {"-99999999999999999999", true, -2147483647L - 1},
        {k30Digits, true, 2147483647L},
        {"+5", false, 0},
        {"1.0", false, 1},
        {"12a", false, 12},
        {"", false, 0},
        {"-", false, 0},
        {" 1", false, 0},
        {"1\0"s
         "2",
         false, 1},
        {"x1", false, 0},
    };
    for (const auto& c : cases)
    {
        long value = 99;
        EXPECT_EQ(isInteger(c.text, &value), c.integer) << c.text;
        EXPECT_EQ(value, c.integer ? c.value : 99) << c.text;
        EXPECT_EQ(isValidNumber<long>(c.text, nullptr), c.integer) << c.text;
        EXPECT_EQ(fromString<long>(c.text), c.value) << c.text;
    }
}

TEST(NumberUtils, HexAndBinaryDigits)
{
    EXPECT_TRUE(isHexNumber("09afAF"));
    EXPECT_FALSE(isHexNumber("0x1"));
    EXPECT_FALSE(isHexNumber("G"));
    EXPECT_FALSE(isHexNumber(""));
    EXPECT_FALSE(isHexNumber("A\0"s));
    EXPECT_TRUE(isBinNumber("0110"));
    EXPECT_FALSE(isBinNumber("012"));
    EXPECT_FALSE(isBinNumber(""));
}

TEST(NumberUtils, DisplayFormats)
{
    EXPECT_EQ(computeIntegerFormat(0, 255), "%3d");
    EXPECT_EQ(computeIntegerFormat(-10, 100), "%4d");
    EXPECT_EQ(computeIntegerFormat(0, 0), "%0d");
    EXPECT_EQ(computeIntegerFormat(-5, -1), "%1d");

    const struct
    {
        double min, max, resolution;
        const char* format;
    } cases[] = {
        {0, 10000000, 0.1, "%10.1f"},
        {0, 100, 0.05, "%6.2f"},
        {0, 9.999, 0.001, "%5.3f"},
        {-10, 10, 1, "%3.0f"},
        {0, 0.5, 0.01, "%4.2f"},
        {0, 1e6, 5, "%7.0f"},
        // hostile resolutions and ranges end in bounded formats
        {0, 10, 0, "%2.0f"},
        {0, 10, -1, "%2.0f"},
        {0, 10, std::numeric_limits<double>::quiet_NaN(), "%2.0f"},
        {0, 10, 1e-300, "%18.15f"},
        {0, std::numeric_limits<double>::infinity(), 1, "%310.0f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeDoubleFormat(c.min, c.max, c.resolution), c.format)
            << c.min << " " << c.max << " " << c.resolution;
}

TEST(NumberUtils, DimmedColourScalesEachField)
{
    const struct
    {
        uint16_t color;
        float factor;
        uint16_t dimmed;
    } cases[] = {
        {0xFFFF, 0.5f, 0x7BEF}, {0xF800, 0.5f, 0x7800},  {0x07E0, 0.5f, 0x03E0},
        {0x001F, 0.5f, 0x000F}, {0x1234, 1.0f, 0x1234},  {0xFFFF, 0.0f, 0x0000},
        {0xFFFF, 2.0f, 0xFFFF}, {0xFFFF, -1.0f, 0x0000}, {0xFFFF, std::nanf(""), 0x0000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(computeDimmedRgb565Color(c.color, c.factor), c.dimmed)
            << std::hex << c.color << " " << c.factor;
}
} // namespace
