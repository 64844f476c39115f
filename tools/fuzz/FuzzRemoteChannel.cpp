// The CDC remote channel of the started firmware: bytes in chunks of 1 to 64 as the USB interrupt
// hands them over, blocks included, and the main loop parsing what was queued and answering.
//
// Input: records of one control byte and its chunk. Control c: chunk length (c & 63) + 1; c >> 6
// selects 0: BuildCommand without message end, 1: BuildCommand with message end, 2: the CDC
// packet path (Usb::handleReceiveCdc), 3: no chunk, (c & 15) + 1 main loop passes, and with
// bit 4 set a second of time first (a block that stops arriving times out); with bit 5 set the
// host first sends a transfer of its own on the CDC data endpoint (operand n, then n bytes),
// whose packets reach the firmware whenever the host polls, in the middle of a pass too.
#include "FuzzBoard.h"

#include "BaseSystem/RemoteChannel.h"
#include "BaseSystem/Usb.h"

#include <string>
#include <vector>

namespace
{
constexpr int kMaxRecords = 200;
constexpr int kFinalPasses = 100;

RemoteChannel& cdc()
{
    return *RemoteChannels::first(RemoteChannel::CDC);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::freshBoard();
    Fuzz::startInstrument();
    std::vector<uint8_t> chunk;
    size_t at = 0;
    for (int record = 0; record < kMaxRecords && at < size; ++record)
    {
        const uint8_t c = data[at++];
        const unsigned op = c >> 6;
        if (op == 3)
        {
            if (c & 32)
            {
                const size_t length = at < size ? std::min<size_t>(data[at], size - at - 1) : 0;
                ++at;
                if (length > 0)
                    Fuzz::submitOut(0x02, std::vector<uint8_t>(data + at, data + at + length));
                at += length;
            }
            if (c & 16)
                Fuzz::advanceMs(1001);
            for (int i = 0; i <= (c & 15); ++i)
                Fuzz::mainLoopPass();
            Fuzz::drainHost();
            continue;
        }
        const size_t length = std::min<size_t>((c & 63) + 1, size - at);
        chunk.assign(data + at, data + at + length);
        at += length;
        if (op == 2)
            Usb::handleReceiveCdc(reinterpret_cast<char*>(chunk.data()), static_cast<int>(chunk.size()));
        else
            cdc().BuildCommand(chunk.data(), static_cast<uint32_t>(chunk.size()), op == 1);
    }
    for (int i = 0; i < kFinalPasses && (!cdc().queue.empty() || cdc().replyPending); ++i)
    {
        Fuzz::mainLoopPass();
        Fuzz::drainHost();
    }
    Fuzz::cancelSubmitted();
    Fuzz::checkRelayRules();
    // Whatever the host sent before, the channel answers again once a block that stopped arriving
    // has timed out and a line feed has ended what was cut off.
    Fuzz::advanceMs(1001);
    Fuzz::mainLoopPass();
    Fuzz::drainHost();
    std::string probe = "\nFORM:DATA ASC;*OPC?\n";
    cdc().BuildCommand(reinterpret_cast<uint8_t*>(probe.data()), static_cast<uint32_t>(probe.size()), false);
    std::string received;
    for (int i = 0; i < kFinalPasses && received.find("1\n") == std::string::npos; ++i)
    {
        Fuzz::mainLoopPass();
        received += Fuzz::takeCdc();
    }
    if (received.size() < 2 || received.substr(received.size() - 2) != "1\n")
        Fuzz::fail("the CDC channel no longer answers *OPC?");
    Fuzz::stopInstrument();
    return 0;
}
