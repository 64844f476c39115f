#include "BaseSystem/MainLoop.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/System.h"
#include "BaseSystem/Usb.h"
#include "FirmwareTest.h"
#include "HalCortex.h"
#include "HalTick.h"
#include "UsbTestHost.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// The started instrument, with what the CDC channel sends captured instead of a terminal.
class MainLoopTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        restartBoard(true);
        startInstrument();
        ASSERT_TRUE(m_usb.attach()); // the CDC channel's replies leave through the USB device
        takeTrace();
    }
    void TearDown() override
    {
        m_usb.detach();
        FirmwareTest::TearDown();
    }

    // Bytes from the host as USB packets of at most 64 bytes.
    static void hostSends(const std::string& text)
    {
        for (size_t at = 0; at < text.size(); at += Usb::kCdcPacketSize)
        {
            std::string packet = text.substr(at, Usb::kCdcPacketSize);
            Usb::handleReceiveCdc(packet.data(), static_cast<int>(packet.size()));
        }
    }
    std::string passes(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            mainLoopPass();
            advanceMs(1);
        }
        return m_usb.takeCdc();
    }
    static RemoteChannel& cdc() { return *RemoteChannels::first(RemoteChannel::CDC); }

    UsbTestHost m_usb;
};

TEST_F(MainLoopTest, StartOpensTheCdcChannelAndUnmasksUsbLast)
{
    ASSERT_EQ(RemoteChannels::getChannels(255).size(), 2u);
    EXPECT_EQ(cdc().id, 1);
    EXPECT_EQ(RemoteChannels::getChannels(255)[1]->type, RemoteChannel::USBTMC);
    EXPECT_TRUE(cdc().isOpen());
    EXPECT_TRUE(Sim::irqEnabled(OTG_FS_IRQn));
}

TEST_F(MainLoopTest, RepliesOfOnePassArriveWholeAndInOrder)
{
    hostSends("*IDN?\nSOUR:RES 5;RES?\nFOO?\nSOUR:RES:ACT?;*OPC?\n*IDN?\n");
    EXPECT_EQ(cdc().queue.size(), 5u);
    const std::string out = passes();
    EXPECT_EQ(out, "\"VELIR-584587,1.4.2\"\n5.0\n4.98,1\n\"VELIR-584587,1.4.2\"\n") << out;
    EXPECT_TRUE(cdc().queue.empty());
}

TEST_F(MainLoopTest, BlockOfARefusedCommandIsNeverRunAsCommands)
{
    // The block's bytes read like a command; the header before them is unknown.
    hostSends("SOUR:RES 100\nFOO #210SOUR:RES 7\nSOUR:RES?;:SYST:ERR:ALL?\n");
    const std::string out = passes(3);
    EXPECT_EQ(out, "100.0,\"-113,\"Undefined header;FOO\"\"\n") << out;
}

TEST_F(MainLoopTest, LongRepliesAreSpreadOverPassesAndNoneIsCut)
{
    // Nineteen header listings of about 1.2 kB each are far more than one transmit FIFO holds.
    std::string commands;
    for (int i = 0; i < 19; ++i)
        commands += "SYST:HELP:HEAD?\n";
    hostSends(commands);
    ASSERT_EQ(cdc().queue.size(), 19u);
    std::string first = passes();
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first[0], '#');
    const size_t digits = static_cast<size_t>(first[1] - '0');
    const size_t block = 2 + digits + std::stoul(first.substr(2, digits)) + 1; // header, bytes, line feed
    std::string all = first + passes(30);
    EXPECT_EQ(all.size(), 19 * block);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(all.substr(static_cast<size_t>(i) * block, block), first.substr(0, block)) << i;
    EXPECT_EQ(Error::Count(), 0);
    EXPECT_EQ(takeTrace().find("cut"), std::string::npos);
}

TEST_F(MainLoopTest, CommandsAreTracedUpTo99Bytes)
{
    const std::string traced = "SOUR:RES 1;" + std::string(99 - 11 - 4, ' ') + "*OPC";
    const std::string untraced = traced + " ";
    ASSERT_EQ(traced.size(), 99u);
    hostSends(traced + "\n" + untraced + "\n");
    passes();
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("CDC1: <" + traced + ">"), std::string::npos);
    EXPECT_EQ(trace.find("CDC1: <" + untraced + ">"), std::string::npos);
}

TEST_F(MainLoopTest, RemoteActivityWakesTheBacklight)
{
    Touchscreen::setBacklightOff();
    hostSends("*OPC?\n");
    EXPECT_EQ(passes(), "1\n");
    EXPECT_TRUE(Touchscreen::isBacklightOn());
}

// SYSTem:SLEep puts the unit to sleep; the next command on either USB function wakes it and is
// answered.
TEST_F(MainLoopTest, ACommandOverEitherUsbFunctionEndsASleep)
{
    struct Case
    {
        const char* what;
        uint8_t endpoint;
        std::vector<uint8_t> bytes;
        const char* traced;
    };
    std::vector<uint8_t> usbtmc = usbtmcBulkHeader(1, 1, 6);
    for (char c : std::string("*IDN?\n\0\0"))
        usbtmc.push_back(static_cast<uint8_t>(c));
    const Case cases[] = {
        {"CDC", 0x02, {'*', 'I', 'D', 'N', '?', '\n'}, "CDC1: <*IDN?>"},
        {"USBTMC", 0x01, usbtmc, "USBTMC2: <*IDN?>"},
    };
    for (const auto& c : cases)
    {
        hostSends("SYST:SLE\n");
        bool asleep = false;
        Sim::schedule(Sim::nowNs() + 2'000'000'000ull,
                      [&]
                      {
                          asleep = SYSTEM::isSleeping();
                          auto t = std::make_unique<Sim::UsbTransfer>();
                          t->endpoint = c.endpoint;
                          t->data = c.bytes;
                          m_usb.controller().submit(std::move(t));
                      });
        const std::string replies = passes(3);
        if (c.endpoint == 0x02)
        {
            EXPECT_EQ(replies, "\"VELIR-584587,1.4.2\"\n");
        }
        EXPECT_TRUE(asleep) << c.what;
        EXPECT_FALSE(SYSTEM::isSleeping()) << c.what;
        const std::string trace = takeTrace();
        EXPECT_NE(trace.find("waking up"), std::string::npos) << c.what << trace;
        EXPECT_NE(trace.find(c.traced), std::string::npos) << c.what << trace;
    }
}

// A reset of the channel (a host that left, a device clear) comes in the interrupt, at any moment.
TEST_F(MainLoopTest, AReplyMadeBeforeAResetNeverReachesTheNextHost)
{
    // The reset lands while the relays of the second command switch, after *IDN? has answered.
    hostSends("*IDN?\nSOUR:RES 5\n");
    Sim::schedule(Sim::nowNs() + 1'000'000ull, [] { cdc().IOReset(); });
    EXPECT_EQ(passes(), "");
    EXPECT_NE(takeTrace().find("CDC1: reply of 21 bytes dropped after a reset"), std::string::npos);
    hostSends("SYST:ERR:COUN?\n");
    EXPECT_EQ(passes(), "0\n");
}

TEST_F(MainLoopTest, FormatSettingsBelongToTheChannelParser)
{
    hostSends("FORM:DATA PACK\nFORM:DATA?\n");
    EXPECT_EQ(passes(), "PACK\n");
    EXPECT_EQ(cdc().parser.m_DataFormat, 1);
}
} // namespace

namespace
{
// At most one pass per millisecond tick: a short pass waits for the next tick; one that ran into
// a later tick (a relay change of 90 ms) is followed at once, as that tick has had no pass yet.
class PacingTest : public FirmwareTest
{
};

TEST_F(PacingTest, APassThatRanIntoALaterTickIsFollowedAtOnce)
{
    constexpr uint64_t kTick = 1'000'000;
    Hal::waitForNextTick(); // the first pass of a tick
    const uint64_t start = Sim::nowNs();
    advanceMs(0.3);
    Hal::waitForNextTick();
    EXPECT_EQ(Sim::nowNs(), (start / kTick + 1) * kTick) << "a short pass waits for the next tick";

    advanceMs(90.4);
    const uint64_t ended = Sim::nowNs();
    Hal::waitForNextTick();
    EXPECT_EQ(Sim::nowNs(), ended) << "a long pass is followed at once";
    advanceMs(0.1);
    Hal::waitForNextTick();
    EXPECT_EQ(Sim::nowNs(), (ended / kTick + 1) * kTick) << "and the pass after that waits again";
}
} // namespace
