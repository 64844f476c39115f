#include "BaseSystem/Error.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/RemoteChannelUsbtmc.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/Trace.h"
#include "BaseSystem/Usb.h"
#include "HalCortex.h"
#include "HalTick.h"
#include "Usb/UsbdCore.h"
#include "Usb/UsbdUsbtmc.h"
#include "usbd_usbtmc_if.h"

#include <cstring>

uint32_t Usb::m_nBytesExpected = 0;
uint32_t Usb::m_nBytesReceived = 0;
uint8_t Usb::response[Usb::kResponseSize] = {};

namespace
{
// The USBTMC transfer state. The bulk-OUT side and the bulk-IN side run at the same time (a host
// may send its next message while a reply transfer is still under way), so the state has a part
// for each. Every change goes through transition(), which traces it at level 6.
enum class OutState : uint8_t
{
    Idle,      // the next packet starts a transfer with its header
    Receiving, // a DEV_DEP_MSG_OUT announced more bytes than have arrived (counters in Usb)
    // The same, and the host's last packet was short: its transfer ended before TransferSize, so
    // a packet that looks like a header starts a new one.
    ReceivingAfterShortPacket,
};
enum class InState : uint8_t
{
    Idle,     // no reply transfer
    Sending,  // a reply transfer is under way: its bytes stay in the FIFO until it completes
    Aborting, // the host aborted it: when it ends, the rest of the reply is dropped with it
    Clearing, // a clear came while it was under way: when it ends, the FIFO is no longer its own
};
enum class Event : uint8_t
{
    MessageContinues,      // a packet of a DEV_DEP_MSG_OUT that leaves more bytes to come
    MessageContinuesShort, // the same, in a short packet
    MessageComplete,       // the last bytes of a DEV_DEP_MSG_OUT arrived
    TransferEndedEarly,    // a new header came after a short packet before the message was complete
    AbortBulkOut,          // INITIATE_ABORT_BULK_OUT
    ReplyStarted,          // a DEV_DEP_MSG_IN transfer was handed to the endpoint
    ReplyNotStarted,       // the endpoint did not take it
    ReplyCompleted,        // the endpoint finished it
    AbortBulkIn,           // INITIATE_ABORT_BULK_IN
    Clear,                 // INITIATE_CLEAR
    Reset,                 // the function lost its configuration, or the firmware restarts
};

struct TransferState
{
    OutState out = OutState::Idle;
    InState in = InState::Idle;
};
TransferState g_state;
// Bytes of the reply transfer under way (in Sending, Aborting and Clearing).
uint32_t g_inFlight = 0;

const char* nameOf(OutState s)
{
    constexpr const char* kNames[] = {"idle", "receiving", "receiving after a short packet"};
    return kNames[static_cast<unsigned>(s)];
}
const char* nameOf(InState s)
{
    constexpr const char* kNames[] = {"idle", "sending", "aborting", "clearing"};
    return kNames[static_cast<unsigned>(s)];
}
const char* nameOf(Event e)
{
    constexpr const char* kNames[] = {"message continues",
                                      "message continues (short packet)",
                                      "message complete",
                                      "transfer ended early",
                                      "abort bulk-out",
                                      "reply started",
                                      "reply not started",
                                      "reply completed",
                                      "abort bulk-in",
                                      "clear",
                                      "reset"};
    return kNames[static_cast<unsigned>(e)];
}

OutState nextOut(OutState s, Event e)
{
    switch (e)
    {
    case Event::MessageContinues:
        return OutState::Receiving;
    case Event::MessageContinuesShort:
        return OutState::ReceivingAfterShortPacket;
    case Event::MessageComplete:
    case Event::TransferEndedEarly:
    case Event::AbortBulkOut:
    case Event::Clear:
    case Event::Reset:
        return OutState::Idle;
    default:
        return s;
    }
}

InState nextIn(InState s, Event e)
{
    switch (e)
    {
    case Event::ReplyStarted:
        return InState::Sending;
    case Event::ReplyNotStarted:
    case Event::ReplyCompleted:
    case Event::Reset:
        return InState::Idle;
    case Event::AbortBulkIn:
        return s == InState::Sending ? InState::Aborting : s;
    case Event::Clear:
        return s == InState::Idle ? s : InState::Clearing;
    default:
        return s;
    }
}

// The one place where the transfer state changes. A part that becomes idle forgets what belonged
// to its last state: the assembly counters of a message, the size of a reply transfer.
void transition(Event e)
{
    const TransferState before = g_state;
    g_state = {nextOut(before.out, e), nextIn(before.in, e)};
    if (g_state.out == OutState::Idle)
        Usb::m_nBytesExpected = Usb::m_nBytesReceived = 0;
    if (g_state.in == InState::Idle)
        g_inFlight = 0;
    if (g_state.out != before.out)
        TraceTrace(6, "USBTMC bulk-out: %s -> %s (%s)", nameOf(before.out), nameOf(g_state.out), nameOf(e));
    if (g_state.in != before.in)
        TraceTrace(6, "USBTMC bulk-in: %s -> %s (%s)", nameOf(before.in), nameOf(g_state.in), nameOf(e));
}

bool receivingMessage()
{
    return g_state.out != OutState::Idle;
}

// A packet that would have overrun the command queue waits here, with the USB interrupt masked,
// until the main loop has made room.
struct HeldPacket
{
    uint8_t bytes[64];
    uint32_t length = 0;
    bool messageEnd = false;
    bool held = false;
} g_held;

constexpr uint8_t STATUS_SUCCESS = 0x01;
constexpr uint8_t STATUS_PENDING = 0x02;
constexpr uint8_t STATUS_FAILED = 0x80;

RemoteChannelUsbtmc* channel()
{
    return static_cast<RemoteChannelUsbtmc*>(RemoteChannels::first(RemoteChannel::USBTMC));
}

// A packet that can only be the start of a new transfer.
bool looksLikeHeader(const uint8_t* p, uint32_t n)
{
    if (n < Usbtmc::kHeaderSize)
        return false;
    const auto h = UsbtmcBulkHeader::from(p);
    return (h.MsgID == Usbtmc::DEV_DEP_MSG_OUT || h.MsgID == Usbtmc::REQUEST_DEV_DEP_MSG_IN) &&
           h.tagValid() && h.bTag != 0 && h.reserved == 0 && h.reserved2[0] == 0 && h.reserved2[1] == 0;
}

// Drops the reply the host gave up on: what is under way ends, the rest never leaves.
bool dropReply(RemoteChannelUsbtmc* ch)
{
    bool dropped = false;
    if (g_state.in != InState::Idle)
    {
        transition(Event::AbortBulkIn);
        dropped = true;
    }
    else if (ch->fifo->unsentBytes())
    {
        ch->fifo->Reset();
        dropped = true;
    }
    ch->SetUsbtmcMsgInHeader(nullptr);
    return dropped;
}

// Commands the bytes can complete at most; one more slot than that must be free to queue them all.
uint32_t commandsIn(const uint8_t* bytes, uint32_t n, bool messageEnd)
{
    uint32_t count = messageEnd ? 1 : 0;
    for (uint32_t i = 0; i < n; ++i)
        count += bytes[i] == '\n';
    return count;
}

void deliver(RemoteChannelUsbtmc* ch, uint8_t* bytes, uint32_t n, bool messageEnd)
{
    if (g_held.held)
    {
        // Someone unmasked the interrupt while a packet was held (sleep and wake-up do): the held
        // one goes first, whatever room there is, so that nothing is overwritten or reordered.
        g_held.held = false;
        ch->BuildCommand(g_held.bytes, g_held.length, g_held.messageEnd);
    }
    // An empty queue is all the room there will ever be.
    if (n > sizeof g_held.bytes || ch->queue.empty() ||
        ch->queue.available() > commandsIn(bytes, n, messageEnd) + 1)
    {
        ch->BuildCommand(bytes, n, messageEnd);
        return;
    }
    std::memcpy(g_held.bytes, bytes, n);
    g_held.length = n;
    g_held.messageEnd = messageEnd;
    g_held.held = true;
    // Masked whatever the channel thinks: a second packet must not arrive before this one is in.
    Usb::DisableIRQ();
    ch->receiveEnabled = false;
}

bool sendResponse(USBD_HandleTypeDef* pdev, uint32_t length, const char* failure)
{
    if (USBD_CtlSendData(pdev, Usb::response, length) != USBD_OK)
    {
        TraceTrace(3, "%s", failure);
        return false;
    }
    return true;
}
} // namespace

namespace
{
// Back to the values above, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Transport, "UsbUsbtmc",
                                     []
                                     {
                                         g_state = {};
                                         Usb::m_nBytesExpected = Usb::m_nBytesReceived = 0;
                                         g_inFlight = 0;
                                         std::memset(Usb::response, 0, sizeof Usb::response);
                                         g_held.held = false;
                                     });
} // namespace

bool Usb::releaseHeldUsbtmc()
{
    RemoteChannelUsbtmc* ch = channel();
    if (!g_held.held || !ch)
        return true;
    if (!ch->queue.empty() &&
        ch->queue.available() <= commandsIn(g_held.bytes, g_held.length, g_held.messageEnd) + 1)
        return false;
    g_held.held = false;
    ch->BuildCommand(g_held.bytes, g_held.length, g_held.messageEnd);
    return true;
}

int UsbHandleReceiveUsbtmc(uint8_t* packet, uint32_t n)
{
    RemoteChannelUsbtmc* ch = channel();
    if (!ch || !packet)
        return -1;
    const Event continues = n < static_cast<uint32_t>(Usb::kCdcPacketSize) ? Event::MessageContinuesShort
                                                                           : Event::MessageContinues;
    if (receivingMessage())
    {
        if (g_state.out == OutState::ReceivingAfterShortPacket && looksLikeHeader(packet, n))
        {
            // The host ended its transfer before TransferSize and starts a new one: the cut
            // command is dropped, not joined to the next.
            TraceTrace(3, "UsbHandleReceiveUsbtmc: transfer ended early");
            transition(Event::TransferEndedEarly);
            ch->cmdLength = 0;
            ch->cmdBuffer[0] = 0;
            ch->inBlock = false;
        }
        else
        {
            const uint32_t before = Usb::m_nBytesReceived;
            Usb::m_nBytesReceived += n;
            if (Usb::m_nBytesReceived >= Usb::m_nBytesExpected)
            {
                n = Usb::m_nBytesExpected - before; // alignment bytes at the end are dropped
                transition(Event::MessageComplete);
            }
            else
                transition(continues);
            deliver(ch, packet, n, !receivingMessage());
            return 0;
        }
    }
    if (n < Usbtmc::kHeaderSize)
    {
        TraceTrace(3, "UsbHandleReceiveUsbtmc: Unknown Message Type");
        return 0;
    }
    const UsbtmcBulkHeader header = UsbtmcBulkHeader::from(packet);
    if (!header.tagValid())
    {
        TraceTrace(3, "UsbHandleReceiveUsbtmc: Tag != TagInverse");
        return 0;
    }
    if (header.MsgID == Usbtmc::REQUEST_DEV_DEP_MSG_IN)
    {
        ch->SetUsbtmcMsgInHeader(&header);
        return 0; // a request for reply data carries no message bytes
    }
    if (header.MsgID != Usbtmc::DEV_DEP_MSG_OUT)
    {
        TraceTrace(3, "UsbHandleReceiveUsbtmc: Unknown Message Type");
        return 0;
    }
    ch->SetUsbtmcMsgOutHeader(&header);
    if (n <= Usbtmc::kHeaderSize)
    {
        if (header.TransferSize > 0)
        {
            Usb::m_nBytesExpected = header.TransferSize;
            Usb::m_nBytesReceived = 0;
            transition(continues);
        }
        return 0;
    }
    uint8_t* bytes = packet + Usbtmc::kHeaderSize;
    if (n - Usbtmc::kHeaderSize < header.TransferSize)
    {
        Usb::m_nBytesExpected = header.TransferSize;
        Usb::m_nBytesReceived = n - Usbtmc::kHeaderSize;
        n -= Usbtmc::kHeaderSize;
        transition(continues);
    }
    else
        n = header.TransferSize;
    deliver(ch, bytes, n, !receivingMessage());
    return 0;
}

void Usb::handleTransmitUsbtmc()
{
    RemoteChannelUsbtmc* ch = channel();
    if (!ch || !ch->fifo)
        return;
    if (g_held.held)
    {
        // The main loop parses nothing while this reply waits, and the host's request for it
        // cannot get past a masked interrupt: holding the host back any longer would lock both.
        // The held packet goes in as it is (a full queue loses commands, with the error).
        g_held.held = false;
        ch->BuildCommand(g_held.bytes, g_held.length, g_held.messageEnd);
        if (!ch->receiveEnabled)
        {
            ch->receiveEnabled = true;
            Usb::EnableIRQ();
        }
    }
    UsbtmcBulkInHeader request;
    uint32_t size = 0;
    uint32_t readIndexBefore = 0;
    uint32_t resetsBefore = 0;
    {
        // The interrupt stores the host's requests; take this one atomically.
        Hal::InterruptLock lock;
        resetsBefore = ch->ioResets;
        if (ch->msgInHeader.MsgID != Usbtmc::REQUEST_DEV_DEP_MSG_IN || Usbtmc_Transmit_GetState() != 0 ||
            g_state.in != InState::Idle || ch->fifo->unsentBytes() == 0)
            return;
        request = ch->msgInHeader;
        ch->SetUsbtmcMsgInHeader(nullptr); // every request yields exactly one transfer
        readIndexBefore = ch->fifo->readIndex;
        size = ch->usbtmcFifo()->PatchBulkHeader(&request);
        if (size == 0)
        {
            ch->fifo->readIndex = readIndexBefore;
            ch->SetUsbtmcMsgInHeader(&request);
            return;
        }
        transition(Event::ReplyStarted);
        g_inFlight = size;
    }
    uint8_t* data = ch->fifo->buffer + ch->fifo->readIndex;
    // A reset (the host went away) may come at any moment from here on: it has emptied the FIFO
    // and forgotten the request, and nothing of this reply may reach the next host.
    uint8_t result = ch->ioResets == resetsBefore ? USBTMC_Transmit_FS(data, size) : uint8_t{USBD_FAIL};
    for (int retry = 0; result == USBD_BUSY && retry < 100 && ch->ioResets == resetsBefore; ++retry)
    {
        HAL_Delay(1);
        result = USBTMC_Transmit_FS(data, size);
    }
    if (result != USBD_OK)
    {
        Hal::InterruptLock lock;
        if (ch->ioResets != resetsBefore)
        {
            // A clear came before the transfer started: nothing is at the endpoint for the host
            // to drain, and the next reply may go.
            transition(Event::ReplyNotStarted);
            return;
        }
        TraceTrace(3, "Cannot send %d bytes (%d)", static_cast<int>(size), static_cast<int>(result));
        // Nothing left: the reply waits for the host's next request.
        transition(Event::ReplyNotStarted);
        ch->fifo->readIndex = readIndexBefore;
        if (ch->msgInHeader.MsgID != Usbtmc::REQUEST_DEV_DEP_MSG_IN)
            ch->SetUsbtmcMsgInHeader(&request);
    }
}

void Usb::handleUsbtmcTransmitComplete()
{
    RemoteChannelUsbtmc* ch = channel();
    if (!ch || g_state.in == InState::Idle)
        return;
    if (g_state.in == InState::Sending)
        ch->fifo->pop(g_inFlight);
    else if (g_state.in == InState::Aborting)
        ch->fifo->Reset();
    // Clearing: the FIFO emptied by the clear is no longer the transfer's.
    transition(Event::ReplyCompleted);
}

void Usb::handleUsbtmcReset()
{
    transition(Event::Reset);
    g_held.held = false;
    if (RemoteChannelUsbtmc* ch = channel())
    {
        ch->SetUsbtmcMsgInHeader(nullptr);
        ch->SetUsbtmcMsgOutHeader(nullptr);
        ch->IOReset();
    }
}

uint8_t UsbHandleUsbtmcClassRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    return Usb::handleUsbtmcClassRequest(pdev, req);
}

uint8_t Usb::handleUsbtmcClassRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    std::memset(response, 0, sizeof response);
    const uint8_t bTag = static_cast<uint8_t>(req->wValue & 0xFF);
    RemoteChannelUsbtmc* ch = channel();
    switch (req->bRequest)
    {
    case 1: // INITIATE_ABORT_BULK_OUT
        TraceTrace(5, "Usb: ClassRequestInitiateAbortBulkOut");
        // The host gave the transfer up; the next packet starts with a header.
        transition(Event::AbortBulkOut);
        response[0] = STATUS_SUCCESS;
        sendResponse(pdev, 2, "Class Request InitiateAbortBulkOut: cannot send response");
        break;
    case 2: // CHECK_ABORT_BULK_OUT_STATUS
        TraceTrace(5, "Usb: ClassRequestCheckAbortBulkOutStatus");
        response[0] = STATUS_SUCCESS;
        sendResponse(pdev, 8, "Class Request CheckAbortBulkOutStatus: cannot send response");
        break;
    case 3: // INITIATE_ABORT_BULK_IN
    {
        TraceTrace(5, "Usb: ClassRequestInitiateAbortBulkIn");
        // A reply the host timed out on must not answer its next query: drop it, and end the
        // host's abort read with a short packet.
        const bool hadTransfer = g_state.in != InState::Idle;
        const bool dropped = ch && dropReply(ch);
        response[0] = dropped ? STATUS_SUCCESS : STATUS_FAILED;
        response[1] = bTag;
        sendResponse(pdev, 2, "Class Request InitiateAbortBulkIn: cannot send response");
        if (dropped && !hadTransfer)
            USBTMC_Transmit_FS(response + kResponseSize - 1, 0);
        break;
    }
    case 4: // CHECK_ABORT_BULK_IN_STATUS
        TraceTrace(5, "Usb: ClassRequestCheckAbortBulkInStatus");
        response[0] = STATUS_SUCCESS;
        sendResponse(pdev, 8, "Class Request CheckAbortBulkInStatus: cannot send response");
        break;
    case 5: // INITIATE_CLEAR
        TraceTrace(5, "Usb: ClassRequestInitiateClear");
        // A bulk-OUT packet the controller took while a held one had the interrupt masked was
        // sent before this request, though it would be served after it: it goes with the rest.
        USBD_LL_FlushEP(pdev, USBTMC_OUT_EP);
        transition(Event::Clear);
        g_held.held = false;
        if (ch)
        {
            ch->SetUsbtmcMsgInHeader(nullptr);
            ch->IOReset();
        }
        Error::clear();
        response[0] = STATUS_SUCCESS;
        sendResponse(pdev, 1, "Class Request InitiateClear: cannot send response");
        break;
    case 6: // CHECK_CLEAR_STATUS
    {
        TraceTrace(5, "Usb: ClassRequestCheckClearStatus");
        // A reply transfer that was under way at the clear still sits at the endpoint: PENDING
        // with bit 0 set makes the host drain it, so it cannot answer the next query.
        const bool underWay = g_state.in != InState::Idle;
        response[0] = underWay ? STATUS_PENDING : STATUS_SUCCESS;
        response[1] = underWay ? 0x01 : 0x00;
        sendResponse(pdev, 2, "Class Request CheckClearStatus: cannot send response");
        break;
    }
    case 7: // GET_CAPABILITIES
        TraceTrace(6, "Usb: ClassRequestGetCapabilities");
        response[0] = STATUS_SUCCESS;
        response[2] = 0x00; // bcdUSBTMC 1.00
        response[3] = 0x01;
        response[4] = 0x00;  // no indicator pulse, not talk-only, not listen-only
        response[5] = 0x01;  // TermChar supported
        response[12] = 0x00; // bcdUSB488 1.00
        response[13] = 0x01;
        response[14] = 0x04; // USB488.2 interface
        response[15] = 0x05; // SR1, DT1
        sendResponse(pdev, 24, "Class Request GetCapabilities: cannot send response");
        break;
    case 64: // INDICATOR_PULSE
        TraceTrace(5, "Usb: ClassRequestIndicatorPulse");
        response[0] = STATUS_SUCCESS;
        sendResponse(pdev, 1, "Class Request IndicatorPulse: cannot send response");
        break;
    case 128: // READ_STATUS_BYTE
    {
        const uint8_t notification[2] = {static_cast<uint8_t>(0x80 | bTag), ScpiStatus::Stb.read()};
        Usbtmc_Transmit_IRQ(notification, sizeof notification);
        TraceTrace(5, "Usb: ClassRequestReadStatusByte 0x%x 0x%x", notification[0], notification[1]);
        response[0] = STATUS_SUCCESS;
        response[1] = bTag;
        response[2] = 0x00; // the status byte goes on the interrupt endpoint
        sendResponse(pdev, 3, "Class Request ReadStatusByte: cannot send response");
        break;
    }
    case 160:
        TraceTrace(5, "Class Request RenControl");
        break;
    case 161:
        TraceTrace(5, "Class Request GoToLocal");
        break;
    case 162:
        TraceTrace(5, "Class Request LocalLockout");
        break;
    default:
        TraceTrace(5, "Class Request Unknown request");
        break;
    }
    return USBD_OK;
}
