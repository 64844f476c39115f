// The USBTMC function of the started firmware: bulk-OUT packets of 1 to 64 bytes into the message
// layer, class requests and bulk-IN reads from the host, main loop passes and time in between.
//
// Input: records of one control byte c and its operands.
//   c < 0x80          a bulk-OUT packet of (c & 63) + 1 bytes (as the receive interrupt gets it);
//                     bit 6 set: a main loop pass after it
//   0x80..0x8F        a class request; operands bRequest, wValue (low byte), wLength (low byte):
//                     to the USBTMC interface (c & 1 == 0; with c & 8 to CDC interface 1 or 2 by
//                     c & 2) or to the bulk-OUT/IN endpoint (c & 2); host-to-device with c & 4
//   0x90..0x9F        a standard request; operands bRequest, wValue (low, high), wIndex (low),
//                     wLength (low); recipient c & 3, host-to-device with c & 4. Left out: what
//                     takes the device away from the host for good (SET_ADDRESS, a configuration
//                     other than 1, SET_FEATURE on an endpoint (a halt the host never clears),
//                     SET_INTERFACE).
//   0xA0..0xBF        the host reads bulk-IN, up to ((c & 31) + 1) * 64 bytes
//   0xC0..0xDF        (c & 31) + 1 main loop passes
//   0xE0..0xEF        (c & 15) * 100 + 1 ms of time, then a main loop pass (a running main loop
//                     keeps the watchdog quiet; it never waits for seconds on end)
//   0xF0              SET_CONFIGURATION again (the function is reset)
//   0xF1, 0xFF        the host reads the interrupt endpoint
//   0xFC, 0xFD        like 0xF2 (EOM with c & 1), but the host sends the transfer on its own:
//                     its packets reach the firmware when the host polls, during passes too
//   0xFE              the host reads bulk-IN on its own (one transfer of up to 1024 bytes)
//   0xF2..0xF7        a well-formed DEV_DEP_MSG_OUT transfer, as a host's driver sends it: operand
//                     n, then n message bytes; EOM with c & 1; cut into packets of 64 bytes
//   0xF8..0xFB        a well-formed REQUEST_DEV_DEP_MSG_IN: operand k, TransferSize k * 8 + 1;
//                     with c & 1 the line feed as TermChar
#include "FuzzBoard.h"

#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/Usb.h"
#include "HalCortex.h"
#include "SimBoard.h"
#include "UsbTestHost.h"

#include <string>
#include <vector>

namespace
{
constexpr int kMaxRecords = 200;
constexpr int kFinalPasses = 100;
constexpr int kPassesWhileHeld = 20;

RemoteChannel& tmc()
{
    return *RemoteChannels::first(RemoteChannel::USBTMC);
}

// The packet arrives when the USB interrupt may run: while the firmware holds one back with the
// interrupt masked, the host's next one waits at the endpoint and the main loop goes on.
void packet(std::vector<uint8_t>& bytes)
{
    for (int i = 0; i < kPassesWhileHeld && !Sim::irqEnabled(OTG_FS_IRQn); ++i)
        Fuzz::mainLoopPass();
    if (!Sim::irqEnabled(OTG_FS_IRQn))
        return;               // a host would time out
    Sim::serviceInterrupts(); // what the interrupt had pending comes first
    UsbHandleReceiveUsbtmc(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Tags 1..255, as a host's driver counts them (from 1 for every input).
uint8_t g_tag = 0;
uint8_t nextTag()
{
    g_tag = static_cast<uint8_t>(g_tag % 255 + 1);
    return g_tag;
}

// Whatever the host sent before, a device clear (as VISA's viClear does it) gives the channel
// back: the next query is answered.
void checkAnswersAfterAClear()
{
    Fuzz::controlTransfer(0xA1, 5, 0, 0, 1); // INITIATE_CLEAR
    for (int i = 0; i < 20; ++i)
    {
        Fuzz::controlTransfer(0xA1, 6, 0, 0, 2); // CHECK_CLEAR_STATUS
        const auto& status = Fuzz::lastControlData();
        if (!status.empty() && status[0] != 0x02)
            break;
        Fuzz::readBulkIn(4096); // pending: the host drains the endpoint
        Fuzz::mainLoopPass();
    }
    const std::string query = "FORM:DATA ASC;*OPC?\n";
    auto message = usbtmcBulkHeader(1, 0x71, static_cast<uint32_t>(query.size()), 1);
    message.insert(message.end(), query.begin(), query.end());
    message.resize((message.size() + 3) & ~size_t(3), 0);
    packet(message);
    auto request = usbtmcBulkHeader(2, 0x72, 1024, 0);
    packet(request);
    for (int i = 0; i < kFinalPasses; ++i)
    {
        Fuzz::mainLoopPass();
        const auto reply = Fuzz::readBulkIn(1024);
        if (reply.empty())
            continue;
        if (reply.size() != 14 || reply[0] != 2 || reply[1] != 0x72 || reply[12] != '1' || reply[13] != '\n')
            Fuzz::fail("the USBTMC reply after a clear is not the answer to *OPC?");
        return;
    }
    Fuzz::fail("the USBTMC channel no longer answers after a clear");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::freshBoard();
    Fuzz::startInstrument();
    g_tag = 0;
    std::vector<uint8_t> bytes;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    for (int record = 0; record < kMaxRecords && at < size; ++record)
    {
        const uint8_t c = next();
        if (c < 0x80)
        {
            const size_t length = std::min<size_t>((c & 63) + 1, size - at);
            if (length == 0)
                break;
            bytes.assign(data + at, data + at + length);
            at += length;
            packet(bytes);
            if (c & 0x40)
                Fuzz::mainLoopPass();
        }
        else if (c < 0x90)
        {
            const uint8_t request = next();
            const uint8_t value = next();
            const uint8_t length = next();
            const bool endpoint = c & 1;
            const uint8_t direction = (c & 4) ? 0x00 : 0x80;
            const uint16_t index = endpoint ? ((c & 2) ? 0x81 : 0x01) : (c & 8) ? ((c & 2) ? 2 : 1) : 0;
            Fuzz::controlTransfer(static_cast<uint8_t>(direction | 0x20 | (endpoint ? 2 : 1)), request, value,
                                  index, length);
        }
        else if (c < 0xA0)
        {
            const uint8_t request = next();
            const uint16_t value = static_cast<uint16_t>(next() | next() << 8);
            const uint8_t index = next();
            const uint8_t length = next();
            const uint8_t recipient = c & 3;
            const bool away = request == 5 || (request == 9 && value != 1) ||
                              (request == 3 && recipient == 2) || request == 11;
            if (!away)
                Fuzz::controlTransfer(static_cast<uint8_t>(((c & 4) ? 0x00 : 0x80) | recipient), request,
                                      value, index, length);
        }
        else if (c < 0xC0)
            Fuzz::readBulkIn(((c & 31) + 1) * 64u);
        else if (c < 0xE0)
            for (int i = 0; i <= (c & 31); ++i)
                Fuzz::mainLoopPass();
        else if (c < 0xF0)
        {
            Fuzz::advanceMs((c & 15) * 100 + 1);
            Fuzz::mainLoopPass();
        }
        else if (c == 0xF0)
            Fuzz::controlTransfer(0x00, 9, 1, 0, 0);
        else if ((c >= 0xF2 && c <= 0xF7) || c == 0xFC || c == 0xFD)
        {
            const size_t length = std::min<size_t>(next(), size - at);
            auto transfer = usbtmcBulkHeader(1, nextTag(), static_cast<uint32_t>(length), c & 1);
            transfer.insert(transfer.end(), data + at, data + at + length);
            at += length;
            transfer.resize((transfer.size() + 3) & ~size_t(3), 0);
            if (c >= 0xFC)
            {
                Fuzz::submitOut(0x01, std::move(transfer));
                continue;
            }
            for (size_t p = 0; p < transfer.size(); p += 64)
            {
                bytes.assign(transfer.begin() + static_cast<long>(p),
                             transfer.begin() + static_cast<long>(std::min(p + 64, transfer.size())));
                packet(bytes);
            }
        }
        else if (c >= 0xF8 && c <= 0xFB)
        {
            bytes = usbtmcBulkHeader(2, nextTag(), next() * 8u + 1, (c & 1) ? 2 : 0, '\n');
            packet(bytes);
        }
        else if (c == 0xFE)
            Fuzz::submitIn(0x81, 1024);
        else
            Fuzz::readInterrupt();
        Fuzz::drainHost();
    }
    for (int i = 0; i < kFinalPasses && (!tmc().queue.empty() || tmc().replyPending); ++i)
        Fuzz::mainLoopPass();
    Fuzz::cancelSubmitted();
    Fuzz::checkRelayRules();
    checkAnswersAfterAClear();
    Fuzz::stopInstrument();
    return 0;
}
