// Reset and clock control, flash interface, power control, debug support, device id.
#pragma once

#include "Reg.h"

namespace Reg
{
struct Rcc
{
    Word CR, PLLCFGR, CFGR, CIR, AHB1RSTR, AHB2RSTR, AHB3RSTR, reserved0, APB1RSTR, APB2RSTR, reserved1[2];
    Word AHB1ENR, AHB2ENR, AHB3ENR, reserved2, APB1ENR, APB2ENR, reserved3[2];
    Word AHB1LPENR, AHB2LPENR, AHB3LPENR, reserved4, APB1LPENR, APB2LPENR, reserved5[2];
    Word BDCR, CSR, reserved6[2], SSCGR, PLLI2SCFGR, PLLSAICFGR, DCKCFGR, CKGATENR, DCKCFGR2;
};
VELIR_REG_OFFSET(Rcc, CFGR, 0x08);
VELIR_REG_OFFSET(Rcc, APB1RSTR, 0x20);
VELIR_REG_OFFSET(Rcc, AHB1ENR, 0x30);
VELIR_REG_OFFSET(Rcc, APB1ENR, 0x40);
VELIR_REG_OFFSET(Rcc, APB2ENR, 0x44);
VELIR_REG_OFFSET(Rcc, BDCR, 0x70);
VELIR_REG_OFFSET(Rcc, CSR, 0x74);
VELIR_REG_OFFSET(Rcc, DCKCFGR2, 0x94);

namespace RccBits
{
inline constexpr uint32_t kHsiOn = 1u << 0, kHsiReady = 1u << 1, kHseOn = 1u << 16, kHseReady = 1u << 17;
inline constexpr uint32_t kPllOn = 1u << 24, kPllReady = 1u << 25;
inline constexpr uint32_t kPllSourceHse = 1u << 22;
inline constexpr uint32_t kLsiOn = 1u << 0, kLsiReady = 1u << 1, kRemoveResetFlags = 1u << 24;
inline constexpr uint32_t kResetFlagsMask = 0xFEu << 24;
inline constexpr uint32_t kRtcSelLsi = 2u << 8, kRtcSelMask = 3u << 8, kRtcEnable = 1u << 15;
// AHB1ENR
inline constexpr uint32_t kDma1 = 1u << 21, kDma2 = 1u << 22;
// AHB2ENR
inline constexpr uint32_t kOtgFs = 1u << 7;
// APB1ENR
inline constexpr uint32_t kTim3 = 1u << 1, kTim5 = 1u << 3, kTim6 = 1u << 4, kTim13 = 1u << 7,
                          kSpi2 = 1u << 14, kUsart3 = 1u << 18, kI2c1 = 1u << 21, kPwr = 1u << 28;
// APB2ENR
inline constexpr uint32_t kAdc1 = 1u << 8, kSpi1 = 1u << 12, kSyscfg = 1u << 14;
} // namespace RccBits

struct Flash
{
    Word ACR;
};
namespace FlashBits
{
inline constexpr uint32_t kPrefetch = 1u << 8, kICache = 1u << 9, kDCache = 1u << 10;
} // namespace FlashBits

struct Pwr
{
    Word CR, CSR;
};
namespace PwrBits
{
inline constexpr uint32_t kBackupWriteAccess = 1u << 8; // CR.DBP
} // namespace PwrBits

struct Dbgmcu
{
    Word IDCODE, CR, APB1FZ, APB2FZ;
};
VELIR_REG_OFFSET(Dbgmcu, APB1FZ, 0x08);
namespace DbgmcuBits
{
inline constexpr uint32_t kIwdgStop = 1u << 12;
} // namespace DbgmcuBits

inline Rcc& rcc()
{
    return at<Rcc>(0x40023800);
}
inline Flash& flash()
{
    return at<Flash>(0x40023C00);
}
inline Pwr& pwr()
{
    return at<Pwr>(0x40007000);
}
inline Dbgmcu& dbgmcu()
{
    return at<Dbgmcu>(0xE0042000);
}
// The 96-bit unique device id, three words.
inline const volatile uint32_t* uniqueId()
{
    return reinterpret_cast<const volatile uint32_t*>(0x1FFF7A10);
}
} // namespace Reg
