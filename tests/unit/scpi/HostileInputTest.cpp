#include "TestTree.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Every one of these must give an orderly reply and error, read nothing outside the message, and
// leave the parser ready for the next message.
struct HostileCase
{
    std::string message;
    const char* reply;
    const char* firstError;
};

std::string bytes(const char* s, size_t n)
{
    return std::string(s, n);
}

class HostileInputTest : public ScpiTest
{
};

TEST_F(HostileInputTest, EveryHostileMessageGetsAnOrderlyError)
{
    const std::string hundred = "SOUR:RES 1" + std::string(90, ' ');
    const HostileCase cases[] = {
        {"", "", "0,\"No error\""},
        {";;;;", "", "0,\"No error\""},
        {"   \r\n", "", "0,\"No error\""},
        {",,,", "", "-113,\"Undefined header;,,,\""},
        {hundred, "", "0,\"No error\""},
        {hundred + "x", "", "-102,\"Syntax error;Command too long\""},
        {std::string(400, 'A'), "", "-102,\"Syntax error;Command too long\""},
        {bytes("*IDN?\0\0", 7), "\"VELIR-000042,1.4.2\"\n", "0,\"No error\""},
        {bytes("*ID\0N?", 6), "", "-113,\"Undefined header;"},
        {bytes("SOUR:RES \0", 10), "", "-109,\"Missing parameter\""},
        {bytes("SOUR:RES 1\0"
               "5",
               12),
         "", "-102,\"Syntax error;Float value expected\""},
        {"TEST:TEXT 'abc", "", "-109,\"Missing parameter\""},
        {"TEST:TEXT \"abc;*RST", "", "-109,\"Missing parameter\""},
        {"TEST:PAIR (1,2", "", "-109,\"Missing parameter\""},
        {"TEST:PAIR )1,2(", "", "-102,\"Syntax error;Number expected\""},
        {"SOUR:RES #", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES #Zq", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES #9", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES #9999999999abc", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES 123456789012345678901234567890", "",
         "-224,\"Illegal parameter value;Value out of range\""},
        {"*ESE 123456789012345678901234567890", "", "-224,\"Illegal parameter value;Value out of range\""},
        {"SOUR:RES 1e99", "", "-224,\"Illegal parameter value;Value out of range\""},
        {"SOUR:RES 1e999", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES 1e-99;RES?", "0.0\n", "0,\"No error\""},
        {"SOUR:RES 1e99999999999999999999", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES 1e10", "", "-224,\"Illegal parameter value;Value out of range\""},
        {"SOUR:RES 1e", "", "-102,\"Syntax error;Illegal unit\""},
        {"SOUR:RES -", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:CHAN99999999999:VAL 1", "", "-114,\"Header suffix out of range\""},
        {"SOUR:CHAN99999999999999999999999999:VAL?", "\n", "-114,\"Header suffix out of range\""},
        {"SYST:ERR99999999999?", "", "-113,\"Undefined header;SYST:ERR99999999999\""},
        {"?", "", "-113,\"Undefined header\""},
        {" ; ; ", "", "-113,\"Undefined header; \""},
        {"*", "", "-113,\"Undefined header;*\""},
        {":", "", "-113,\"Undefined header;:\""},
        {"::::?", "", "-113,\"Undefined header;::::\""},
        {"SOUR:RES:SWIT:MODE ''", "", "-102,\"Syntax error;Illegal mnemonic\""},
        {"*ESE #HFFFFFFFFFFFFFFFFFFFFFFFF", "", "-224,\"Illegal parameter value;Value out of range\""},
        {"*ESE #B", "", "-102,\"Syntax error;Number expected\""},
        {bytes("\xff\xfe\x80", 3), "", "-113,\"Undefined header;\xff\xfe\x80\""},
    };
    for (const HostileCase& c : cases)
    {
        EXPECT_EQ(send(c.message), c.reply) << c.message;
        const std::string e = errors();
        EXPECT_EQ(e.substr(0, std::string(c.firstError).size()), c.firstError) << c.message;
        EXPECT_FALSE(parser.m_MoreReplyPending);
        EXPECT_EQ(parser.m_BytesStillExpected, 0u);
        // Still answering normally afterwards.
        EXPECT_EQ(send("*ESE?"), "0\n") << c.message;
    }
}
TEST_F(HostileInputTest, BlockLongerThanEverythingSentWaitsBoundedAndIsCancelledByDummy)
{
    EXPECT_EQ(send("TEST:BYT #9999999999abc"), "");
    EXPECT_EQ(parser.m_BytesStillExpected, 999999996u);
    EXPECT_EQ(send("*ESE 5;*ESE?"), ""); // taken as block data
    EXPECT_EQ(parser.m_BytesStillExpected, 999999984u);
    EXPECT_EQ(send("dummy"), "");
    EXPECT_EQ(send("*ESE?"), "0\n");
    EXPECT_EQ(send("TEST:BYT?").substr(0, 4), "#215");
    EXPECT_EQ(errors(), "0,\"No error\"");
    // Length digits missing or not digits: a syntax error, nothing expected.
    for (const char* m : {"TEST:BYT #3", "TEST:BYT #3ab", "TEST:BYT #0", "TEST:BYT #2x1abc"})
    {
        EXPECT_EQ(send(m), "") << m;
        EXPECT_EQ(errors().substr(0, 4), "-102") << m;
        EXPECT_EQ(parser.m_BytesStillExpected, 0u) << m;
    }
}
} // namespace
