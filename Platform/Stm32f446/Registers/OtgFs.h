// USB on-the-go full-speed controller, device mode registers.
#pragma once

#include "Reg.h"

namespace Reg
{
struct OtgGlobal
{
    Word GOTGCTL, GOTGINT, GAHBCFG, GUSBCFG, GRSTCTL, GINTSTS, GINTMSK, GRXSTSR, GRXSTSP, GRXFSIZ, DIEPTXF0,
        GNPTXSTS, reserved0[2], GCCFG, CID, reserved1[48], HPTXFSIZ, DIEPTXF[5];
};
VELIR_REG_OFFSET(OtgGlobal, GRSTCTL, 0x010);
VELIR_REG_OFFSET(OtgGlobal, GRXSTSP, 0x020);
VELIR_REG_OFFSET(OtgGlobal, DIEPTXF0, 0x028);
VELIR_REG_OFFSET(OtgGlobal, GCCFG, 0x038);
VELIR_REG_OFFSET(OtgGlobal, HPTXFSIZ, 0x100);
VELIR_REG_OFFSET(OtgGlobal, DIEPTXF, 0x104);

struct OtgDevice
{
    Word DCFG, DCTL, DSTS, reserved0, DIEPMSK, DOEPMSK, DAINT, DAINTMSK, reserved1[2], DVBUSDIS, DVBUSPULSE,
        reserved2, DIEPEMPMSK;
};
VELIR_REG_OFFSET(OtgDevice, DIEPMSK, 0x10);
VELIR_REG_OFFSET(OtgDevice, DAINTMSK, 0x1C);
VELIR_REG_OFFSET(OtgDevice, DIEPEMPMSK, 0x34);

// One IN (0x900 + 0x20 n) or OUT (0xB00 + 0x20 n) endpoint.
struct OtgEndpoint
{
    Word CTL, reserved0, INT, reserved1, TSIZ, reserved2, TXFSTS, reserved3;
};
VELIR_REG_OFFSET(OtgEndpoint, INT, 0x08);
VELIR_REG_OFFSET(OtgEndpoint, TSIZ, 0x10);
VELIR_REG_OFFSET(OtgEndpoint, TXFSTS, 0x18);
static_assert(sizeof(OtgEndpoint) == 0x20);

namespace Otg
{
inline constexpr uintptr_t kBase = 0x50000000;
inline OtgGlobal& global()
{
    return at<OtgGlobal>(kBase);
}
inline OtgDevice& device()
{
    return at<OtgDevice>(kBase + 0x800);
}
inline OtgEndpoint& in(unsigned n)
{
    return at<OtgEndpoint>(kBase + 0x900 + 0x20 * n);
}
inline OtgEndpoint& out(unsigned n)
{
    return at<OtgEndpoint>(kBase + 0xB00 + 0x20 * n);
}
inline Word& pcgcctl()
{
    return at<Word>(kBase + 0xE00);
}
// Push (IN endpoint n) or pop (the shared receive FIFO, n = 0) window of a FIFO.
inline Word& fifo(unsigned n)
{
    return at<Word>(kBase + 0x1000 + 0x1000 * n);
}

// GOTGCTL: B-session valid override (the board does not sense VBUS).
inline constexpr uint32_t kBValidOverrideEnable = 1u << 6, kBValidOverrideValue = 1u << 7;
// GAHBCFG
inline constexpr uint32_t kGlobalInterrupt = 1u << 0;
// GUSBCFG
inline constexpr uint32_t kForceDevice = 1u << 30, kPhySelect = 1u << 6;
inline constexpr unsigned kTurnaroundShift = 10;
// GRSTCTL
inline constexpr uint32_t kCoreReset = 1u << 0, kRxFifoFlush = 1u << 4, kTxFifoFlush = 1u << 5,
                          kAhbIdle = 1u << 31;
inline constexpr unsigned kTxFifoNumberShift = 6;
inline constexpr uint32_t kAllTxFifos = 0x10;
// GINTSTS / GINTMSK
inline constexpr uint32_t kRxLevel = 1u << 4, kSuspend = 1u << 11, kBusReset = 1u << 12,
                          kEnumerationDone = 1u << 13, kInEndpoint = 1u << 18, kOutEndpoint = 1u << 19,
                          kWakeUp = 1u << 31;
// GCCFG
inline constexpr uint32_t kTransceiverOn = 1u << 16, kVbusDetect = 1u << 21;
// GRXSTSP
inline constexpr uint32_t kPacketOut = 2, kPacketSetup = 6;
// DCFG
inline constexpr uint32_t kSpeedFull = 3;
inline constexpr unsigned kAddressShift = 4;
// DCTL
inline constexpr uint32_t kSoftDisconnect = 1u << 1, kClearGlobalInNak = 1u << 8;
// DIEPCTL / DOEPCTL
inline constexpr uint32_t kActive = 1u << 15, kNakStatus = 1u << 17, kStall = 1u << 21, kClearNak = 1u << 26,
                          kSetNak = 1u << 27, kData0 = 1u << 28, kDisable = 1u << 30, kEnable = 1u << 31;
inline constexpr unsigned kTypeShift = 18, kTxFifoShift = 22;
// DIEPINT / DOEPINT
inline constexpr uint32_t kTransferComplete = 1u << 0, kDisabled = 1u << 1, kSetupDone = 1u << 3,
                          kTxFifoEmpty = 1u << 7;
// DIEPTSIZ / DOEPTSIZ
inline constexpr unsigned kPacketCountShift = 19, kSetupCountShift = 29;
} // namespace Otg
} // namespace Reg
