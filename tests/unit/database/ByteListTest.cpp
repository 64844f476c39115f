#include "BaseSystem/ScpiParser/ByteListParameter.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
ByteView view(const char* text)
{
    return ByteView(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

TEST(ByteList, ElementConversion)
{
    struct Case
    {
        const char* text;
        int value; // -1: error
        const char* info;
    };
    const Case cases[] = {
        {"#HFF", 255, ""},
        {"#hff", 255, ""},
        {"#b101", 5, ""},
        {"300", 44, ""},
        {"-1", 255, ""},
        {"12x", -1, "Number expected"},
        {"#H", -1, "Number expected"},
        {"", -1, "Number expected"},
        {"#B102", -1, "Number expected"},
    };
    ByteListParameter p(12, {1}, 0, 0, {});
    for (const auto& c : cases)
    {
        uint8_t v = 0;
        const Error::Info r = p.validateAndConvert(c.text, v);
        if (c.value < 0)
        {
            EXPECT_EQ(r.code, -102) << c.text;
            EXPECT_EQ(r.info, c.info) << c.text;
        }
        else
        {
            EXPECT_EQ(r.code, 0) << c.text;
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    uint8_t v = 0;
    EXPECT_EQ(p.validateAndConvert("99999999999999999999999", v).code, 0)
        << "long numbers keep their low bits";
    EXPECT_EQ(v, 0xFF);
}

TEST(ByteList, RangeIsCheckedUnlessMinimumEqualsMaximum)
{
    ByteListParameter printable(12, {1}, 32, 126, {});
    uint8_t v = 0;
    EXPECT_EQ(printable.validateAndConvert("10", v).code, -224);
    std::vector<uint8_t> out;
    const Error::Info r = printable.validateAndConvertList(view("#13a\nb"), out);
    EXPECT_EQ(r.code, -224);
    EXPECT_EQ(r.info, "Value out of range");
    ByteListParameter any(13, {1}, 0, 0, {});
    EXPECT_EQ(any.validateAndConvertList(view("#13a\nb"), out).code, 0);
}

TEST(ByteList, Blocks)
{
    ByteListParameter p(12, {1}, 0, 0, {});
    std::vector<uint8_t> out;
    EXPECT_EQ(p.validateAndConvertList(view("#15hello"), out).code, 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(Parameter::m_ExpectingMoreBytes[12], 0);

    EXPECT_EQ(p.validateAndConvertList(view("#210hello"), out).code, 0);
    EXPECT_EQ(out.size(), 5u);
    EXPECT_TRUE(p.isExpectingMoreBytes());
    EXPECT_EQ(Parameter::m_ExpectingMoreBytes[12], 5);

    const Error::Info tooMuch = p.validateAndConvertList(view("#13hello"), out);
    EXPECT_EQ(tooMuch.code, -102);
    EXPECT_EQ(tooMuch.info, "Definite length block");

    for (const char* bad : {"#", "#1", "#x5", "#0hello", "#3ab", "#2a5hello"})
        EXPECT_EQ(p.validateAndConvertList(view(bad), out).code, -102) << bad;
}

TEST(ByteList, SetAndQueryEntries)
{
    ByteListParameter p(12, {2}, 0, 0, {});
    std::any result;
    EXPECT_EQ(p.setValueParser(nullptr, {5}, {std::vector<uint8_t>{1}}).code, -114);
    EXPECT_EQ(p.setValueParser(nullptr, {1}, {}).code, -109);
    EXPECT_EQ(p.setValueParser(nullptr, {1}, {std::vector<uint8_t>{1, 2}}).code, 0);
    const uint8_t more[] = {3};
    EXPECT_EQ(p.setValueParser(nullptr, {1}, {ByteView(more)}).code, 0) << "further bytes of a block";
    EXPECT_EQ(p.getValueParser(nullptr, {1}, {}, result).code, 0);
    EXPECT_EQ(std::any_cast<std::vector<uint8_t>>(result), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(p.getValueParser(nullptr, {0}, {}, result).code, 0);
    EXPECT_TRUE(std::any_cast<std::vector<uint8_t>>(result).empty());
    EXPECT_EQ(p.getValueParser(nullptr, {2}, {}, result).code, -114);
}
} // namespace
