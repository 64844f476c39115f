#include "ClockTree.h"

namespace ClockTree
{
namespace
{
constexpr uint32_t kMaxSysclk = 180'000'000, kMaxPclk1 = 45'000'000, kMaxPclk2 = 90'000'000;

uint32_t timerClock(uint32_t pclk, uint32_t apbDivider)
{
    return apbDivider == 1 ? pclk : 2 * pclk;
}
} // namespace

std::optional<Clocks> clocksFor(uint32_t inputHz, const Pll& pll, const Buses& buses)
{
    if (pll.m < 2 || pll.m > 63 || pll.n < 50 || pll.n > 432 || !pllPCode(pll.p) || pll.q < 2 || pll.q > 15 ||
        pll.r < 2 || pll.r > 7)
        return std::nullopt;
    if (!ahbPrescalerCode(buses.ahbDivider) || !apbPrescalerCode(buses.apb1Divider) ||
        !apbPrescalerCode(buses.apb2Divider))
        return std::nullopt;
    const uint64_t vcoIn = inputHz / pll.m;
    if (inputHz % pll.m != 0 || vcoIn < 1'000'000 || vcoIn > 2'000'000)
        return std::nullopt;
    const uint64_t vco = vcoIn * pll.n;
    if (vco < 100'000'000 || vco > 432'000'000)
        return std::nullopt;
    Clocks c{};
    c.sysclk = static_cast<uint32_t>(vco / pll.p);
    c.usb48 = static_cast<uint32_t>(vco / pll.q);
    c.hclk = c.sysclk / buses.ahbDivider;
    c.pclk1 = c.hclk / buses.apb1Divider;
    c.pclk2 = c.hclk / buses.apb2Divider;
    if (c.sysclk > kMaxSysclk || c.pclk1 > kMaxPclk1 || c.pclk2 > kMaxPclk2)
        return std::nullopt;
    c.timer1 = timerClock(c.pclk1, buses.apb1Divider);
    c.timer2 = timerClock(c.pclk2, buses.apb2Divider);
    return c;
}

bool usbClockOk(uint32_t usb48Hz)
{
    constexpr uint32_t kNominal = 48'000'000, kTolerance = kNominal / 400; // 0.25 %
    return usb48Hz >= kNominal - kTolerance && usb48Hz <= kNominal + kTolerance;
}

uint32_t flashWaitStates(uint32_t hclkHz)
{
    return hclkHz == 0 ? 0 : (hclkHz - 1) / 30'000'000;
}

std::optional<uint32_t> ahbPrescalerCode(uint32_t divider)
{
    // 0xxx: undivided; 1000..1111: 2, 4, 8, 16, 64, 128, 256, 512 (no 32).
    constexpr uint32_t kDividers[] = {2, 4, 8, 16, 64, 128, 256, 512};
    if (divider == 1)
        return 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (kDividers[i] == divider)
            return 8 + i;
    return std::nullopt;
}

std::optional<uint32_t> apbPrescalerCode(uint32_t divider)
{
    // 0xx: undivided; 100..111: 2, 4, 8, 16.
    switch (divider)
    {
    case 1:
        return 0;
    case 2:
        return 4;
    case 4:
        return 5;
    case 8:
        return 6;
    case 16:
        return 7;
    default:
        return std::nullopt;
    }
}

std::optional<uint32_t> pllPCode(uint32_t p)
{
    if (p < 2 || p > 8 || p % 2 != 0)
        return std::nullopt;
    return p / 2 - 1;
}

std::optional<uint32_t> spiBaudRateCode(uint32_t divider)
{
    for (uint32_t code = 0; code < 8; ++code)
        if (divider == 2u << code)
            return code;
    return std::nullopt;
}

std::optional<uint32_t> adcPrescalerCode(uint32_t divider)
{
    if (divider < 2 || divider > 8 || divider % 2 != 0)
        return std::nullopt;
    return divider / 2 - 1;
}

std::optional<uint32_t> usartBrr(uint32_t pclkHz, uint32_t baud)
{
    if (baud == 0)
        return std::nullopt;
    // 16-fold oversampling: the register holds pclk / baud in 1/16 steps of the divider, i.e.
    // mantissa (divider) and fraction (sixteenths) side by side.
    const uint64_t brr = (static_cast<uint64_t>(pclkHz) + baud / 2) / baud;
    if (brr < 16 || brr > 0xFFFF)
        return std::nullopt;
    return static_cast<uint32_t>(brr);
}

uint32_t usartBaud(uint32_t pclkHz, uint32_t brr)
{
    return brr == 0 ? 0 : static_cast<uint32_t>((static_cast<uint64_t>(pclkHz) + brr / 2) / brr);
}

std::optional<I2cTiming> i2cTiming(uint32_t pclk1Hz, uint32_t busHz)
{
    const uint32_t freqMhz = pclk1Hz / 1'000'000;
    if (freqMhz < 2 || freqMhz > 50 || busHz == 0 || busHz > 400'000)
        return std::nullopt;
    I2cTiming t{};
    t.freqMhz = freqMhz;
    if (busHz <= 100'000)
    {
        // Standard mode: high and low time each CCR periods of pclk1; rise time at most 1000 ns.
        uint32_t ccr = (pclk1Hz + 2 * busHz - 1) / (2 * busHz);
        t.ccr = ccr < 4 ? 4 : ccr;
        t.trise = freqMhz + 1;
    }
    else
    {
        // Fast mode, duty 2:1: one bit is 3 CCR periods; rise time at most 300 ns.
        uint32_t ccr = (pclk1Hz + 3 * busHz - 1) / (3 * busHz);
        t.ccr = (ccr < 1 ? 1 : ccr) | (1u << 15);
        t.trise = freqMhz * 300 / 1000 + 1;
    }
    if ((t.ccr & 0xFFFu) != (t.ccr & 0x7FFFu))
        return std::nullopt; // the 12-bit field cannot hold it
    return t;
}

uint32_t timerPrescaler(uint32_t timerClockHz, uint32_t countHz)
{
    if (countHz == 0 || timerClockHz <= countHz)
        return 0;
    const uint64_t divider = (static_cast<uint64_t>(timerClockHz) + countHz / 2) / countHz;
    return static_cast<uint32_t>(divider > 0x10000 ? 0xFFFF : divider - 1);
}
} // namespace ClockTree
