#include "TestTree.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace
{
struct MessageCase
{
    const char* message;
    const char* reply;
    const char* errors; // the whole error queue afterwards
};

class ScpiParserTest : public ScpiTest
{
protected:
    void expectCases(const std::vector<MessageCase>& cases)
    {
        for (const MessageCase& c : cases)
        {
            EXPECT_EQ(send(c.message), c.reply) << c.message;
            EXPECT_EQ(errors(), c.errors) << c.message;
        }
    }
};

const char* const kNoError = "0,\"No error\"";

TEST_F(ScpiParserTest, RepliesEndWithOneLineFeedAndJoinWithComma)
{
    expectCases({
        {"*IDN?\r\n", "\"VELIR-000042,1.4.2\"\n", kNoError},
        {"*IDN?;*IDN?", "\"VELIR-000042,1.4.2\",\"VELIR-000042,1.4.2\"\n", kNoError},
        {"SYST:ERR?;ERR?", "\"0,\"No error\"\",\"0,\"No error\"\"\n", kNoError},
        {"*ESE 3;*ESE?", "3\n", kNoError},
        {"", "", kNoError},
        {"  ;;*ESE?", "3\n", kNoError},
    });
}

TEST_F(ScpiParserTest, HeadersAreCompletedWithThePathOfThePreviousUnit)
{
    expectCases({
        {"SOUR:RES 100;RES?", "100.0\n", kNoError},
        {"SOUR:RES 200;SOUR:RES?", "", "-113,\"Undefined header;SOUR:SOUR:RES\""},
        {"SOUR:RES?", "200.0\n", kNoError}, // the set before the failing unit took effect
        {"*RST;SOUR:RES?", "0\n", kNoError},
        {"SOUR:RES:SWIT:MODE MAKE;MODE?", "MAKE\n", kNoError},
        {"FORM:DATA PACK;DATA?", "PACK\n", kNoError},
        {"FORM:DATA ASC;:FORM:BORD SWAP;BORD?", "SWAP\n", kNoError},
        {"SOUR:RES 1;;RES?", "", "-113,\"Undefined header;SOUR:;RES\""}, // an empty unit is not skipped
    });
}

TEST_F(ScpiParserTest, FirstFailingUnitStopsTheMessageAndIsTheOnlyError)
{
    expectCases({
        {"FOO;*RST", "", "-113,\"Undefined header;FOO\""},
        {"FOO?", "", "-113,\"Undefined header;FOO\""}, // no reply bytes for an undefined query
        {"SOUR:RES 20e6;*RST", "", "-224,\"Illegal parameter value;Value out of range\""},
        {"SOUR:RES:ACT 5", "", "-102,\"Syntax error;Set not allowed\""},
        {"*RST?", "\n", "-102,\"Syntax error;Query not allowed\""},
        {"*IDN? 5", "\n", "-115,\"Unexpected number of parameters\""},
        {"TEST:PAIR 1", "", "-109,\"Missing parameter\""},
        {"TEST:PAIR 1,2,3", "", "-115,\"Unexpected number of parameters\""},
        {"*RST 1", "", "-115,\"Unexpected number of parameters\""},
        {"SOUR:RES", "", "-109,\"Missing parameter\""},
    });
    EXPECT_EQ(tree->resets, 0);
}

TEST_F(ScpiParserTest, MessagesLongerThanOneHundredBytesAreRefusedWhole)
{
    const std::string padding(100 - 7 - 5, ' ');
    const std::string hundred = "*ESE 7;" + padding + "*ESE?";
    ASSERT_EQ(hundred.size(), 100u);
    EXPECT_EQ(send(hundred), "7\n");
    EXPECT_EQ(errors(), kNoError);
    const std::string longer = "*ESE 9;" + padding + " *ESE?";
    ASSERT_EQ(longer.size(), 101u);
    EXPECT_EQ(send(longer), "");
    EXPECT_EQ(errors(), "-102,\"Syntax error;Command too long\"");
    EXPECT_EQ(send("*ESE?"), "7\n"); // nothing of it was executed
}

TEST_F(ScpiParserTest, UnitsAndKeywordsReachTheDoubleParameter)
{
    expectCases({
        {"SOUR:RES 1.5KOHM;RES?", "1500.0\n", kNoError},
        {"SOUR:RES 2mohm;RES?", "2.0e+06\n", kNoError},
        {"SOUR:RES MAX;RES?", "1.0e+07\n", kNoError},
        {"SOUR:RES min;RES?", "0\n", kNoError},
        {"SOUR:RES 1234.5;RES? DEF", "0\n", kNoError},
        {"SOUR:RES? MAX", "1.0e+07\n", kNoError},
        {"SOUR:RES MINIMUM", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES 1.5XYZ", "", "-102,\"Syntax error;Illegal unit\""},
        {"SOUR:RES 1.5 KOHM", "", "-102,\"Syntax error;Float value expected\""},
        {"SOUR:RES? 5", "\n", "-115,\"Unexpected number of parameters\""},
        {"SOUR:RES:SWIT:MODE MIN", "", "-102,\"Syntax error;Illegal mnemonic\""},
        {"*ESE MAX;*ESE?", "255\n", kNoError},
        {"*ESE 256", "", "-224,\"Illegal parameter value;Value out of range\""},
    });
}

TEST_F(ScpiParserTest, NumericSuffixesAddressTheIndexOrAreOutOfRange)
{
    expectCases({
        {"SOUR:CHAN2:VAL 5;:SOUR:CHAN2:VAL?;:SOUR:CHAN1:VAL?", "5,0\n", kNoError},
        {"SOUR:CHAN:VAL?", "0\n", kNoError},
        {"SOUR:CHAN4:VAL 1", "", "-114,\"Header suffix out of range\""},
        {"SOUR:CHAN0:VAL 1", "", "-114,\"Header suffix out of range\""},
        {"SOUR:CHAN99999999999:VAL?", "\n", "-114,\"Header suffix out of range\""},
    });
}

TEST_F(ScpiParserTest, ArgumentsAreSplitAtCommasOutsideQuotes)
{
    expectCases({
        {"TEST:PAIR 1 , 2", "", kNoError},
        {"TEST:TEXT 'a, b';TEXT?", "\"a, b\"\n", kNoError},
        {"TEST:TEXT abc", "", "-102,\"Syntax error;string delimiter expected\""},
        {"TEST:EVEN 5", "", kNoError}, // an argument at an event position is ignored
        {"TEST:EVEN 5,6", "", "-115,\"Unexpected number of parameters\""},
    });
    EXPECT_EQ(tree->pairArgs, (std::vector<long>{1, 2}));
    EXPECT_EQ(tree->triggers, 1);
}

TEST_F(ScpiParserTest, PackedListsFollowTheByteOrder)
{
    EXPECT_EQ(send("TEST:LIST?"), "1,258\n");
    const std::string normal("#18\x01\x00\x00\x00\x02\x01\x00\x00\n", 12);
    const std::string swapped("#18\x00\x00\x00\x01\x00\x00\x01\x02\n", 12);
    EXPECT_EQ(send("FORM:DATA PACK;:TEST:LIST?"), normal);
    EXPECT_EQ(send("FORM:BORD SWAP;:TEST:LIST?"), swapped);
    EXPECT_EQ(send("FORM:BORD NORM;DATA ASC;:TEST:LIST?"), "1,258\n");
    EXPECT_EQ(errors(), kNoError);
}

TEST_F(ScpiParserTest, ReplyContinuationDeliversChunksWithoutLineFeedsUntilTheLast)
{
    EXPECT_EQ(send("TEST:MORE?"), "1");
    EXPECT_TRUE(parser.m_MoreReplyPending);
    EXPECT_EQ(send("*IDN?"), "2"); // the message is not looked at
    EXPECT_TRUE(parser.m_MoreReplyPending);
    EXPECT_EQ(send("dummy"), "3\n"); // the last chunk ends the response
    EXPECT_FALSE(parser.m_MoreReplyPending);
    EXPECT_EQ(send("dummy"), ""); // ignored when nothing is pending
    EXPECT_EQ(send("*IDN?"), "\"VELIR-000042,1.4.2\"\n");
    EXPECT_EQ(errors(), kNoError);
}

TEST_F(ScpiParserTest, BlockContinuationPassesLaterMessagesToTheSetFunction)
{
    EXPECT_EQ(send("TEST:BYT #210hello"), "");
    EXPECT_EQ(parser.m_BytesStillExpected, 5u);
    EXPECT_EQ(send("wor"), "");
    EXPECT_EQ(parser.m_BytesStillExpected, 2u);
    EXPECT_EQ(send("ld*ESE?"), "0\n"); // the rest after the block is parsed as usual
    EXPECT_EQ(parser.m_BytesStillExpected, 0u);
    EXPECT_EQ(send("TEST:BYT?"), "#210helloworld\n");

    EXPECT_EQ(send("TEST:BYT #13ab"), "");
    EXPECT_EQ(send("dummy"), ""); // cancels the continuation
    EXPECT_EQ(send("TEST:BYT?"), "#12ab\n");

    EXPECT_EQ(send(std::string("TEST:BYT #15a;\0\nb", 17)), "");
    EXPECT_EQ(send("TEST:BYT?"), std::string("#15a;\0\nb\n", 9)); // a block takes ';' and NUL
    EXPECT_EQ(errors(), kNoError);

    expectCases({
        {"TEST:BYT #13abcd", "", "-102,\"Syntax error;Definite length block\""},
        {"TEST:BLOC #15ab", "", "-102,\"Syntax error;Too few DBL data\""},
        // An element list after an incomplete block leaves nothing expected.
        {"TEST:BYT 1,#H41,300", "", kNoError},
        {"TEST:BYT?",
         "#13\x01"
         "A,\n",
         kNoError},
    });
    EXPECT_EQ(parser.m_BytesStillExpected, 0u);
}

TEST_F(ScpiParserTest, HelpIsExactlyTheBlockTheTreeBuilds)
{
    const std::string reply = send("SYST:HELP:HEAD?");
    ASSERT_GT(reply.size(), 4u);
    ASSERT_EQ(reply.substr(0, 1), "#");
    const size_t digits = static_cast<size_t>(reply[1] - '0');
    const size_t length = std::stoul(reply.substr(2, digits));
    EXPECT_EQ(reply.size(), 2 + digits + length + 1); // block and the line feed
    EXPECT_NE(reply.find("SOURce:RESistance:ACTual?/qonly/\n"), std::string::npos);
    EXPECT_EQ(reply.back(), '\n');
}

TEST_F(ScpiParserTest, QueryAfterAContinuedReplyInTheSameMessageIsRefused)
{
    EXPECT_EQ(send("TEST:MORE?;*IDN?"), "1");
    EXPECT_EQ(errors(), "-440,\"Query UNTERMINATED after indefinite response\"");
    EXPECT_EQ(send("dummy"), "2");
    EXPECT_EQ(send("dummy"), "3\n");
}

TEST_F(ScpiParserTest, LongHelpIsOneBlockOverSeveralChunks)
{
    std::deque<std::string> headers;
    for (int i = 0; i < 150; ++i)
    {
        headers.push_back("TEST:NODE" + std::to_string(i) + ":WITH:A:RATHER:LONG:NAME");
        tree->add(headers.back().c_str(), {&tree->first}, tree->first.setParameterFunc(), nullptr);
    }
    std::string reply = send("SYST:HELP:HEAD?");
    int chunks = 1;
    while (parser.m_MoreReplyPending && chunks < 10)
    {
        reply += send("dummy");
        ++chunks;
    }
    EXPECT_GE(chunks, 2);
    ASSERT_EQ(reply.substr(0, 2), "#4");
    EXPECT_EQ(std::stoul(reply.substr(2, 4)), reply.size() - 6 - 1);
    EXPECT_EQ(reply.back(), '\n');
    EXPECT_EQ(reply.find('#', 1), std::string::npos); // no second block header
    EXPECT_EQ(errors(), kNoError);
}

// What a host that left had under way (after a channel reset) must not bend the next host's messages.
TEST_F(ScpiParserTest, AbandonedContinuationsLeaveNothingForTheNextHost)
{
    EXPECT_EQ(send("TEST:MORE?"), "1");
    parser.abandonContinuation(tree->commands);
    EXPECT_EQ(send("*ESE?"), "0\n");

    EXPECT_EQ(send("TEST:BYT #210hello"), "");
    parser.abandonContinuation(tree->commands);
    EXPECT_EQ(send("*ESE?"), "0\n"); // a command again, not block bytes

    std::deque<std::string> headers;
    for (int i = 0; i < 150; ++i)
    {
        headers.push_back("TEST:NODE" + std::to_string(i) + ":WITH:A:RATHER:LONG:NAME");
        tree->add(headers.back().c_str(), {&tree->first}, tree->first.setParameterFunc(), nullptr);
    }
    const std::string first = send("SYST:HELP:HEAD?");
    ASSERT_TRUE(parser.m_MoreReplyPending);
    parser.abandonContinuation(tree->commands);
    EXPECT_EQ(send("SYST:HELP:HEAD?"), first); // from its block header again
    EXPECT_EQ(errors(), kNoError);
}

TEST_F(ScpiParserTest, EventQueryReportsUnhandledDataType)
{
    EXPECT_EQ(send("TEST:EVEN?"), "\n");
    EXPECT_EQ(errors(), "-102,\"Syntax error;unhandled data type\"");
}
} // namespace
