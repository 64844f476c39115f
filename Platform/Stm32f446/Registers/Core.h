// Cortex-M4 core registers: system control block, interrupt controller, SysTick, FPU access.
#pragma once

#include "Reg.h"

namespace Reg
{
struct Scb
{
    Word CPUID, ICSR, VTOR, AIRCR, SCR, CCR, SHPR[3], SHCSR, CFSR, HFSR, DFSR, MMFAR, BFAR, AFSR;
    Word reserved[18];
    Word CPACR;
};
VELIR_REG_OFFSET(Scb, AIRCR, 0x0C);
VELIR_REG_OFFSET(Scb, SCR, 0x10);
VELIR_REG_OFFSET(Scb, SHCSR, 0x24);
VELIR_REG_OFFSET(Scb, CFSR, 0x28);
VELIR_REG_OFFSET(Scb, BFAR, 0x38);
VELIR_REG_OFFSET(Scb, CPACR, 0x88);

struct Nvic
{
    Word ISER[8];
    Word reserved0[24];
    Word ICER[8];
    Word reserved1[24];
    Word ISPR[8];
    Word reserved2[24];
    Word ICPR[8];
    Word reserved3[88]; // active bits included
    volatile uint8_t IPR[240];
};
VELIR_REG_OFFSET(Nvic, ICER, 0x080);
VELIR_REG_OFFSET(Nvic, ISPR, 0x100);
VELIR_REG_OFFSET(Nvic, ICPR, 0x180);
VELIR_REG_OFFSET(Nvic, IPR, 0x300);

struct SysTick
{
    Word CTRL, LOAD, VAL, CALIB;
};
VELIR_REG_OFFSET(SysTick, VAL, 0x08);

inline Scb& scb()
{
    return at<Scb>(0xE000ED00);
}
inline Nvic& nvic()
{
    return at<Nvic>(0xE000E100);
}
inline SysTick& sysTick()
{
    return at<SysTick>(0xE000E010);
}

namespace ScbBits
{
inline constexpr uint32_t kAircrKey = 0x05FAu << 16;
inline constexpr uint32_t kAircrPriGroup = 7u << 8;
inline constexpr uint32_t kAircrSysResetReq = 1u << 2;
inline constexpr uint32_t kShcsrFaultsEnable = (1u << 16) | (1u << 17) | (1u << 18); // mem, bus, usage
inline constexpr uint32_t kCcrDivByZeroTrap = 1u << 4;
inline constexpr uint32_t kCpacrFullAccessCp10Cp11 = 0xFu << 20;
} // namespace ScbBits

namespace SysTickBits
{
inline constexpr uint32_t kEnable = 1u << 0, kTickInt = 1u << 1, kCoreClock = 1u << 2;
} // namespace SysTickBits

// Bits of the priority byte the part implements (the upper four).
inline constexpr unsigned kNvicPriorityBits = 4;
} // namespace Reg
