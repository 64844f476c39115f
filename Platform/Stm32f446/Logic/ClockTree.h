// The arithmetic of the target platform: the clock tree from the PLL factors and bus dividers, and
// the divider codes of the peripherals derived from it. Pure functions, built on the host too.
#pragma once

#include <cstdint>
#include <optional>

namespace ClockTree
{
struct Pll
{
    uint32_t m, n, p, q, r;
};

struct Buses
{
    uint32_t ahbDivider;  // 1, 2, 4, ... 512 (not 32)
    uint32_t apb1Divider; // 1, 2, 4, 8, 16
    uint32_t apb2Divider;
};

struct Clocks
{
    uint32_t sysclk, hclk, pclk1, pclk2;
    uint32_t timer1; // timers on APB1: twice pclk1 unless APB1 is undivided
    uint32_t timer2;
    uint32_t usb48; // the PLL's Q output
};

// The clocks the tree gives, or nothing when a factor is out of its range or a clock above the
// part's limit (VCO input 1-2 MHz, VCO 100-432 MHz, system 180 MHz, APB1 45 MHz, APB2 90 MHz).
std::optional<Clocks> clocksFor(uint32_t inputHz, const Pll& pll, const Buses& buses);

// Whether the 48 MHz domain (USB) is within the 0.25 % the full-speed bus allows.
bool usbClockOk(uint32_t usb48Hz);

// Flash wait states needed at this core clock (2.7-3.6 V supply: 30 MHz per wait state).
uint32_t flashWaitStates(uint32_t hclkHz);

// Register field codes of the dividers, or nothing for a divider the field cannot express.
std::optional<uint32_t> ahbPrescalerCode(uint32_t divider);
std::optional<uint32_t> apbPrescalerCode(uint32_t divider);
std::optional<uint32_t> pllPCode(uint32_t p);
std::optional<uint32_t> spiBaudRateCode(uint32_t divider);  // 2 ... 256
std::optional<uint32_t> adcPrescalerCode(uint32_t divider); // 2, 4, 6, 8

// USART baud-rate register with 16-fold oversampling (mantissa and 4-bit fraction, rounded), or
// nothing when the rate cannot be reached.
std::optional<uint32_t> usartBrr(uint32_t pclkHz, uint32_t baud);
// The baud rate a register value gives.
uint32_t usartBaud(uint32_t pclkHz, uint32_t brr);

// I2C master timing in standard (up to 100 kHz) or fast mode (up to 400 kHz, duty 2:1).
struct I2cTiming
{
    uint32_t freqMhz; // CR2.FREQ
    uint32_t ccr;     // CCR register value with the mode bit
    uint32_t trise;
};
std::optional<I2cTiming> i2cTiming(uint32_t pclk1Hz, uint32_t busHz);

// The prescaler register value (divider - 1) that brings a timer clock closest to countHz.
uint32_t timerPrescaler(uint32_t timerClockHz, uint32_t countHz);
} // namespace ClockTree
