#include "BaseSystem/ScpiParser/ReplyFormat.h"
#include "BaseSystem/ScpiParser/ParameterValues.h"
#include "TestTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace
{
struct DoubleCase
{
    double value;
    double resolution;
    const char* text;
};

TEST(ReplyFormat, DoublesShowTheResolutionWithTrailingZerosTrimmed)
{
    const DoubleCase cases[] = {
        {1234.5, 0.1, "1234.5"},
        {100, 0.1, "100.0"},
        {1000, 0.1, "1000.0"},
        {0, 0.1, "0"},
        {-0.0, 0.1, "0"},
        {0.025, 0.001, "0.025"},
        {2, 0.001, "2.0"},
        {1.5, 0.001, "1.50"},
        {1.25, 0.001, "1.250"},
        {-5.5, 0.1, "-5.5"},
        {7, 1, "7"},
        {1e6, 0.01, "1.0e+06"},
        {1234500, 0.1, "1.23450e+06"},
        {-1e7, 0.1, "-1.0e+07"},
        {1e-99, 0.1, "0.0"},
        {std::nan(""), 0.1, "NAN"},
        {std::numeric_limits<double>::infinity(), 0.1, "INF"},
        {-std::numeric_limits<double>::infinity(), 0.1, "INF"},
    };
    for (const DoubleCase& c : cases)
        EXPECT_EQ(formatDouble(c.value, c.resolution), c.text) << c.value << " / " << c.resolution;
    // The exponent keeps its zeros; only the mantissa loses them.
    const DoubleCase exponents[] = {{-5e300, 0.1, "e+300"}, {1e100, 1, "e+100"}, {2e-200, 1e-300, "e-200"}};
    for (const DoubleCase& c : exponents)
    {
        const std::string text = formatDouble(c.value, c.resolution);
        ASSERT_NE(text.find('e'), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find('e')), c.text) << text;
    }
    // Extreme ratios stay bounded texts.
    EXPECT_LT(formatDouble(1e300, 1e-300).size(), 512u);
    EXPECT_LT(
        formatDouble(std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()).size(),
        512u);
}

// The reply text is printf's, whoever writes the digits: every value reads as printf with
// computeOutputFormat's format would write it, trimmed as replies are.
std::string printedByPrintf(double value, double resolution)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, computeOutputFormat(value, resolution).c_str(), value);
    std::string s = buf;
    const size_t e = s.find('e');
    if (e == std::string::npos && s.find('.') != std::string::npos)
        while (s.size() >= 2 && s[s.size() - 1] == '0' && s[s.size() - 2] == '0')
            s.pop_back();
    if (e != std::string::npos && e >= 2 && s[e - 1] == '0' && s[e - 2] == '0')
    {
        size_t z = e;
        while (z > 1 && s[z - 1] == '0' && s[z - 2] == '0')
            --z;
        s.erase(z, e - z);
    }
    return s.substr(s.find_first_not_of(' '));
}

TEST(ReplyFormat, DoublesReadAsPrintfWouldWriteThem)
{
    const double resolutions[] = {1e-9, 1e-6, 0.001, 0.01, 0.1, 1, 10, 1000};
    // Exact ties of the last digit (binary fractions), values near a power of ten, the limits.
    const double values[] = {0.125,  0.375,   2.5,        1234.5,  1234.25, 0.0625,   99999.95, 9.9999999,
                             999.96, 0.00015, 1499.98543, 1e-5,    5e-10,   123456.5, 2e7,      1e15,
                             1e19,   1e22,    4.9e-324,   1.5e300, 0.5,     1.005,    2.675,    1e-7};
    for (const double resolution : resolutions)
        for (const double value : values)
            for (const double signedValue : {value, -value})
                EXPECT_EQ(formatDouble(signedValue, resolution), printedByPrintf(signedValue, resolution))
                    << signedValue << " / " << resolution;
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> exponent(-12, 12);
    std::uniform_int_distribution<int> pick(0, std::size(resolutions) - 1);
    for (int i = 0; i < 20000; ++i)
    {
        const double value = std::pow(10.0, exponent(random)) * (i % 2 ? -1 : 1);
        const double resolution = resolutions[pick(random)];
        ASSERT_EQ(formatDouble(value, resolution), printedByPrintf(value, resolution))
            << value << " / " << resolution;
    }
}

class ReplyFormatTest : public ScpiTest
{
protected:
    std::string format(Parameter& p, const std::any& v, std::string before = "")
    {
        std::vector<uint8_t> out(before.begin(), before.end());
        const Error::Info e = parser.formatReply(&p, v, out);
        EXPECT_EQ(e.code, 0);
        return std::string(out.begin(), out.end());
    }
};

TEST_F(ReplyFormatTest, EachKindHasItsReplyForm)
{
    EXPECT_EQ(format(tree->ese, std::any(-12L)), "-12");
    EXPECT_EQ(format(tree->ese, std::any(5L), "1"), "1,5");
    EXPECT_EQ(format(tree->mode, std::any(2L)), "BRE");
    EXPECT_EQ(format(tree->mode, std::any(9L), "X"), "X,"); // a value outside the table
    EXPECT_EQ(format(tree->idn, std::any(std::string("a\"b"))), "\"a\"b\"");
    EXPECT_EQ(format(tree->resistance, std::any(1000.0)), "1000.0");
    EXPECT_EQ(format(tree->help, std::any(ByteListValue{})), "#10");
    EXPECT_EQ(format(tree->help, std::any(ByteListValue(10, 'x')), "1"), "1#210xxxxxxxxxx"); // no ','
    KindOnly doubles(30, ParaType::DoubleList);
    EXPECT_EQ(format(doubles, std::any(DoubleListValue{1.5, -2})), "1.500000,-2.000000");
    parser.m_DataFormat = 1;
    EXPECT_EQ(format(doubles, std::any(DoubleListValue{1.0})), std::string("#18\0\0\0\0\0\0\xf0\x3f", 11));
    parser.m_ByteOrder = 1;
    EXPECT_EQ(format(doubles, std::any(DoubleListValue{1.0})), std::string("#18\x3f\xf0\0\0\0\0\0\0", 11));
    KindOnly pairs(31, ParaType::DoubleListPair);
    EXPECT_EQ(format(pairs, std::any(DoubleListPairValue{{1, 2}})), ""); // nothing when packed
    parser.m_DataFormat = 0;
    EXPECT_EQ(format(pairs, std::any(DoubleListPairValue{{1, 2}, {3, 4}})),
              "(1.000000,2.000000),(3.000000,4.000000)");
}

TEST_F(ReplyFormatTest, KindsWithoutReplyFormReportUnhandledDataType)
{
    std::vector<uint8_t> out;
    const Error::Info e = parser.formatReply(&tree->trigger, std::any(), out);
    EXPECT_EQ(e.code, -102);
    EXPECT_EQ(e.info, "unhandled data type");
    EXPECT_TRUE(out.empty());
}
} // namespace
