// The USBTMC message layer and the CDC transport on the real interface callbacks: bulk headers,
// replies, class requests and notifications, seen from a host on the simulated controller.
#include "FirmwareTest.h"

#include "BaseSystem/Error.h"
#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/RemoteChannelUsbtmc.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/Trace.h"
#include "BaseSystem/Usb.h"
#include "HalCortex.h"
#include "SimUsbHost.h"
#include "SimUsbPort.h"
#include "Usb/UsbDevice.h"
#include "UsbTestHost.h"

#include <memory>
#include <string>
#include <vector>

using Sim::UsbStatus::Ok;
using Sim::UsbStatus::Pipe;
using Sim::UsbStatus::TimedOut;

namespace
{
class UsbtmcTransportTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        Error::clear();
        Sim::UsbPort::resetModel();
        cdc = std::make_unique<RemoteChannelCdc>(new TransmitFifo);
        tmc = std::make_unique<RemoteChannelUsbtmc>();
        RemoteChannels::add(cdc.get());
        RemoteChannels::add(tmc.get());
        MX_USB_DEVICE_Init_COMPOSITE();
        tmc->EnableReceive();
        host.busReset(1);
        ASSERT_EQ(control(0x00, 9, 1, 0, 0).status, Ok);
    }
    void TearDown() override
    {
        host.cancelAll();
        USBD_DeInit(&hUsbDeviceFS);
        HAL_NVIC_DisableIRQ(OTG_FS_IRQn);
        tmc.reset();
        cdc.reset();
        Sim::UsbPort::resetModel();
        FirmwareTest::TearDown();
    }

    static void serve() { Sim::serviceInterrupts(); }
    struct Result
    {
        int status;
        std::vector<uint8_t> data;
    };
    Result control(uint8_t bm, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength)
    {
        Sim::UsbTransfer t;
        t.type = Sim::UsbTransferType::Control;
        t.setup = Sim::usbSetupPacket(bm, bRequest, wValue, wIndex, wLength);
        if (!(bm & 0x80))
            t.data.resize(wLength);
        host.runSync(t, serve, 200);
        return {t.status, t.data};
    }
    Result in(uint8_t ep, uint32_t length, unsigned rounds = 200)
    {
        Sim::UsbTransfer t;
        t.endpoint = ep;
        t.length = length;
        host.runSync(t, serve, rounds);
        return {t.status, t.data};
    }
    int out(uint8_t ep, std::vector<uint8_t> data)
    {
        Sim::UsbTransfer t;
        t.endpoint = ep;
        t.data = std::move(data);
        return host.runSync(t, serve, 200);
    }

    std::unique_ptr<RemoteChannelCdc> cdc;
    std::unique_ptr<RemoteChannelUsbtmc> tmc;
    Sim::UsbHostController host;
};
} // namespace

TEST_F(UsbtmcTransportTest, Capabilities)
{
    const auto r = control(0xA1, 7, 0, 0, 0x18);
    ASSERT_EQ(r.status, Ok);
    const std::vector<uint8_t> expected = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0,
                                           0, 1, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.data, expected);
}

namespace
{
std::vector<uint8_t> message(uint8_t tag, const std::string& text)
{
    auto m = usbtmcBulkHeader(1, tag, static_cast<uint32_t>(text.size()));
    m.insert(m.end(), text.begin(), text.end());
    m.resize((m.size() + 3) & ~size_t(3), 0);
    return m;
}

// Starts a bulk-OUT transfer on endpoint 1 and lets the host put its first packet on the bus.
void submitOut(Sim::UsbHostController& host, std::vector<uint8_t> data)
{
    auto t = std::make_unique<Sim::UsbTransfer>();
    t->endpoint = 0x01;
    t->data = std::move(data);
    host.submit(std::move(t));
    host.poll();
}

// Seventeen queued commands and a transfer of two more: its packet is held back, the interrupt
// masked.
void holdAPacketBack(RemoteChannel& ch, Sim::UsbHostController& host)
{
    for (int i = 0; i < 17; ++i)
        ch.queue.push_back(reinterpret_cast<const uint8_t*>("*CLS"), 4);
    submitOut(host, message(1, "*CLS\n*CLS\n"));
    Sim::serviceInterrupts();
}

std::vector<std::string> drainQueue(RemoteChannel& ch)
{
    std::vector<std::string> out;
    while (CCommandQueue::Entry* e = ch.GetCommand())
        out.emplace_back(reinterpret_cast<const char*>(e->text), e->length);
    return out;
}

uint32_t transferSize(const std::vector<uint8_t>& t)
{
    return t[4] | t[5] << 8 | t[6] << 16 | uint32_t(t[7]) << 24;
}
} // namespace

TEST_F(UsbtmcTransportTest, MessageTransfersBecomeCommandsWhateverTheirSplit)
{
    ASSERT_EQ(out(0x01, message(1, "*IDN?\n")), Ok); // TransferSize 6, two alignment bytes
    EXPECT_EQ(drainQueue(*tmc), std::vector<std::string>{"*IDN?"});

    // TransferSize 100 in two packets (52 + 48 message bytes), and then split by the host into
    // two transfers at every byte boundary: one command, never joined with the next. A header
    // cut in two is no header (the first packet of a transfer carries it): dropped, harmlessly.
    const std::string text = "SOUR:RES 1234.5;" + std::string(83, ' ') + "\n";
    ASSERT_EQ(text.size(), 100u);
    const auto whole = message(2, text);
    for (size_t cut = 1; cut < whole.size(); ++cut)
    {
        ASSERT_EQ(out(0x01, std::vector<uint8_t>(whole.begin(), whole.begin() + cut)), Ok);
        ASSERT_EQ(out(0x01, std::vector<uint8_t>(whole.begin() + cut, whole.end())), Ok);
        ASSERT_EQ(out(0x01, message(3, "*CLS\n")), Ok);
        const auto q = drainQueue(*tmc);
        if (cut < 12)
        {
            EXPECT_EQ(q, std::vector<std::string>{"*CLS"}) << cut;
            continue;
        }
        ASSERT_EQ(q.size(), 2u) << cut;
        EXPECT_EQ(q[0].substr(0, 16), "SOUR:RES 1234.5;") << cut;
        EXPECT_EQ(q[0].size(), 99u) << cut;
        EXPECT_EQ(q[1], "*CLS") << cut;
    }
}

TEST_F(UsbtmcTransportTest, TransferStateChangesAreTracedAtLevelSix)
{
    Trace::Level = 6;
    takeTrace();
    ASSERT_EQ(out(0x01, message(1, std::string(99, ' ') + "\n")), Ok); // packets of 64 and 48 bytes
    std::string reply = "0123\n";
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 2, 1024, 0)), Ok);
    Usb::handleTransmitUsbtmc();
    ASSERT_EQ(in(0x81, 64).status, Ok);
    serve();
    const std::string trace = takeTrace();
    size_t at = 0;
    for (const char* line : {"USBTMC bulk-out: idle -> receiving (message continues)",
                             "USBTMC bulk-out: receiving -> idle (message complete)",
                             "USBTMC bulk-in: idle -> sending (reply started)",
                             "USBTMC bulk-in: sending -> idle (reply completed)"})
    {
        at = trace.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << trace;
    }
}

TEST_F(UsbtmcTransportTest, MalformedHeadersAreDroppedAndTheNextMessageWorks)
{
    auto badTag = message(1, "*RST\n");
    badTag[2] = 0x55;
    EXPECT_EQ(out(0x01, badTag), Ok);
    auto unknown = message(1, "*RST\n");
    unknown[0] = 0x7E; // vendor specific
    EXPECT_EQ(out(0x01, unknown), Ok);
    EXPECT_EQ(out(0x01, {1, 2, 3}), Ok); // shorter than a header
    EXPECT_TRUE(drainQueue(*tmc).empty());
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("UsbHandleReceiveUsbtmc: Tag != TagInverse"), std::string::npos);
    EXPECT_NE(trace.find("UsbHandleReceiveUsbtmc: Unknown Message Type"), std::string::npos);
    // A transfer that announces more than it brings is ended by the next one.
    auto truncated = usbtmcBulkHeader(1, 4, 1000);
    const std::string part = "SYST:ERR?";
    truncated.insert(truncated.end(), part.begin(), part.end());
    EXPECT_EQ(out(0x01, truncated), Ok);
    EXPECT_EQ(out(0x01, message(5, "*IDN?\n")), Ok);
    EXPECT_EQ(drainQueue(*tmc), std::vector<std::string>{"*IDN?"});
}

TEST_F(UsbtmcTransportTest, ReplyWaitsForTheRequestAndEchoesItsTag)
{
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 9, 1024, 0)), Ok);
    EXPECT_EQ(in(0x81, 2048, 30).status, TimedOut); // nothing to send: the host waits
    std::string reply = "VELIR,1.4.2\n";
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    Usb::handleTransmitUsbtmc();
    const auto r = in(0x81, 2048);
    ASSERT_EQ(r.status, Ok);
    ASSERT_EQ(r.data.size(), 12 + reply.size());
    EXPECT_EQ(r.data[0], 2);
    EXPECT_EQ(r.data[1], 9);
    EXPECT_EQ(r.data[2], static_cast<uint8_t>(~9));
    EXPECT_EQ(transferSize(r.data), reply.size());
    EXPECT_EQ(r.data[8], 1); // EOM
    EXPECT_EQ(std::string(r.data.begin() + 12, r.data.end()), reply);
    serve();
    EXPECT_EQ(tmc->fifo->unsentBytes(), 0u);
    EXPECT_FALSE(ScpiStatus::Stb.value & (1u << ScpiStatus::StbMessageAvailable));
}

TEST_F(UsbtmcTransportTest, AReplyOfAPacketMultipleTakesTwoRequestsAndIsNeverCorrupted)
{
    std::string reply(52, 'x');
    reply.back() = '\n';
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    std::string received;
    for (uint8_t tag = 1; tag <= 2; ++tag)
    {
        ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, tag, 1024, 0)), Ok);
        Usb::handleTransmitUsbtmc();
        // The main loop sees unsent bytes until the transfer has left: no next reply over it.
        EXPECT_GT(tmc->fifo->unsentBytes(), 0u);
        const auto r = in(0x81, 2048);
        ASSERT_EQ(r.status, Ok);
        EXPECT_NE(r.data.size() % 64, 0u);
        EXPECT_EQ(r.data[8] & 1, tag == 2 ? 1 : 0);
        received += std::string(r.data.begin() + 12, r.data.begin() + 12 + transferSize(r.data));
        serve();
    }
    EXPECT_EQ(received, reply);
}

TEST_F(UsbtmcTransportTest, ReadStatusByteAnswersOnBothEndpoints)
{
    ScpiStatus::Stb.SetBit(ScpiStatus::StbMessageAvailable, true);
    const auto r = control(0xA1, 128, 5, 0, 3);
    ASSERT_EQ(r.status, Ok);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0x01, 0x05, 0x00}));
    EXPECT_EQ(in(0x84, 2).data, (std::vector<uint8_t>{0x85, 0x10}));
    EXPECT_NE(takeTrace().find("Usb: ClassRequestReadStatusByte 0x85 0x10"), std::string::npos);
}

TEST_F(UsbtmcTransportTest, ServiceRequestWhenAReplyLandsWithMessageAvailableEnabled)
{
    ScpiStatus::Stb.enable = 1u << ScpiStatus::StbMessageAvailable; // *SRE 16
    std::string reply = "1\n";
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(in(0x84, 2).data, (std::vector<uint8_t>{0x81, 0x50}));
}

TEST_F(UsbtmcTransportTest, InitiateClearEmptiesChannelAndErrorQueue)
{
    Error::Signal(Error::Info(Error::SyntaxError));
    ASSERT_EQ(out(0x01, message(1, "*RST\n")), Ok);
    std::string reply = "stale\n";
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(control(0xA1, 5, 0, 0, 1).data, std::vector<uint8_t>{0x01});
    EXPECT_EQ(control(0xA1, 6, 0, 0, 2).data, (std::vector<uint8_t>{0x01, 0x00}));
    EXPECT_EQ(Error::Count(), 0);
    EXPECT_TRUE(drainQueue(*tmc).empty());
    EXPECT_EQ(tmc->fifo->unsentBytes(), 0u);
}

TEST_F(UsbtmcTransportTest, ClearWithAReplyUnderWayHasTheHostDrainItAndKeepsTheNextReply)
{
    std::string stale(100, 's');
    tmc->Push(reinterpret_cast<uint8_t*>(stale.data()), static_cast<uint32_t>(stale.size()));
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 1, 1024, 0)), Ok);
    Usb::handleTransmitUsbtmc(); // under way; the host timed out and clears instead of reading
    EXPECT_EQ(control(0xA1, 5, 0, 0, 1).data, std::vector<uint8_t>{0x01});
    EXPECT_EQ(control(0xA1, 6, 0, 0, 2).data, (std::vector<uint8_t>{0x02, 0x01})); // pending: drain
    // The main loop may answer the host's next query before the host has drained the transfer.
    std::string fresh = "fresh\n";
    tmc->Push(reinterpret_cast<uint8_t*>(fresh.data()), static_cast<uint32_t>(fresh.size()));
    EXPECT_EQ(in(0x81, 4096).status, Ok); // the drain
    serve();
    EXPECT_EQ(control(0xA1, 6, 0, 0, 2).data, (std::vector<uint8_t>{0x01, 0x00}));
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 2, 1024, 0)), Ok);
    Usb::handleTransmitUsbtmc();
    const auto r = in(0x81, 4096);
    ASSERT_EQ(r.status, Ok);
    EXPECT_EQ(r.data[1], 2);
    EXPECT_EQ(std::string(r.data.begin() + 12, r.data.end()), fresh);
}

TEST_F(UsbtmcTransportTest, AbortBulkInDropsAPendingReplyAndEndsTheHostsRead)
{
    // Nothing to abort: FAILED, as the host expects then.
    EXPECT_EQ(control(0xA2, 3, 7, 0x81, 2).data, (std::vector<uint8_t>{0x80, 7}));
    std::string reply = "late reply\n";
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    EXPECT_EQ(control(0xA2, 3, 8, 0x81, 2).data, (std::vector<uint8_t>{0x01, 8}));
    const auto zlp = in(0x81, 1 << 20);
    EXPECT_EQ(zlp.status, Ok);
    EXPECT_TRUE(zlp.data.empty());
    EXPECT_EQ(control(0xA2, 4, 8, 0x81, 8).data[0], 0x01);
    // The next query gets its own reply, not the dropped one.
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 9, 1024, 0)), Ok);
    std::string fresh = "fresh\n";
    tmc->Push(reinterpret_cast<uint8_t*>(fresh.data()), static_cast<uint32_t>(fresh.size()));
    Usb::handleTransmitUsbtmc();
    const auto r = in(0x81, 2048);
    EXPECT_EQ(std::string(r.data.begin() + 12, r.data.end()), fresh);
}

TEST_F(UsbtmcTransportTest, ClassRequestsWithoutAReplyStallAndAreTraced)
{
    EXPECT_EQ(control(0xA1, 160, 1, 0, 1).status, Pipe);  // REN_CONTROL: not offered
    EXPECT_EQ(control(0xA1, 0x55, 0, 0, 1).status, Pipe); // unknown
    const std::string trace = takeTrace();
    EXPECT_NE(trace.find("Class Request RenControl"), std::string::npos);
    EXPECT_NE(trace.find("Class Request Unknown request"), std::string::npos);
    EXPECT_EQ(control(0xA1, 64, 0, 0, 1).data, std::vector<uint8_t>{0x01}); // INDICATOR_PULSE
}

TEST_F(UsbtmcTransportTest, ANewConfigurationDropsWhatTheLastHostLeft)
{
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 1, 1024, 0)), Ok);
    std::string reply(200, 'r');
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    Usb::handleTransmitUsbtmc(); // the host goes away mid-transfer
    host.busReset(1);
    ASSERT_EQ(control(0x00, 9, 1, 0, 0).status, Ok);
    EXPECT_EQ(tmc->fifo->unsentBytes(), 0u);
    ASSERT_EQ(out(0x01, message(2, "*IDN?\n")), Ok);
    EXPECT_EQ(drainQueue(*tmc), std::vector<std::string>{"*IDN?"});
}

TEST_F(UsbtmcTransportTest, AResetWhileAReplyIsStartedLeavesNothingOfIt)
{
    std::string reply = "0123456789\n";
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 1, 4, 0)), Ok); // the first four bytes
    Usb::handleTransmitUsbtmc();
    ASSERT_EQ(in(0x81, 64).status, Ok);
    serve();
    ASSERT_GT(tmc->fifo->readIndex, 0u);
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 2, 1024, 0)), Ok);
    // The host goes away just as the transfer of the rest is taken: the reset is served when the
    // transmit handler lets interrupts in again, before the transfer can start.
    Sim::UsbPort::busReset();
    Usb::handleTransmitUsbtmc();
    EXPECT_EQ(tmc->fifo->readIndex, 0u);
    EXPECT_EQ(tmc->fifo->unsentBytes(), 0u);
    EXPECT_NE(tmc->msgInHeader.MsgID, Usbtmc::REQUEST_DEV_DEP_MSG_IN); // the old host's request is gone
    EXPECT_EQ(takeTrace().find("Fifo"), std::string::npos);
}

TEST_F(UsbtmcTransportTest, AClearWhileAReplyIsStartedLeavesNoTransferToDrain)
{
    std::string reply = "0123456789\n";
    tmc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 1, 1024, 0)), Ok);
    // The host's clear reaches the device just as the transfer is taken: it is served when the
    // transmit handler lets interrupts in again, before the transfer can start.
    auto clear = std::make_unique<Sim::UsbTransfer>();
    clear->type = Sim::UsbTransferType::Control;
    clear->setup = Sim::usbSetupPacket(0xA1, 5, 0, 0, 1);
    clear->data.resize(1);
    host.submit(std::move(clear));
    host.poll();
    Usb::handleTransmitUsbtmc();
    for (int i = 0; i < 20; ++i)
    {
        host.poll();
        serve();
    }
    // Nothing is at the endpoint, so there is nothing for the host to drain, and the next reply
    // leaves on the next request.
    EXPECT_EQ(control(0xA1, 6, 0, 0, 2).data, (std::vector<uint8_t>{0x01, 0x00}));
    std::string next = "42\n";
    tmc->Push(reinterpret_cast<uint8_t*>(next.data()), static_cast<uint32_t>(next.size()));
    ASSERT_EQ(out(0x01, usbtmcBulkHeader(2, 2, 1024, 0)), Ok);
    Usb::handleTransmitUsbtmc();
    const auto r = in(0x81, 64);
    ASSERT_EQ(r.status, Ok);
    ASSERT_EQ(r.data.size(), 15u);
    EXPECT_EQ(std::string(r.data.begin() + 12, r.data.end()), "42\n");
}

TEST_F(UsbtmcTransportTest, CdcCarriesLinesBothWays)
{
    ASSERT_EQ(out(0x02, {'*', 'I', 'D', 'N', '?', '\r', '\n'}), Ok);
    EXPECT_EQ(drainQueue(*cdc), std::vector<std::string>{"*IDN?"});
    std::string reply(150, 'c');
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char>('a' + i % 26);
    cdc->Push(reinterpret_cast<uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
    // Readers like a serial driver's; the transmit handler's waits let the host take each chunk.
    std::string received;
    for (int i = 0; i < 3; ++i)
    {
        auto reader = std::make_unique<Sim::UsbTransfer>();
        reader->endpoint = 0x82;
        reader->length = 512;
        reader->onComplete = [&](Sim::UsbTransfer& done)
        { received.append(done.data.begin(), done.data.end()); };
        host.submit(std::move(reader));
    }
    Sim::EventId pump = 0;
    std::function<void()> poll = [&]
    {
        host.poll();
        pump = Sim::schedule(Sim::nowNs() + 100'000, poll);
    };
    pump = Sim::schedule(Sim::nowNs(), poll);
    Usb::handleTransmitCdc();
    // The FIFO may take the next reply at once: the last chunk was copied when it started.
    std::string next(150, '#');
    cdc->Push(reinterpret_cast<uint8_t*>(next.data()), static_cast<uint32_t>(next.size()));
    for (int i = 0; i < 20 && received.size() < reply.size(); ++i)
    {
        advanceMs(1);
        serve();
    }
    Sim::cancel(pump);
    EXPECT_EQ(received, reply);
}

TEST_F(UsbtmcTransportTest, AFloodOfCommandsHoldsTheHostBackInsteadOfLosingCommands)
{
    std::string flood;
    for (int i = 0; i < 60; ++i)
        flood += "*ESE " + std::to_string(i) + "\n";
    auto t = std::make_unique<Sim::UsbTransfer>();
    t->endpoint = 0x01;
    t->data = message(1, flood);
    bool done = false;
    t->onComplete = [&](Sim::UsbTransfer& r) { done = r.status == Ok; };
    host.submit(std::move(t));
    std::vector<std::string> commands;
    bool held = false;
    for (int pass = 0; pass < 400 && !done; ++pass)
    {
        host.poll();
        serve();
        // A slow main loop: now and then it takes what is queued and lets the transport go on,
        // while the host's next packet already waits in the controller.
        if (pass % 6 != 5)
            continue;
        host.poll();
        EXPECT_GE(tmc->queue.available(), 1u);
        held = held || !tmc->receiveEnabled;
        for (const auto& c : drainQueue(*tmc))
            commands.push_back(c);
        tmc->EnableReceive();
    }
    // The host has handed over its last packets; the ones the device holds follow.
    for (int pass = 0; pass < 10; ++pass)
    {
        serve();
        for (const auto& c : drainQueue(*tmc))
            commands.push_back(c);
        tmc->EnableReceive();
    }
    ASSERT_TRUE(done);
    EXPECT_TRUE(held);
    ASSERT_EQ(commands.size(), 60u) << takeTrace();
    EXPECT_EQ(commands.front(), "*ESE 0");
    EXPECT_EQ(commands.back(), "*ESE 59");
    EXPECT_EQ(Error::Count(), 0);
}

TEST_F(UsbtmcTransportTest, ClearDropsAPacketSentBeforeItThatTheControllerServesAfterIt)
{
    holdAPacketBack(*tmc, host);
    ASSERT_FALSE(Sim::irqEnabled(OTG_FS_IRQn));
    submitOut(host, message(2, "*IDN?\n")); // taken by the controller, not yet by the firmware
    auto clear = std::make_unique<Sim::UsbTransfer>();
    clear->type = Sim::UsbTransferType::Control;
    clear->setup = Sim::usbSetupPacket(0xA1, 5, 0, 0, 1);
    clear->length = 1;
    std::vector<uint8_t> answer;
    clear->onComplete = [&](Sim::UsbTransfer& t) { answer = t.data; };
    host.submit(std::move(clear));
    host.poll();
    // The main loop makes room: the interrupt serves the clear before the waiting packet.
    drainQueue(*tmc);
    tmc->EnableReceive();
    for (int round = 0; round < 50 && answer.empty(); ++round)
    {
        host.poll();
        serve();
    }
    EXPECT_EQ(answer, std::vector<uint8_t>{0x01});
    serve();
    EXPECT_TRUE(drainQueue(*tmc).empty());
    ASSERT_EQ(out(0x01, message(3, "*OPC?\n")), Ok);
    EXPECT_EQ(drainQueue(*tmc), std::vector<std::string>{"*OPC?"});
}

TEST_F(UsbtmcTransportTest, APacketHeldAgainWhileReceiveIsReenabledKeepsTheMaskAndTheFlagInStep)
{
    // Two commands with three slots free: held, the interrupt masked.
    holdAPacketBack(*tmc, host);
    ASSERT_FALSE(Sim::irqEnabled(OTG_FS_IRQn));
    // The next transfer, 19 one-letter commands in one packet, waits in the controller.
    std::string letters;
    for (int i = 0; i < 19; ++i)
        letters += "a\n";
    submitOut(host, message(2, letters));
    EXPECT_EQ(drainQueue(*tmc).size(), 17u);
    // Unmasking runs the waiting packet at once; it is held again and masks again.
    tmc->EnableReceive();
    EXPECT_EQ(tmc->receiveEnabled, Sim::irqEnabled(OTG_FS_IRQn));
    EXPECT_EQ(drainQueue(*tmc).size(), 2u);
    tmc->EnableReceive();
    EXPECT_TRUE(tmc->receiveEnabled);
    EXPECT_TRUE(Sim::irqEnabled(OTG_FS_IRQn));
    // With the queue empty it goes in even though it fills every slot.
    EXPECT_EQ(drainQueue(*tmc).size(), 19u);
    EXPECT_EQ(Error::Count(), 0);
}
