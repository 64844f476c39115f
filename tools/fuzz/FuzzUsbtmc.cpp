// The USBTMC function of the started firmware: bulk-OUT packets of 1 to 64 bytes into the message
// layer, class requests and bulk-IN reads from the host, main loop passes and time in between.
//
// Input: records of one control byte c and its operands.
//   c < 0x80          a bulk-OUT packet of (c & 63) + 1 bytes (as the receive interrupt gets it);
//                     bit 6 set: a main loop pass after it
//   0x80..0x9F        a class request; operands bRequest, wValue (low byte), wLength (low byte):
//                     to the interface (c & 1 == 0) or to the bulk-OUT/IN endpoint (c & 2)
//   0xA0..0xBF        the host reads bulk-IN, up to ((c & 31) + 1) * 64 bytes
//   0xC0..0xDF        (c & 31) + 1 main loop passes
//   0xE0..0xEF        (c & 15) * 100 + 1 ms of time, then a main loop pass (a running main loop
//                     keeps the watchdog quiet; it never waits for seconds on end)
//   0xF0              SET_CONFIGURATION again (the function is reset)
//   0xF1..0xFF        the host reads the interrupt endpoint
#include "FuzzBoard.h"

#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/Usb.h"
#include "HalCortex.h"
#include "SimBoard.h"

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
        return; // a host would time out
    UsbHandleReceiveUsbtmc(bytes.data(), static_cast<uint32_t>(bytes.size()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::freshBoard();
    Fuzz::startInstrument();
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
        else if (c < 0xA0)
        {
            const uint8_t request = next();
            const uint8_t value = next();
            const uint8_t length = next();
            const bool endpoint = c & 1;
            Fuzz::controlTransfer(endpoint ? 0xA2 : 0xA1, request, value,
                                  endpoint ? ((c & 2) ? 0x81 : 0x01) : 0, length);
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
        else
            Fuzz::readInterrupt();
        Fuzz::drainHost();
    }
    for (int i = 0; i < kFinalPasses && (!tmc().queue.empty() || tmc().replyPending); ++i)
        Fuzz::mainLoopPass();
    Fuzz::stopInstrument();
    return 0;
}
