// Timers, independent watchdog, real-time clock with its backup registers.
#pragma once

#include "Reg.h"

namespace Reg
{
struct Tim
{
    Word CR1, CR2, SMCR, DIER, SR, EGR, CCMR1, CCMR2, CCER, CNT, PSC, ARR, RCR, CCR[4], BDTR, DCR, DMAR, OR;
};
VELIR_REG_OFFSET(Tim, CNT, 0x24);
VELIR_REG_OFFSET(Tim, CCR, 0x34);
VELIR_REG_OFFSET(Tim, OR, 0x50);
namespace TimBits
{
inline constexpr uint32_t kEnable = 1u << 0, kOnePulse = 1u << 3, kAutoReloadPreload = 1u << 7; // CR1
inline constexpr uint32_t kUpdateIe = 1u << 0;                                                  // DIER
inline constexpr uint32_t kUpdateFlag = 1u << 0;                                                // SR
inline constexpr uint32_t kUpdateGenerate = 1u << 0;                                            // EGR
inline constexpr unsigned kMasterModeShift = 4;                                                 // CR2
} // namespace TimBits

struct Iwdg
{
    Word KR, PR, RLR, SR;
};
VELIR_REG_OFFSET(Iwdg, SR, 0x0C);
namespace IwdgBits
{
inline constexpr uint32_t kKeyStart = 0xCCCC, kKeyRefresh = 0xAAAA, kKeyAccess = 0x5555;
inline constexpr uint32_t kUpdating = 0x3; // SR: prescaler or reload update under way
} // namespace IwdgBits

struct Rtc
{
    Word TR, DR, CR, ISR, PRER, WUTR, CALIBR, ALRMAR, ALRMBR, WPR, SSR, SHIFTR, TSTR, TSDR, TSSSR, CALR,
        TAFCR, ALRMASSR, ALRMBSSR, reserved, BKP[20];
};
VELIR_REG_OFFSET(Rtc, ALRMAR, 0x1C);
VELIR_REG_OFFSET(Rtc, WPR, 0x24);
VELIR_REG_OFFSET(Rtc, BKP, 0x50);
namespace RtcBits
{
inline constexpr uint32_t kHour12 = 1u << 6, kAlarmAEnable = 1u << 8, kAlarmBEnable = 1u << 9,
                          kAlarmAIe = 1u << 12, kAlarmBIe = 1u << 13; // CR
inline constexpr uint32_t kAlarmAWritable = 1u << 0, kAlarmBWritable = 1u << 1, kInitialised = 1u << 4,
                          kSynchronised = 1u << 5, kInitMode = 1u << 6, kInit = 1u << 7,
                          kAlarmAFlag = 1u << 8, kAlarmBFlag = 1u << 9; // ISR
inline constexpr uint32_t kWeekdaySelect = 1u << 30;                    // ALRMxR
inline constexpr uint32_t kKey1 = 0xCA, kKey2 = 0x53, kLock = 0xFF;     // WPR
} // namespace RtcBits

inline Tim& tim(uintptr_t base)
{
    return at<Tim>(base);
}
inline constexpr uintptr_t kTim3 = 0x40000400, kTim5 = 0x40000C00, kTim6 = 0x40001000, kTim13 = 0x40001C00;
inline Iwdg& iwdg()
{
    return at<Iwdg>(0x40003000);
}
inline Rtc& rtc()
{
    return at<Rtc>(0x40002800);
}
} // namespace Reg
