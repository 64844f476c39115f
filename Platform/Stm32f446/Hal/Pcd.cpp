// The full-speed USB device controller (OTG_FS in device mode, FIFOs served by the core, no DMA)
// behind the port contract of the seam: transfers of any length in packets of the endpoint's
// size, completion callbacks from the controller's interrupt, endpoint 0 one packet at a time.
#include "HalPcd.h"

#include "HalCortex.h"
#include "HalTick.h"

#include "../Registers/Core.h"
#include "../Registers/OtgFs.h"
#include "../Registers/Rcc.h"
#include "../Target.h"

#include <algorithm>
#include <cstring>

namespace
{
namespace Otg = Reg::Otg;

constexpr unsigned kEndpoints = 6; // the controller's endpoint pairs 0..5
constexpr uint32_t kResetTimeoutMs = 10;
constexpr uint32_t kForceModeMs = 25;
constexpr uint32_t kTurnaround = 6;    // AHB clock above 32 MHz
constexpr uint32_t kMaxPackets = 1023; // the packet count field of one transfer

// FIFO memory, 320 words: the receive FIFO, then one transmit FIFO per IN endpoint, sized for
// its packets (bulk 64 bytes, notifications 8 and 2).
constexpr uint32_t kRxFifoWords = 128;
constexpr uint32_t kTxFifoWords[kEndpoints] = {32, 64, 64, 16, 16, 0};

struct InState
{
    const uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t loaded = 0; // bytes written into the FIFO
    uint32_t chunkEnd = 0;
    uint16_t mps = 64;
    bool busy = false;
};

struct OutState
{
    uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t received = 0;
    uint32_t lastCount = 0;
    uint16_t mps = 64;
    bool armed = false;
};

struct Controller
{
    PCD_HandleTypeDef* handle = nullptr;
    bool absent = false; // the emulator has no USB controller
    InState in[kEndpoints];
    OutState out[kEndpoints];
    uint8_t setup[8] = {};
};

Controller g_ctl;

bool ours(const PCD_HandleTypeDef* hpcd)
{
    return hpcd && hpcd == g_ctl.handle;
}

bool validEp(uint8_t epAddr)
{
    return (epAddr & 0x7F) < kEndpoints;
}

class Critical
{
public:
    Critical() : m_state(Target::enterCritical()) {}
    ~Critical() { Target::leaveCritical(m_state); }

private:
    uint32_t m_state;
};

bool flushTx(uint32_t fifo)
{
    Reg::OtgGlobal& g = Otg::global();
    g.GRSTCTL = Otg::kTxFifoFlush | (fifo << Otg::kTxFifoNumberShift);
    return Target::waitFor(g.GRSTCTL, Otg::kTxFifoFlush, 0, kResetTimeoutMs);
}

bool flushRx()
{
    Reg::OtgGlobal& g = Otg::global();
    g.GRSTCTL = Otg::kRxFifoFlush;
    return Target::waitFor(g.GRSTCTL, Otg::kRxFifoFlush, 0, kResetTimeoutMs);
}

// Endpoint 0's packet size field holds a code: 64, 32, 16, 8 bytes = 0..3.
uint32_t mpsField(unsigned n, uint16_t mps)
{
    if (n != 0)
        return mps;
    return mps >= 64 ? 0 : mps >= 32 ? 1 : mps >= 16 ? 2 : 3;
}

// Endpoint 0 takes SETUP packets (up to three back to back) whether armed for data or not.
void armSetup()
{
    Otg::out(0).TSIZ = (3u << Otg::kSetupCountShift) | (1u << Otg::kPacketCountShift) | 24;
}

// Programs the next piece of an IN transfer: endpoint 0 one packet, the others all of it.
void startInChunk(unsigned n)
{
    InState& s = g_ctl.in[n];
    const uint32_t remaining = s.length - s.loaded;
    const uint32_t chunk = std::min<uint32_t>(remaining, n == 0 ? s.mps : kMaxPackets * s.mps);
    const uint32_t packets = chunk == 0 ? 1 : (chunk + s.mps - 1) / s.mps;
    s.chunkEnd = s.loaded + chunk;
    Reg::OtgEndpoint& ep = Otg::in(n);
    ep.TSIZ = (packets << Otg::kPacketCountShift) | chunk;
    ep.CTL = ep.CTL | Otg::kClearNak | Otg::kEnable;
    if (chunk > 0)
        Otg::device().DIEPEMPMSK = Otg::device().DIEPEMPMSK | (1u << n);
}

// Writes whole packets of the current chunk while the endpoint's FIFO has room for them.
void fillTxFifo(unsigned n)
{
    InState& s = g_ctl.in[n];
    Reg::OtgEndpoint& ep = Otg::in(n);
    while (s.loaded < s.chunkEnd)
    {
        const uint32_t packet = std::min<uint32_t>(s.chunkEnd - s.loaded, s.mps);
        const uint32_t words = (packet + 3) / 4;
        if ((ep.TXFSTS & 0xFFFFu) < words)
            return; // the FIFO-empty interrupt calls again
        const uint8_t* p = s.buffer + s.loaded;
        for (uint32_t w = 0; w < words; ++w)
        {
            uint32_t word = 0;
            std::memcpy(&word, p + 4 * w, std::min<uint32_t>(4, packet - 4 * w));
            Otg::fifo(n) = word;
        }
        s.loaded += packet;
    }
    Otg::device().DIEPEMPMSK = Otg::device().DIEPEMPMSK & ~(1u << n);
}

void startOut(unsigned n)
{
    OutState& s = g_ctl.out[n];
    const uint32_t remaining = s.length - s.received;
    uint32_t packets = remaining == 0 ? 1 : std::min<uint32_t>((remaining + s.mps - 1) / s.mps, kMaxPackets);
    if (n == 0)
        packets = 1;
    Reg::OtgEndpoint& ep = Otg::out(n);
    const uint32_t setupCount = n == 0 ? 3u << Otg::kSetupCountShift : 0;
    ep.TSIZ = setupCount | (packets << Otg::kPacketCountShift) | (packets * s.mps);
    s.armed = true;
    ep.CTL = ep.CTL | Otg::kClearNak | Otg::kEnable;
}

// Pops one entry of the receive FIFO: OUT data into the armed buffer (what does not fit is
// dropped), SETUP data into the setup packet.
void popReceived()
{
    const uint32_t status = Otg::global().GRXSTSP;
    const unsigned n = status & 0xF;
    const uint32_t count = (status >> 4) & 0x7FF;
    const uint32_t kind = (status >> 17) & 0xF;
    uint8_t* dst = nullptr;
    uint32_t room = 0;
    if (kind == Otg::kPacketOut && n < kEndpoints && g_ctl.out[n].armed)
    {
        OutState& s = g_ctl.out[n];
        dst = s.buffer + s.received;
        room = s.length - s.received;
        s.received += std::min(count, room);
    }
    else if (kind == Otg::kPacketSetup)
    {
        dst = g_ctl.setup;
        room = sizeof g_ctl.setup;
    }
    for (uint32_t i = 0; i < count; i += 4)
    {
        const uint32_t word = Otg::fifo(0);
        if (dst && i < room)
            std::memcpy(dst + i, &word, std::min<uint32_t>(4, std::min(count, room) - i));
    }
}

void onBusReset(PCD_HandleTypeDef* hpcd)
{
    Reg::OtgDevice& d = Otg::device();
    d.DCTL = d.DCTL & ~(1u << 0); // no remote wake-up signalling
    flushTx(Otg::kAllTxFifos);
    for (unsigned n = 0; n < kEndpoints; ++n)
    {
        Otg::in(n).INT = 0xFFFF;
        Otg::in(n).CTL = (Otg::in(n).CTL & ~Otg::kStall) | Otg::kSetNak;
        Otg::out(n).INT = 0xFFFF;
        Otg::out(n).CTL = (Otg::out(n).CTL & ~Otg::kStall) | Otg::kSetNak;
        g_ctl.in[n] = InState{};
        g_ctl.out[n] = OutState{};
    }
    d.DAINTMSK = (1u << 0) | (1u << 16);
    d.DIEPEMPMSK = 0;
    Reg::setField(d.DCFG, Otg::kAddressShift, 7, 0);
    armSetup();
    HAL_PCD_ResetCallback(hpcd);
}

void onInEndpoint(PCD_HandleTypeDef* hpcd, unsigned n)
{
    Reg::OtgEndpoint& ep = Otg::in(n);
    const bool emptyWanted = Otg::device().DIEPEMPMSK & (1u << n);
    const uint32_t flags = ep.INT & (Otg::device().DIEPMSK | (emptyWanted ? Otg::kTxFifoEmpty : 0));
    if (flags & Otg::kTransferComplete)
    {
        ep.INT = Otg::kTransferComplete;
        InState& s = g_ctl.in[n];
        if (s.busy && s.loaded < s.length)
        {
            startInChunk(n);
            fillTxFifo(n);
        }
        else if (s.busy)
        {
            s.busy = false;
            HAL_PCD_DataInStageCallback(hpcd, static_cast<uint8_t>(n));
        }
    }
    if (flags & Otg::kTxFifoEmpty)
        fillTxFifo(n);
    ep.INT = flags & ~(Otg::kTransferComplete | Otg::kTxFifoEmpty);
}

void onOutEndpoint(PCD_HandleTypeDef* hpcd, unsigned n)
{
    Reg::OtgEndpoint& ep = Otg::out(n);
    const uint32_t flags = ep.INT;
    ep.INT = flags;
    if (n == 0 && (flags & Otg::kSetupDone))
    {
        // A SETUP ends whatever the previous control transfer still had under way.
        Reg::OtgEndpoint& in0 = Otg::in(0);
        if (in0.CTL & Otg::kEnable)
            in0.CTL = in0.CTL | Otg::kSetNak | Otg::kDisable;
        flushTx(0);
        Otg::device().DIEPEMPMSK = Otg::device().DIEPEMPMSK & ~1u;
        g_ctl.out[0].armed = false;
        g_ctl.in[0].busy = false;
        std::memcpy(hpcd->Setup, g_ctl.setup, sizeof g_ctl.setup);
        armSetup();
        HAL_PCD_SetupStageCallback(hpcd);
        return;
    }
    OutState& s = g_ctl.out[n];
    if (!(flags & Otg::kTransferComplete) || !s.armed)
        return;
    const uint32_t chunkLeft = ep.TSIZ & 0x7FFFFu;
    // Endpoint 0 receives packet by packet, the others up to the packet count of one transfer:
    // a piece that ended on full packets with more room left goes on.
    if (chunkLeft == 0 && s.received < s.length)
    {
        startOut(0);
        return;
    }
    s.armed = false;
    s.lastCount = s.received;
    if (n == 0)
        armSetup();
    HAL_PCD_DataOutStageCallback(hpcd, static_cast<uint8_t>(n));
}
} // namespace

HAL_StatusTypeDef HAL_PCD_Init(PCD_HandleTypeDef* hpcd)
{
    if (!hpcd || hpcd->Instance != BoardMap::Usb::kController)
        return HAL_ERROR;
    g_ctl = Controller{};
    g_ctl.handle = hpcd;
    // The emulator has no USB controller; nothing will ever be connected there.
    if (Target::emulator())
    {
        g_ctl.absent = true;
        return HAL_OK;
    }
    Target::routePin(BoardMap::Usb::kDm);
    Target::routePin(BoardMap::Usb::kDp);
    Reg::rcc().AHB2ENR = Reg::rcc().AHB2ENR | Reg::RccBits::kOtgFs;
    (void)Reg::rcc().AHB2ENR;

    Reg::OtgGlobal& g = Otg::global();
    g.GAHBCFG = 0;
    g.GUSBCFG = Otg::kPhySelect | Otg::kForceDevice | (kTurnaround << Otg::kTurnaroundShift);
    HAL_Delay(kForceModeMs);
    if (!Target::waitFor(g.GRSTCTL, Otg::kAhbIdle, Otg::kAhbIdle, kResetTimeoutMs))
        return HAL_TIMEOUT;
    g.GRSTCTL = Otg::kCoreReset;
    if (!Target::waitFor(g.GRSTCTL, Otg::kCoreReset, 0, kResetTimeoutMs))
        return HAL_TIMEOUT;
    // Transceiver on; the board does not sense VBUS, so the session is always valid.
    g.GCCFG = Otg::kTransceiverOn;
    g.GOTGCTL = g.GOTGCTL | Otg::kBValidOverrideEnable | Otg::kBValidOverrideValue;
    Otg::pcgcctl() = 0;

    Reg::OtgDevice& d = Otg::device();
    d.DCFG = Otg::kSpeedFull;
    d.DCTL = Otg::kSoftDisconnect;
    if (!flushTx(Otg::kAllTxFifos) || !flushRx())
        return HAL_TIMEOUT;
    d.DIEPMSK = Otg::kTransferComplete;
    d.DOEPMSK = Otg::kTransferComplete | Otg::kSetupDone;
    d.DAINTMSK = 0;
    d.DIEPEMPMSK = 0;
    for (unsigned n = 0; n < kEndpoints; ++n)
    {
        Otg::in(n).CTL = (Otg::in(n).CTL & Otg::kEnable) ? Otg::kDisable | Otg::kSetNak : 0;
        Otg::in(n).TSIZ = 0;
        Otg::in(n).INT = 0xFFFF;
        Otg::out(n).CTL = (Otg::out(n).CTL & Otg::kEnable) ? Otg::kDisable | Otg::kSetNak : 0;
        Otg::out(n).TSIZ = 0;
        Otg::out(n).INT = 0xFFFF;
    }

    g.GRXFSIZ = kRxFifoWords;
    uint32_t start = kRxFifoWords;
    g.DIEPTXF0 = (kTxFifoWords[0] << 16) | start;
    start += kTxFifoWords[0];
    for (unsigned n = 1; n < kEndpoints; ++n)
        if (kTxFifoWords[n])
        {
            g.DIEPTXF[n - 1] = (kTxFifoWords[n] << 16) | start;
            start += kTxFifoWords[n];
        }

    g.GINTSTS = 0xFFFFFFFFu;
    g.GINTMSK = Otg::kRxLevel | Otg::kSuspend | Otg::kBusReset | Otg::kEnumerationDone | Otg::kInEndpoint |
                Otg::kOutEndpoint | Otg::kWakeUp;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_DeInit(PCD_HandleTypeDef* hpcd)
{
    if (!ours(hpcd))
        return HAL_ERROR;
    HAL_PCD_Stop(hpcd);
    if (!g_ctl.absent)
        Reg::rcc().AHB2ENR = Reg::rcc().AHB2ENR & ~Reg::RccBits::kOtgFs;
    g_ctl = Controller{};
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_Start(PCD_HandleTypeDef* hpcd)
{
    if (!ours(hpcd))
        return HAL_ERROR;
    if (g_ctl.absent)
        return HAL_OK;
    Otg::global().GAHBCFG = Otg::kGlobalInterrupt;
    Otg::device().DCTL = Otg::device().DCTL & ~Otg::kSoftDisconnect; // the pull-up: the host sees us
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_Stop(PCD_HandleTypeDef* hpcd)
{
    if (!ours(hpcd))
        return HAL_ERROR;
    if (g_ctl.absent)
        return HAL_OK;
    Otg::global().GAHBCFG = 0;
    Otg::device().DCTL = Otg::device().DCTL | Otg::kSoftDisconnect;
    flushTx(Otg::kAllTxFifos);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_SetAddress(PCD_HandleTypeDef* hpcd, uint8_t address)
{
    if (!ours(hpcd) || address > 127)
        return HAL_ERROR;
    if (!g_ctl.absent)
        Reg::setField(Otg::device().DCFG, Otg::kAddressShift, 7, address);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Open(PCD_HandleTypeDef* hpcd, uint8_t epAddr, uint16_t maxPacketSize,
                                  PcdEpType type)
{
    if (!ours(hpcd) || !validEp(epAddr) || maxPacketSize == 0 || maxPacketSize > 64)
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    Critical critical;
    const uint32_t typeBits = static_cast<uint32_t>(type) << Otg::kTypeShift;
    if (epAddr & 0x80)
    {
        g_ctl.in[n] = InState{};
        g_ctl.in[n].mps = maxPacketSize;
        if (g_ctl.absent)
            return HAL_OK;
        Otg::in(n).CTL = mpsField(n, maxPacketSize) | typeBits | (n << Otg::kTxFifoShift) | Otg::kActive |
                         Otg::kSetNak | (n ? Otg::kData0 : 0);
        Otg::device().DAINTMSK = Otg::device().DAINTMSK | (1u << n);
    }
    else
    {
        g_ctl.out[n] = OutState{};
        g_ctl.out[n].mps = maxPacketSize;
        if (g_ctl.absent)
            return HAL_OK;
        Otg::out(n).CTL =
            mpsField(n, maxPacketSize) | typeBits | Otg::kActive | Otg::kSetNak | (n ? Otg::kData0 : 0);
        Otg::device().DAINTMSK = Otg::device().DAINTMSK | (1u << (16 + n));
        if (n == 0)
            armSetup();
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Close(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    if (!ours(hpcd) || !validEp(epAddr))
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    Critical critical;
    if (epAddr & 0x80)
    {
        g_ctl.in[n] = InState{};
        if (g_ctl.absent)
            return HAL_OK;
        Reg::OtgEndpoint& ep = Otg::in(n);
        if (ep.CTL & Otg::kEnable)
        {
            ep.CTL = ep.CTL | Otg::kSetNak | Otg::kDisable;
            Target::waitFor(ep.INT, Otg::kDisabled, Otg::kDisabled, kResetTimeoutMs);
        }
        ep.CTL = ep.CTL & ~Otg::kActive;
        ep.INT = 0xFFFF;
        flushTx(n);
        Otg::device().DAINTMSK = Otg::device().DAINTMSK & ~(1u << n);
        Otg::device().DIEPEMPMSK = Otg::device().DIEPEMPMSK & ~(1u << n);
    }
    else
    {
        g_ctl.out[n] = OutState{};
        if (g_ctl.absent)
            return HAL_OK;
        Reg::OtgEndpoint& ep = Otg::out(n);
        ep.CTL = (ep.CTL | Otg::kSetNak) & ~Otg::kActive;
        ep.INT = 0xFFFF;
        Otg::device().DAINTMSK = Otg::device().DAINTMSK & ~(1u << (16 + n));
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_SetStall(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    if (!ours(hpcd) || !validEp(epAddr))
        return HAL_ERROR;
    if (g_ctl.absent)
        return HAL_OK;
    const unsigned n = epAddr & 0x7F;
    Critical critical;
    if (epAddr & 0x80)
    {
        Reg::OtgEndpoint& ep = Otg::in(n);
        ep.CTL = ep.CTL | Otg::kStall | ((ep.CTL & Otg::kEnable) ? Otg::kDisable : 0);
        g_ctl.in[n].busy = false;
        Otg::device().DIEPEMPMSK = Otg::device().DIEPEMPMSK & ~(1u << n);
    }
    else
    {
        Otg::out(n).CTL = Otg::out(n).CTL | Otg::kStall;
        g_ctl.out[n].armed = false;
        if (n == 0)
            armSetup(); // a SETUP still comes through and ends the stall
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_ClrStall(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    if (!ours(hpcd) || !validEp(epAddr))
        return HAL_ERROR;
    if (g_ctl.absent)
        return HAL_OK;
    const unsigned n = epAddr & 0x7F;
    Reg::OtgEndpoint& ep = (epAddr & 0x80) ? Otg::in(n) : Otg::out(n);
    // Clearing a halt restarts the data toggle at DATA0.
    ep.CTL = (ep.CTL & ~Otg::kStall) | (n ? Otg::kData0 : 0);
    return HAL_OK;
}

bool HAL_PCD_EP_IsStalled(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    if (!ours(hpcd) || !validEp(epAddr) || g_ctl.absent)
        return false;
    const unsigned n = epAddr & 0x7F;
    return (((epAddr & 0x80) ? Otg::in(n) : Otg::out(n)).CTL & Otg::kStall) != 0;
}

HAL_StatusTypeDef HAL_PCD_EP_Transmit(PCD_HandleTypeDef* hpcd, uint8_t epAddr, const uint8_t* buffer,
                                      uint32_t length)
{
    if (!ours(hpcd) || !validEp(epAddr) || !(epAddr & 0x80) || (!buffer && length))
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    Critical critical;
    InState& s = g_ctl.in[n];
    if (s.busy)
        return HAL_BUSY;
    if (g_ctl.absent)
        return HAL_OK; // never completes: there is no host
    if (!(Otg::in(n).CTL & Otg::kActive))
        return HAL_ERROR;
    s.buffer = buffer;
    s.length = length;
    s.loaded = 0;
    s.busy = true;
    startInChunk(n);
    fillTxFifo(n);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Receive(PCD_HandleTypeDef* hpcd, uint8_t epAddr, uint8_t* buffer,
                                     uint32_t length)
{
    if (!ours(hpcd) || !validEp(epAddr) || (epAddr & 0x80) || (!buffer && length))
        return HAL_ERROR;
    const unsigned n = epAddr & 0x7F;
    Critical critical;
    if (g_ctl.absent)
        return HAL_OK;
    if (!(Otg::out(n).CTL & Otg::kActive))
        return HAL_ERROR;
    OutState& s = g_ctl.out[n];
    s.buffer = buffer;
    s.length = length;
    s.received = 0;
    startOut(n);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_PCD_EP_Flush(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    if (!ours(hpcd) || !validEp(epAddr) || (epAddr & 0x80))
        return HAL_ERROR;
    if (g_ctl.absent)
        return HAL_OK;
    const unsigned n = epAddr & 0x7F;
    Critical critical;
    OutState& s = g_ctl.out[n];
    if (!s.armed)
        return HAL_OK;
    // What the current transfer has taken is dropped; a transfer that has completed but not yet
    // been handed over starts again, so the endpoint stays armed.
    Reg::OtgEndpoint& ep = Otg::out(n);
    if (ep.INT & Otg::kTransferComplete)
    {
        ep.INT = Otg::kTransferComplete;
        s.received = 0;
        startOut(n);
    }
    else
        s.received = 0;
    return HAL_OK;
}

uint32_t HAL_PCD_EP_GetRxCount(PCD_HandleTypeDef* hpcd, uint8_t epAddr)
{
    if (!ours(hpcd) || !validEp(epAddr))
        return 0;
    return g_ctl.out[epAddr & 0x7F].lastCount;
}

void HAL_PCD_IRQHandler(PCD_HandleTypeDef* hpcd)
{
    if (!ours(hpcd) || g_ctl.absent)
        return;
    Reg::OtgGlobal& g = Otg::global();
    Reg::OtgDevice& d = Otg::device();
    for (;;)
    {
        const uint32_t events = g.GINTSTS & g.GINTMSK;
        if (!events)
            return;
        if (events & Otg::kBusReset)
        {
            g.GINTSTS = Otg::kBusReset;
            onBusReset(hpcd);
        }
        if (events & Otg::kEnumerationDone)
        {
            g.GINTSTS = Otg::kEnumerationDone;
            Otg::in(0).CTL = (Otg::in(0).CTL & ~0x3u) | mpsField(0, 64);
            d.DCTL = d.DCTL | Otg::kClearGlobalInNak;
        }
        if (events & Otg::kRxLevel)
            popReceived(); // the flag stays set while the FIFO holds entries
        if (events & Otg::kOutEndpoint)
        {
            const uint32_t pending = (d.DAINT & d.DAINTMSK) >> 16;
            for (unsigned n = 0; n < kEndpoints; ++n)
                if (pending & (1u << n))
                    onOutEndpoint(hpcd, n);
        }
        if (events & Otg::kInEndpoint)
        {
            const uint32_t pending = d.DAINT & d.DAINTMSK & 0xFFFFu;
            for (unsigned n = 0; n < kEndpoints; ++n)
                if (pending & (1u << n))
                    onInEndpoint(hpcd, n);
        }
        if (events & Otg::kSuspend)
        {
            g.GINTSTS = Otg::kSuspend;
            HAL_PCD_SuspendCallback(hpcd);
        }
        if (events & Otg::kWakeUp)
        {
            g.GINTSTS = Otg::kWakeUp;
            HAL_PCD_ResumeCallback(hpcd);
        }
        // Masked from within a callback (receive flow control): the rest waits for the unmask.
        if (!(Reg::nvic().ISER[OTG_FS_IRQn / 32] & (1u << (OTG_FS_IRQn % 32))))
            return;
    }
}
