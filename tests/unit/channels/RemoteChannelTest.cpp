#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/Error.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/Usb.h"
#include "FirmwareTest.h"

#include <string>
#include <vector>

namespace
{
// Counts what the channel asks of its transport.
class ProbeChannel : public RemoteChannel
{
public:
    ProbeChannel() : RemoteChannel(USBTMC, new TransmitFifo) {}
    void DisableReceive() override { ++disables; }
    void EnableReceive() override { ++enables; }
    int disables = 0;
    int enables = 0;
};

class RemoteChannelTest : public FirmwareTest
{
protected:
    static void feed(RemoteChannel& c, const std::string& bytes, bool messageEnd = false)
    {
        std::vector<uint8_t> copy(bytes.begin(), bytes.end());
        c.BuildCommand(copy.data(), static_cast<uint32_t>(copy.size()), messageEnd);
    }
    static std::vector<std::string> drain(RemoteChannel& c)
    {
        std::vector<std::string> out;
        while (CCommandQueue::Entry* e = c.GetCommand())
            out.emplace_back(reinterpret_cast<const char*>(e->text), e->length);
        return out;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(RemoteChannelTest, CutsTheStreamIntoCommands)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> chunks;
        bool messageEnd;
        Lines expected;
    };
    const Case cases[] = {
        {"line feed ends a command", {"*IDN?\n"}, false, {"*IDN?"}},
        {"carriage return and NUL are dropped", {std::string("*R\rS\0T\n", 7)}, false, {"*RST"}},
        {"units stay together", {"*CLS;*ESE 1\n"}, false, {"*CLS;*ESE 1"}},
        {"split across chunks", {"SOUR:R", "ES 1", "00\nSOUR:RES?\n"}, false, {"SOUR:RES 100", "SOUR:RES?"}},
        {"empty lines queue nothing", {"\n\n*IDN?\n\n"}, false, {"*IDN?"}},
        {"stream waits for its line feed", {"*RST"}, false, {}},
        {"message end completes", {"*RST"}, true, {"*RST"}},
        {"NUL after text ends a message", {std::string("*RST\0garbage", 12)}, true, {"*RST", "garbage"}},
        {"# before a non-digit is plain text", {"A #A\n"}, false, {"A #A"}},
        {"# as last byte of a chunk is plain text", {"A #", "1\n"}, false, {"A #1"}},
        {"message end right before a NUL", {std::string("*RST\0", 5)}, true, {"*RST"}},
        {"message end after a dropped byte", {"*RST\r"}, true, {"*RST"}},
        {"carriage return between chunks", {"*R", "\rST", "\n"}, false, {"*RST"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemoteChannelCdc channel(new TransmitFifo);
        for (const std::string& chunk : c.chunks)
            feed(channel, chunk, c.messageEnd);
        EXPECT_EQ(drain(channel), c.expected);
        EXPECT_EQ(Error::Count(), 0);
    }
}

TEST_F(RemoteChannelTest, CdcPacketsTurnCarriageReturnIntoLineFeed)
{
    RemoteChannelCdc channel(new TransmitFifo);
    RemoteChannels::add(&channel);
    char packet[] = "*IDN?\r\n*RST\r";
    Usb::handleReceiveCdc(packet, static_cast<int>(sizeof packet - 1));
    EXPECT_EQ(drain(channel), (Lines{"*IDN?", "*RST"}));

    // A packet longer than the endpoint's 64 bytes is cut there.
    std::string big(70, 'A');
    big[63] = '\n';
    Usb::handleReceiveCdc(big.data(), static_cast<int>(big.size()));
    EXPECT_EQ(drain(channel), (Lines{std::string(63, 'A')}));
    EXPECT_NE(takeTrace().find("Usb: Buffer overrun   "), std::string::npos);
}

TEST_F(RemoteChannelTest, BlocksArriveAsHeaderAndEntriesOfAtMost200Bytes)
{
    RemoteChannelCdc channel(new TransmitFifo);
    std::string data100(100, '\n'); // block bytes are raw: line feeds do not end anything
    feed(channel, "SYST:DATA #3100" + data100 + "\n*IDN?\n");
    EXPECT_EQ(drain(channel), (Lines{"SYST:DATA #3100", data100, "*IDN?"}));

    std::string data450;
    for (int i = 0; i < 450; ++i)
        data450.push_back(static_cast<char>(i));
    feed(channel, "X #3450");
    for (size_t at = 0; at < data450.size(); at += 64) // as USB packets
        feed(channel, data450.substr(at, 64));
    feed(channel, "\n");
    EXPECT_EQ(drain(channel),
              (Lines{"X #3450", data450.substr(0, 200), data450.substr(200, 200), data450.substr(400)}));
    EXPECT_EQ(Error::Count(), 0);
}

TEST_F(RemoteChannelTest, UnreadableBlockHeadersGiveInvalidBlockDataAndTheChannelBack)
{
    const char* headers[] = {"X #0abc\n", "X #10\n", "X #2A5\n", "X #3\n", "X #31x0\n"};
    for (const char* header : headers)
    {
        SCOPED_TRACE(header);
        RemoteChannelCdc channel(new TransmitFifo);
        feed(channel, header);
        feed(channel, "*IDN?\n");
        EXPECT_EQ(drain(channel), Lines{"*IDN?"});
        EXPECT_EQ(Error::All(), "-161,\"Invalid block data;Invalid block data\"");
    }
}

TEST_F(RemoteChannelTest, BlockThatStopsArrivingIsGivenUpWithDummy)
{
    RemoteChannelCdc channel(new TransmitFifo);
    feed(channel, "X #3100");
    feed(channel, std::string(10, 'b'));
    advanceMs(RemoteChannel::kBlockIdleTimeoutMs - 100);
    feed(channel, "c"); // still part of the block
    advanceMs(RemoteChannel::kBlockIdleTimeoutMs + 1);
    feed(channel, "*IDN?\n");
    EXPECT_EQ(drain(channel), (Lines{"X #3100", "dummy", "*IDN?"}));
    EXPECT_EQ(Error::All(), "-161,\"Invalid block data;Invalid block data\"");
    EXPECT_NE(takeTrace().find("Block incomplete: 11 of 100 bytes"), std::string::npos);
}

TEST_F(RemoteChannelTest, OverlongCommandIsDroppedAndReportedButTheChannelGoesOn)
{
    RemoteChannelCdc channel(new TransmitFifo);
    feed(channel, std::string(250, 'A') + "\n*IDN?\n");
    EXPECT_EQ(drain(channel), Lines{"*IDN?"});
    EXPECT_EQ(Error::All(), "-102,\"Syntax error;Command too long\"");
    const std::string trace = takeTrace();
    size_t drops = 0;
    const std::string dropLine = "\x1b[1;31mCommand too long"; // the error queue traces its entry too
    for (size_t at = trace.find(dropLine); at != std::string::npos; at = trace.find(dropLine, at + 1))
        ++drops;
    EXPECT_EQ(drops, 50u);

    // Exactly 200 characters still fit; a block header that would overflow the buffer does not.
    feed(channel, std::string(200, 'B') + "\n");
    EXPECT_EQ(drain(channel), Lines{std::string(200, 'B')});
    feed(channel, std::string(197, 'C') + " #3100" + std::string(100, 'd') + "\n*RST\n");
    EXPECT_EQ(drain(channel), Lines{"*RST"});
    EXPECT_EQ(Error::All(), "-102,\"Syntax error;Command too long\"");
}

TEST_F(RemoteChannelTest, FullQueueLosesTheCommandWithOverrun)
{
    RemoteChannelCdc channel(new TransmitFifo);
    for (int i = 0; i < 20; ++i)
        feed(channel, "C" + std::to_string(i) + "\n");
    EXPECT_EQ(channel.queue.size(), 19u);
    EXPECT_EQ(Error::All(), "-310,\"System error;Command queue overrun\"");
    EXPECT_NE(takeTrace().find("Command queue full"), std::string::npos);
    // The entry taken last stays intact while the next one is queued into the freed slot.
    CCommandQueue::Entry* first = channel.GetCommand();
    feed(channel, "NEXT\n");
    EXPECT_STREQ(reinterpret_cast<const char*>(first->text), "C0");
    Lines rest = drain(channel);
    ASSERT_EQ(rest.size(), 19u);
    EXPECT_EQ(rest.front(), "C1");
    EXPECT_EQ(rest.back(), "NEXT");
}

TEST_F(RemoteChannelTest, BlockIntoANearlyFullQueueHoldsTheTransportBack)
{
    ProbeChannel channel;
    for (int i = 0; i < 16; ++i)
        feed(channel, "C\n");
    feed(channel, "X #3600" + std::string(600, 'z'), true);
    EXPECT_EQ(channel.queue.size(), 19u);
    EXPECT_GE(channel.disables, 1);
    // A reset keeps the transport held back until the main loop has skipped what it dropped.
    channel.IOReset();
    EXPECT_EQ(channel.enables, 0);
    EXPECT_TRUE(drain(channel).empty());
    channel.EnableReceive(); // as every main-loop pass ends
    EXPECT_EQ(channel.enables, 1);
    feed(channel, "*IDN?\n");
    EXPECT_EQ(drain(channel), Lines{"*IDN?"});
}

// The receive interrupt resets the channel while the main loop takes and parses commands.
TEST_F(RemoteChannelTest, AResetDropsWhatWasQueuedAndNeverTheEntryInUseOrLaterOnes)
{
    RemoteChannelCdc channel(new TransmitFifo);
    feed(channel, "OLD1\nOLD2\n");
    CCommandQueue::Entry* inUse = channel.GetCommand();
    channel.IOReset();
    for (int i = 0; i < 18; ++i)
        feed(channel, "NEW" + std::to_string(i) + "\n");
    EXPECT_STREQ(reinterpret_cast<const char*>(inUse->text), "OLD1");
    Lines rest = drain(channel);
    ASSERT_EQ(rest.size(), 18u);
    EXPECT_EQ(rest.front(), "NEW0");

    // A reset of an empty queue, and the next host's command taken before the main loop looked:
    // that command is not taken twice.
    channel.IOReset();
    feed(channel, "ONCE\n");
    EXPECT_EQ(drain(channel), Lines{"ONCE"});
    channel.IOReset();
    feed(channel, "A\n");
    channel.queue.front(); // taken without the skip, as if the reset came just after the look
    channel.queue.pop_front();
    EXPECT_TRUE(drain(channel).empty());
}

TEST_F(RemoteChannelTest, ChannelsAreNumberedAndSelectedByTypeMask)
{
    RemoteChannelCdc cdc(new TransmitFifo);
    ProbeChannel tmc;
    RemoteChannels::add(&cdc);
    RemoteChannels::add(&tmc);
    EXPECT_EQ(cdc.id, 1);
    EXPECT_EQ(tmc.id, 2);
    EXPECT_EQ(RemoteChannels::getChannels(RemoteChannel::CDC), std::vector<RemoteChannel*>{&cdc});
    EXPECT_EQ(RemoteChannels::getChannels(255), (std::vector<RemoteChannel*>{&cdc, &tmc}));
    // A channel without a handle is closed, the CDC channel is always open.
    EXPECT_EQ(RemoteChannels::getOpenChannels(255), std::vector<RemoteChannel*>{&cdc});
    int h = 0;
    tmc.open(&h);
    EXPECT_EQ(RemoteChannels::getOpenChannels(255).size(), 2u);
    tmc.close();
    EXPECT_STREQ(RemoteChannel::typeText(RemoteChannel::WIFI), "WIFI");
    EXPECT_STREQ(RemoteChannel::typeText(3), "UNDEFINED");
}

TEST(TransmitFifo, MessageAvailableBitFollowsUnsentBytes)
{
    PowerOnState::restoreAll();
    TransmitFifo fifo;
    auto mav = [] { return (ScpiStatus::Stb.value >> ScpiStatus::StbMessageAvailable) & 1; };
    uint8_t reply[] = "1234\n";
    fifo.Push(reply, 5);
    EXPECT_EQ(mav(), 1);
    EXPECT_EQ(fifo.GetNumEmptyBytes(), TransmitFifo::kSize - 5);
    EXPECT_EQ(fifo.pop(2)[0], '1');
    EXPECT_EQ(fifo.unsentBytes(), 3u);
    EXPECT_EQ(mav(), 1);
    EXPECT_EQ(fifo.pop(3)[0], '3');
    // Emptied: it starts again at the front.
    EXPECT_EQ(mav(), 0);
    EXPECT_EQ(fifo.writeIndex, 0u);
    EXPECT_EQ(fifo.readIndex, 0u);
}
} // namespace
