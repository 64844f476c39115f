// Reset and clock control.
#pragma once

#include "HalDef.h"

// The core clock in Hz (72 MHz once the clock configuration ran).
extern uint32_t SystemCoreClock;

// Oscillators and the main PLL (only what the board uses).
struct RCC_PLLInitTypeDef
{
    bool On = false;
    bool SourceHse = false;
    uint32_t PLLM = 0, PLLN = 0, PLLP = 0, PLLQ = 0, PLLR = 0;
};
struct RCC_OscInitTypeDef
{
    bool HseOn = false; // 8 MHz crystal
    bool LsiOn = false; // 32 kHz, clocks the independent watchdog
    RCC_PLLInitTypeDef PLL;
};
enum class RccSysclkSource : uint8_t
{
    Hsi,
    Hse,
    Pll,
};
struct RCC_ClkInitTypeDef
{
    RccSysclkSource SysclkSource = RccSysclkSource::Hsi;
    uint32_t AhbDivider = 1;
    uint32_t Apb1Divider = 1;
    uint32_t Apb2Divider = 1;
};

inline constexpr uint32_t kHseHz = 8'000'000;

HAL_StatusTypeDef HAL_RCC_OscConfig(const RCC_OscInitTypeDef* init);
// Switches the system clock; flashLatency in wait states.
HAL_StatusTypeDef HAL_RCC_ClockConfig(const RCC_ClkInitTypeDef* init, uint32_t flashLatency);
