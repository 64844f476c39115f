#include "BaseSystem/ScpiParser/Blob.h"

#include <gtest/gtest.h>

namespace
{
Blob readerOn(const std::string& text)
{
    Blob::m_data = text;
    return Blob{};
}

TEST(Blob, WritesNumbersAndSeparators)
{
    Blob::m_data.clear();
    Blob b;
    b << 4L << Blob::Tab << 1u << Blob::LineFeed << -12L << Blob::Tab;
    b.writeDouble(0.1);
    b << Blob::Tab;
    b.writeDouble(1234567.8);
    b << Blob::Tab;
    b.writeDouble(1e7);
    b << Blob::Tab;
    b.writeHexBytes({0, 255, 16});
    EXPECT_EQ(Blob::m_data, "4\t1\n-12\t0.1\t1234567.8\t1e+07\t00ff10");
}

// Every setting comes back as the very double that was stored, in as few digits as that takes.
TEST(Blob, DoublesReadBackExactly)
{
    const double values[] = {1234567.8, 9999999.9, 0.1,       1e-300,
                             -5e300,    0.13579,   1.0 / 3.0, 2.2250738585072014e-308};
    for (double v : values)
    {
        Blob::m_data.clear();
        Blob b;
        b.writeDouble(v);
        EXPECT_LE(Blob::m_data.size(), Blob::kMaxDoubleLength);
        b << Blob::LineFeed;
        double back = 0;
        EXPECT_TRUE(b.readDouble(back)) << Blob::m_data;
        EXPECT_EQ(back, v) << Blob::m_data;
    }
}

TEST(Blob, EmptyTokenReadsZeroAndAdvancesPastOneSeparator)
{
    Blob b = readerOn("\t\t7\n");
    int v = -1;
    b >> v;
    EXPECT_EQ(v, 0);
    EXPECT_EQ(b.position, 1);
    b >> v;
    b >> v;
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(b.good());
    EXPECT_FALSE(b.hasMore());
}

TEST(Blob, ReadsEveryThirtyTwoBitIntegerBack)
{
    Blob b = readerOn("-2147483648\t2147483647\n");
    long lo = 0, hi = 0;
    EXPECT_TRUE(b.readInteger(lo));
    EXPECT_TRUE(b.readInteger(hi));
    EXPECT_EQ(lo, -2147483648L);
    EXPECT_EQ(hi, 2147483647L);
}

// Every malformed token stops the reader for good, so nothing after it is taken.
TEST(Blob, MalformedTokenStopsTheReader)
{
    struct Case
    {
        const char* text;
        const char* what;
    };
    const Case cases[] = {
        {"12a\t5\n", "not a number"},
        {"2147483648\t5\n", "beyond 32 bits"},
        {"12345678901\t5\n", "over its limit"},
        {"-\t5\n", "sign only"},
    };
    for (const auto& c : cases)
    {
        Blob b = readerOn(c.text);
        int v = -1;
        b >> v;
        EXPECT_EQ(v, 0) << c.what;
        EXPECT_FALSE(b.good()) << c.what;
        long next = -1;
        EXPECT_FALSE(b.readInteger(next)) << c.what;
    }
}

TEST(Blob, ReadingPastTheEndOrACutTokenFails)
{
    Blob b = readerOn("5\n");
    long v = 0;
    EXPECT_TRUE(b.readInteger(v));
    EXPECT_FALSE(b.readInteger(v));
    EXPECT_FALSE(b.good());
    Blob cut = readerOn("12");
    EXPECT_FALSE(cut.readInteger(v)) << "a cut-off 123 must not read as 12";
}

// "1.23457e+06" is how images of earlier firmware hold 1234567.8; they still read.
TEST(Blob, DoubleTokens)
{
    Blob b = readerOn("1.5\t\t1.23457e+06\t1.5x\n");
    double v = -1;
    EXPECT_TRUE(b.readDouble(v));
    EXPECT_EQ(v, 1.5);
    EXPECT_TRUE(b.readDouble(v));
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(b.readDouble(v));
    EXPECT_EQ(v, 1234570.0);
    EXPECT_FALSE(b.readDouble(v));
}

TEST(Blob, HexBytesStayInsideTheText)
{
    Blob b = readerOn("00ff10"
                      "7\n");
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(b.readHexBytes(3, bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 255, 16}));
    EXPECT_EQ(b.position, 6);

    Blob shortText = readerOn("00f");
    EXPECT_FALSE(shortText.readHexBytes(2, bytes));
    Blob huge = readerOn("00");
    EXPECT_FALSE(huge.readHexBytes(SIZE_MAX / 2 + 5, bytes));
    Blob notHex = readerOn("0g");
    EXPECT_FALSE(notHex.readHexBytes(1, bytes));
}

TEST(Blob, StringTokenLongerThanItsLimitIsMalformed)
{
    Blob b = readerOn(std::string(256, 'a') + "\n");
    std::string s;
    EXPECT_FALSE(b.readToken(s, Blob::kMaxStringLength));
    Blob ok = readerOn(std::string(255, 'a') + "\n");
    EXPECT_TRUE(ok.readToken(s, Blob::kMaxStringLength));
    EXPECT_EQ(s.size(), 255u);
}
} // namespace
