// The USB device controller of the simulated board.
//
// Each endpoint holds one packet slot per direction, as the peripheral's FIFOs hold at least one
// packet per endpoint. IN transfers are read from the firmware's buffer one packet at a time, on
// the firmware thread, when the previous packet has left (the transmit-FIFO-empty interrupt), so
// a buffer changed before its transfer completes shows up on the bus as it would on the chip.
#include "HalCortex.h"
#include "HalPcd.h"
#include "SimBoard.h"
#include "SimUsbPort.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace
{
constexpr unsigned kEndpoints = 8;
using Sim::UsbPort::Handshake;
using Sim::UsbPort::kMaxPacket;

struct InEndpoint
{
    bool open = false;
    bool stalled = false;
    uint16_t mps = 0;
    // transfer in progress
    bool active = false;
    const uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t sent = 0; // bytes whose packets the host has taken
    // the packet waiting for an IN token
    bool loaded = false;
    std::array<uint8_t, kMaxPacket> slot{};
    size_t slotLength = 0;
    bool taken = false; // the host took the loaded packet; the interrupt loads the next one
    std::chrono::steady_clock::time_point lastNak{}; // when the host last found nothing to take
};

struct OutEndpoint
{
    bool open = false;
    bool stalled = false;
    uint16_t mps = 0;
    bool armed = false;
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t received = 0;
    uint32_t lastCount = 0;
    bool full = false; // a received packet waits for the interrupt
    std::array<uint8_t, kMaxPacket> slot{};
    size_t slotLength = 0;
};

struct Controller
{
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t changes = 0;

    bool initialised = false;
    bool attached = false;
    uint8_t address = 0;
    bool resetPending = false;
    bool setupPending = false;
    std::array<uint8_t, 8> setup{};
    std::array<InEndpoint, kEndpoints> in{};
    std::array<OutEndpoint, kEndpoints> out{};
    PCD_HandleTypeDef* handle = nullptr;
};

Controller& ctl()
{
    static Controller c;
    return c;
}

// Caller holds the mutex.
void bump(Controller& c)
{
    ++c.changes;
    c.changed.notify_all();
}

void loadPacket(InEndpoint& ep)
{
    const uint32_t remaining = ep.length - ep.sent;
    const size_t n = std::min<uint32_t>(remaining, ep.mps ? ep.mps : kMaxPacket);
    if (n)
        std::memcpy(ep.slot.data(), ep.buffer + ep.sent, n);
    ep.slotLength = n;
    ep.loaded = true;
    ep.taken = false;
}

void closeAll(Controller& c)
{
    for (auto& e : c.in)
        e = InEndpoint{};
    for (auto& e : c.out)
        e = OutEndpoint{};
}

// Caller holds the mutex. Only the handle given to HAL_PCD_Init drives the controller.
bool isOurHandle(const Controller& c, const PCD_HandleTypeDef* hpcd)
{
    return hpcd && hpcd == c.handle;
}

bool validEp(uint8_t epAddr)
{
    return (epAddr & 0x7F) < kEndpoints;
}

void raise()
{
    Sim::raiseIrq(OTG_FS_IRQn);
}
} // namespace

HAL_StatusTypeDef HAL_PCD_Init(PCD_HandleTypeDef* hpcd)
{
    Sim::serviceInterrupts();
    if (!hpcd || hpcd->Instance != Peripheral::USB_OTG_FS)
        return HAL_ERROR;
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    c.handle = hpcd;
    c.initialised = true;
    c.attached = false;
    c.address = 0;
    c.resetPending = c.setupPending = false;
    closeAll(c);
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_DeInit(PCD_HandleTypeDef* hpcd)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd))
        return HAL_ERROR;
    c.initialised = c.attached = false;
    closeAll(c);
    c.handle = nullptr;
    bump(c);
    return HAL_OK;
}

// Before the firmware waits. Fast mode: a packet waits to leave and a host polls that endpoint.
static void waitForPollingHost()
{
    Controller& c = ctl();
    std::unique_lock lock(c.mutex);
    const auto now = std::chrono::steady_clock::now();
    // A completion the host has caused must reach the firmware whatever became of its line.
    bool events = c.resetPending || c.setupPending;
    for (unsigned n = 0; n < kEndpoints; ++n)
        events = events || c.in[n].taken || c.out[n].full;
    if (events && !Sim::irqPending(OTG_FS_IRQn))
        Sim::raiseIrq(OTG_FS_IRQn);
    if (Sim::config().timeMode != Sim::TimeMode::Fast)
        return; // real time: the delay itself gives the host its time
    for (InEndpoint& ep : c.in)
        if (ep.open && ep.loaded && now - ep.lastNak < std::chrono::seconds(1))
        {
            c.changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return !ep.loaded; });
            return;
        }
}

HAL_StatusTypeDef HAL_PCD_Start(PCD_HandleTypeDef* hpcd)
{
    Sim::serviceInterrupts();
    Sim::setFastWaitHook(waitForPollingHost);
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !c.initialised)
        return HAL_ERROR;
    c.attached = true;
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_Stop(PCD_HandleTypeDef* hpcd)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd))
        return HAL_ERROR;
    c.attached = false;
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_SetAddress(PCD_HandleTypeDef* hpcd, uint8_t address)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || address > 127)
        return HAL_ERROR;
    c.address = address;
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Open(PCD_HandleTypeDef* hpcd, uint8_t epAddr, uint16_t maxPacketSize, PcdEpType)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr) || maxPacketSize > kMaxPacket)
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    if (epAddr & 0x80)
        c.in[n] = InEndpoint{.open = true, .mps = maxPacketSize};
    else
        c.out[n] = OutEndpoint{.open = true, .mps = maxPacketSize};
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Close(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr))
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    if (epAddr & 0x80)
        c.in[n] = InEndpoint{};
    else
        c.out[n] = OutEndpoint{};
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_SetStall(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr))
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    if (epAddr & 0x80)
    {
        c.in[n].stalled = true;
        c.in[n].active = c.in[n].loaded = c.in[n].taken = false;
    }
    else
    {
        c.out[n].stalled = true;
        c.out[n].armed = false;
    }
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_ClrStall(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr))
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    if (epAddr & 0x80)
        c.in[n].stalled = false;
    else
        c.out[n].stalled = false;
    bump(c);
    return HAL_OK;
}

bool HAL_PCD_EP_IsStalled(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr))
        return false;
    const unsigned n = epAddr & 0x7F;
    return (epAddr & 0x80) ? c.in[n].stalled : c.out[n].stalled;
}

HAL_StatusTypeDef HAL_PCD_EP_Transmit(PCD_HandleTypeDef* hpcd, uint8_t epAddr, const uint8_t* buffer,
                                      uint32_t length)
{
    Sim::serviceInterrupts();
    Controller& c = ctl();
    std::unique_lock lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr) || !(epAddr & 0x80) || (!buffer && length))
        return HAL_ERROR;
    InEndpoint& ep = c.in[epAddr & 0x7F];
    if (!ep.open)
        return HAL_ERROR;
    if (ep.active)
        return HAL_BUSY;
    ep.active = true;
    ep.buffer = buffer;
    ep.length = length;
    ep.sent = 0;
    loadPacket(ep);
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Receive(PCD_HandleTypeDef* hpcd, uint8_t epAddr, uint8_t* buffer,
                                     uint32_t length)
{
    Sim::serviceInterrupts();
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr) || (epAddr & 0x80) || (!buffer && length))
        return HAL_ERROR;
    OutEndpoint& ep = c.out[epAddr & 0x7F];
    if (!ep.open)
        return HAL_ERROR;
    ep.armed = true;
    ep.buffer = buffer;
    ep.length = length;
    ep.received = 0;
    bump(c);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Flush(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr) || (epAddr & 0x80))
        return HAL_ERROR;
    OutEndpoint& ep = c.out[epAddr & 0x7F];
    if (ep.full)
    {
        ep.full = false;
        bump(c); // the slot is free for the host again
    }
    return HAL_OK;
}

uint32_t HAL_PCD_EP_GetRxCount(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!isOurHandle(c, hpcd) || !validEp(epAddr))
        return 0;
    return c.out[epAddr & 0x7F].lastCount;
}

enum class EventKind
{
    None,
    Reset,
    Setup,
    DataOut,
    DataIn
};

// The next completion on endpoint n, with the model updated as the peripheral would be.
// Caller holds the mutex.
EventKind endpointEvent(Controller& c, unsigned n)
{
    OutEndpoint& o = c.out[n];
    if (o.full)
    {
        o.full = false;
        bump(c);
        if (o.armed)
        {
            const size_t room = o.length - o.received;
            const size_t stored = std::min(room, o.slotLength);
            if (stored)
                std::memcpy(o.buffer + o.received, o.slot.data(), stored);
            o.received += static_cast<uint32_t>(stored);
            if (o.slotLength < o.mps || o.received >= o.length)
            {
                o.armed = false;
                o.lastCount = o.received;
                return EventKind::DataOut;
            }
        }
        // else: closed or stalled meanwhile, the packet is gone
    }
    InEndpoint& i = c.in[n];
    if (i.taken)
    {
        i.taken = false;
        i.sent += static_cast<uint32_t>(i.slotLength);
        bump(c);
        if (i.slotLength < i.mps || i.sent >= i.length)
        {
            i.active = false;
            return EventKind::DataIn;
        }
        loadPacket(i);
    }
    return EventKind::None;
}

void HAL_PCD_IRQHandler(PCD_HandleTypeDef* hpcd)
{
    Controller& c = ctl();
    // One event at a time, the lock released while the firmware's callback runs.
    for (;;)
    {
        EventKind kind = EventKind::None;
        uint8_t epNum = 0;
        {
            std::lock_guard lock(c.mutex);
            if (!isOurHandle(c, hpcd))
                return;
            if (c.resetPending)
            {
                c.resetPending = false;
                kind = EventKind::Reset;
            }
            // Completions on endpoint 0 belong to the control transfer before a new SETUP.
            if (kind == EventKind::None)
                kind = endpointEvent(c, 0);
            if (kind == EventKind::None && c.setupPending)
            {
                c.setupPending = false;
                // Whatever the firmware loaded for the previous control transfer is void now.
                InEndpoint& i = c.in[0];
                i.active = i.loaded = i.taken = i.stalled = false;
                OutEndpoint& o = c.out[0];
                o.armed = o.full = o.stalled = false;
                std::memcpy(hpcd->Setup, c.setup.data(), 8);
                kind = EventKind::Setup;
            }
            for (unsigned n = 1; n < kEndpoints && kind == EventKind::None; ++n)
            {
                kind = endpointEvent(c, n);
                epNum = static_cast<uint8_t>(n);
            }
        }
        switch (kind)
        {
        case EventKind::None:
            return;
        case EventKind::Reset:
            HAL_PCD_ResetCallback(hpcd);
            break;
        case EventKind::Setup:
            HAL_PCD_SetupStageCallback(hpcd);
            break;
        case EventKind::DataOut:
            HAL_PCD_DataOutStageCallback(hpcd, epNum);
            break;
        case EventKind::DataIn:
            HAL_PCD_DataInStageCallback(hpcd, epNum);
            break;
        }
        // Masked from within the handler (receive flow control): what is left waits for the unmask.
        if (!Sim::irqEnabled(OTG_FS_IRQn))
        {
            Sim::raiseIrq(OTG_FS_IRQn);
            return;
        }
    }
}

namespace Sim::UsbPort
{
bool attached()
{
    std::lock_guard lock(ctl().mutex);
    return ctl().attached;
}

uint8_t address()
{
    std::lock_guard lock(ctl().mutex);
    return ctl().address;
}

uint16_t maxPacketSize(uint8_t epAddr)
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    if (!validEp(epAddr))
        return 0;
    const unsigned n = epAddr & 0x7F;
    if (epAddr & 0x80)
        return c.in[n].open ? c.in[n].mps : 0;
    return c.out[n].open ? c.out[n].mps : 0;
}

void busReset()
{
    Controller& c = ctl();
    {
        std::lock_guard lock(c.mutex);
        if (!c.attached)
            return;
        closeAll(c);
        c.address = 0;
        c.setupPending = false;
        c.resetPending = true;
        bump(c);
    }
    raise();
}

Handshake setup(const uint8_t packet[8])
{
    Controller& c = ctl();
    {
        std::lock_guard lock(c.mutex);
        if (!c.attached)
            return Handshake::NoDevice;
        // A SETUP ends whatever the previous control transfer left on endpoint 0; completions
        // already on the bus (a status stage the host has seen) still reach the firmware first.
        InEndpoint& i = c.in[0];
        i.loaded = i.stalled = false;
        OutEndpoint& o = c.out[0];
        o.stalled = false;
        std::memcpy(c.setup.data(), packet, 8);
        c.setupPending = true;
        bump(c);
    }
    raise();
    return Handshake::Ack;
}

Handshake out(uint8_t epNum, const uint8_t* data, size_t length)
{
    Controller& c = ctl();
    {
        std::lock_guard lock(c.mutex);
        if (!c.attached || epNum >= kEndpoints || length > kMaxPacket)
            return Handshake::NoDevice;
        if (c.resetPending || c.setupPending)
            return Handshake::Nak; // the firmware has not seen the previous event yet
        if (!c.out[epNum].open)
            return Handshake::NoDevice;
        OutEndpoint& o = c.out[epNum];
        if (o.stalled)
            return Handshake::Stall;
        if (!o.armed || o.full)
            return Handshake::Nak;
        if (length)
            std::memcpy(o.slot.data(), data, length);
        o.slotLength = length;
        o.full = true;
        bump(c);
    }
    raise();
    return Handshake::Ack;
}

Handshake in(uint8_t epNum, uint8_t* packet, size_t& length)
{
    Controller& c = ctl();
    {
        std::lock_guard lock(c.mutex);
        length = 0;
        if (!c.attached || epNum >= kEndpoints)
            return Handshake::NoDevice;
        if (c.resetPending || c.setupPending)
            return Handshake::Nak;
        if (!c.in[epNum].open)
            return Handshake::NoDevice;
        InEndpoint& i = c.in[epNum];
        if (i.stalled)
            return Handshake::Stall;
        if (!i.loaded)
        {
            i.lastNak = std::chrono::steady_clock::now();
            return Handshake::Nak;
        }
        length = i.slotLength;
        if (length)
            std::memcpy(packet, i.slot.data(), length);
        i.loaded = false;
        i.taken = true;
        bump(c);
    }
    raise();
    return Handshake::Ack;
}

uint64_t changeCount()
{
    std::lock_guard lock(ctl().mutex);
    return ctl().changes;
}

void waitForChange(uint64_t seen, std::chrono::milliseconds timeout)
{
    Controller& c = ctl();
    std::unique_lock lock(c.mutex);
    c.changed.wait_for(lock, timeout, [&] { return c.changes != seen; });
}

void wakeAll()
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    bump(c);
}

void resetModel()
{
    Controller& c = ctl();
    std::lock_guard lock(c.mutex);
    c.initialised = c.attached = false;
    c.address = 0;
    c.resetPending = c.setupPending = false;
    closeAll(c);
    c.handle = nullptr;
    bump(c);
}
} // namespace Sim::UsbPort
