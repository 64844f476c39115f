#include "BaseSystem/Error.h"
#include "BaseSystem/ScpiStatus.h"
#include "FirmwareTest.h"

#include <utility>
#include <vector>

namespace
{
class ErrorQueueTest : public FirmwareTest
{
protected:
    static bool errorBit() { return (ScpiStatus::Stb.value & (1u << ScpiStatus::StbErrorQueue)) != 0; }
    static Error::errnumber code(int c) { return static_cast<Error::errnumber>(c); }
};

TEST_F(ErrorQueueTest, EmptyQueueReportsNoError)
{
    EXPECT_EQ(Error::Count(), 0);
    EXPECT_EQ(Error::Next(), "0,\"No error\"");
    EXPECT_EQ(Error::All(), "0,\"No error\"");
    EXPECT_FALSE(errorBit());
}

TEST_F(ErrorQueueTest, CodeZeroChangesNothing)
{
    Error::Signal(Error::Info());
    EXPECT_EQ(Error::Count(), 0);
    EXPECT_FALSE(errorBit());

    Error::Signal({Error::UndefinedHeader, "FOO"});
    Error::Signal({Error::NoError, "ignored"});
    EXPECT_EQ(Error::Count(), 1);
    EXPECT_TRUE(errorBit());
    EXPECT_EQ(takeTrace().find("ignored"), std::string::npos);
}

TEST_F(ErrorQueueTest, ReplyFormatsCodeTextAndInfo)
{
    Error::Signal({Error::UndefinedHeader});
    Error::Signal({Error::SystemError, "Command queue overrun"});
    Error::Signal({code(-999), "x"});
    Error::Signal({Error::UnrecoverableErrorRestartedFirmware});
    EXPECT_EQ(Error::Next(), "-113,\"Undefined header\"");
    EXPECT_EQ(Error::Next(), "-310,\"System error;Command queue overrun\"");
    EXPECT_EQ(Error::Next(), "-999,\"unknown error;x\"");
    EXPECT_EQ(Error::Next(), "-900,\"Unrecoverable error: restarted firmware.\"");
    EXPECT_EQ(Error::Next(), "0,\"No error\"");
}

TEST_F(ErrorQueueTest, OnlyAnExactRepeatOfTheNewestEntryIsSuppressed)
{
    using namespace std::string_literals;
    using Signals = std::vector<std::pair<int, std::string>>;
    const struct
    {
        const char* name;
        Signals signals;
        std::string all;
    } cases[] = {
        {"same code and info", {{-113, "A"}, {-113, "A"}}, "-113,\"Undefined header;A\""},
        {"same code, other info",
         {{-113, "A"}, {-113, "B"}},
         "-113,\"Undefined header;A\",-113,\"Undefined header;B\""},
        {"info is a prefix",
         {{-113, "AB"}, {-113, "A"}},
         "-113,\"Undefined header;AB\",-113,\"Undefined header;A\""},
        {"A B A",
         {{-113, ""}, {-222, ""}, {-113, ""}},
         "-113,\"Undefined header\",-222,\"Data out of range\",-113,\"Undefined header\""},
        {"same info, other code",
         {{-113, "A"}, {-114, "A"}},
         "-113,\"Undefined header;A\",-114,\"Header suffix out of range;A\""},
        {"info with NUL byte",
         {{-113, std::string("A\0B", 3)}, {-113, std::string("A\0C", 3)}},
         "-113,\"Undefined header;A\0B\",-113,\"Undefined header;A\0C\""s},
    };
    for (const auto& c : cases)
    {
        Error::clear();
        for (const auto& [number, info] : c.signals)
            Error::Signal({code(number), info});
        EXPECT_EQ(Error::All(), c.all) << c.name;
    }
}

TEST_F(ErrorQueueTest, RepeatIsQueuedAgainOnceTheFirstWasRead)
{
    Error::Signal({Error::UndefinedHeader, "FOO"});
    EXPECT_EQ(Error::Next(), "-113,\"Undefined header;FOO\"");
    Error::Signal({Error::UndefinedHeader, "FOO"});
    EXPECT_EQ(Error::Count(), 1);
}

TEST_F(ErrorQueueTest, EleventhErrorBecomesOverflowEntryAndLaterOnesAreLost)
{
    std::string expected;
    for (int i = 0; i < 12; ++i)
    {
        Error::Signal({Error::DataOutOfRange, std::to_string(i)});
        if (i < 10)
            expected += "-222,\"Data out of range;" + std::to_string(i) + "\",";
    }
    expected += "-350,\"Queue overflow;Error queue full\"";
    EXPECT_EQ(Error::Count(), 11);
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("Signal error: Data out of range \"9\""), std::string::npos);
    EXPECT_NE(trace.find("Error queue full"), std::string::npos);
    EXPECT_EQ(trace.find("\"10\""), std::string::npos);
    EXPECT_EQ(trace.find("\"11\""), std::string::npos);

    EXPECT_EQ(Error::All(), expected);
    EXPECT_EQ(Error::Count(), 0);
    EXPECT_FALSE(errorBit());
}

// Reading makes room: a new error goes in before the overflow entry, which stays last and single.
TEST_F(ErrorQueueTest, ReadingFromAFullQueueMakesRoomForNewErrors)
{
    for (int i = 0; i < 11; ++i)
        Error::Signal({Error::DataOutOfRange, std::to_string(i)});
    EXPECT_EQ(Error::Next(), "-222,\"Data out of range;0\"");
    EXPECT_EQ(Error::Next(), "-222,\"Data out of range;1\"");
    EXPECT_EQ(Error::Count(), 9);
    Error::Signal({Error::UndefinedHeader, "new"});
    Error::Signal({Error::UndefinedHeader, "new"});
    Error::Signal({Error::SyntaxError, "newer"});
    EXPECT_EQ(Error::Count(), 11);
    Error::Signal({Error::SyntaxError, "lost"});
    EXPECT_EQ(Error::Count(), 11);
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(Error::Next(), "-222,\"Data out of range;" + std::to_string(i) + "\"");
    EXPECT_EQ(Error::Next(), "-113,\"Undefined header;new\"");
    EXPECT_EQ(Error::Next(), "-102,\"Syntax error;newer\"");
    EXPECT_EQ(Error::Next(), "-350,\"Queue overflow;Error queue full\"");
    EXPECT_EQ(Error::Count(), 0);

    // After the overflow entry was read, the queue is an ordinary one again.
    for (int i = 0; i < 12; ++i)
        Error::Signal({Error::DataOutOfRange, std::to_string(i)});
    EXPECT_EQ(Error::Count(), 11);
    Error::clear();
    Error::Signal({Error::DataOutOfRange, "after clear"});
    EXPECT_EQ(Error::All(), "-222,\"Data out of range;after clear\"");
}

TEST_F(ErrorQueueTest, StatusBitTwoFollowsTheQueue)
{
    Error::Signal({Error::UndefinedHeader});
    Error::Signal({Error::SyntaxError});
    EXPECT_TRUE(errorBit());
    Error::Next();
    EXPECT_TRUE(errorBit());
    Error::Next();
    EXPECT_FALSE(errorBit());

    Error::Signal({Error::SyntaxError});
    Error::clear();
    EXPECT_FALSE(errorBit());
    EXPECT_EQ(Error::Count(), 0);

    // clear also drops a bit that was set behind the queue's back
    ScpiStatus::Stb.SetBit(ScpiStatus::StbErrorQueue, true);
    Error::clear();
    EXPECT_FALSE(errorBit());
}

TEST_F(ErrorQueueTest, EverySignalRaisesTheServiceRequestAgain)
{
    struct Observer : ScpiStatus::ISrqObserver
    {
        std::vector<uint8_t> bytes;
        void notifySrq(uint8_t statusByte) override { bytes.push_back(statusByte); }
    } observer;
    ScpiStatus::registerSrqObserver(&observer);
    ScpiStatus::Stb.enable = 1u << ScpiStatus::StbErrorQueue;

    Error::Signal({Error::UndefinedHeader});
    Error::Signal({Error::UndefinedHeader}); // suppressed, but bit 2 is set again
    EXPECT_EQ(observer.bytes, (std::vector<uint8_t>{0x44, 0x44}));
    EXPECT_EQ(Error::Count(), 1);
    ScpiStatus::unregisterSrqObserver(&observer);
}

TEST(ErrorTexts, LookupIsByExactCode)
{
    const std::pair<int, const char*> cases[] = {
        {0, "No error"},
        {-100, "Command error"},
        {-225, "Out of memory"},
        {-291, "Out of memory"},
        {-321, "Out of memory"},
        {-260, "Expression error"},
        {-274, "Macro parameter error"},
        {-314, "Save/recall memory lost"},
        {-902, "Firmware update failed."},
        {1, nullptr},
        {-99, nullptr},
        {-106, nullptr},
        {-903, nullptr},
        {-32768, nullptr},
    };
    for (const auto& [number, text] : cases)
    {
        const char* found = Error::textOf(number);
        if (text)
            EXPECT_STREQ(found, text) << number;
        else
            EXPECT_EQ(found, nullptr) << number;
    }
}
} // namespace
