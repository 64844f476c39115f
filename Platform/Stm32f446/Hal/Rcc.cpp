// Reset and clock control: oscillators, main PLL, bus dividers. Every wait on a ready bit is
// bounded; a clock that does not come up is reported on the trace UART and refused.
#include "HalRcc.h"

#include "../Registers/Rcc.h"
#include "../Target.h"

uint32_t SystemCoreClock = 16'000'000;

namespace
{
constexpr uint32_t kOscillatorTimeoutMs = 100; // crystal start-up
constexpr uint32_t kPllTimeoutMs = 10;
constexpr uint32_t kSwitchTimeoutMs = 10;
constexpr uint32_t kSwsShift = 2, kSwPll = 2;

ClockTree::Pll g_pll{};
bool g_pllConfigured = false;

HAL_StatusTypeDef refuse(const char* what)
{
    Target::reportText("\r\nClock start failed: ");
    Target::reportText(what);
    Target::reportText("\r\n");
    return HAL_TIMEOUT;
}
} // namespace

HAL_StatusTypeDef HAL_RCC_OscConfig(const RCC_OscInitTypeDef* init)
{
    if (!init)
        return HAL_ERROR;
    const ClockTree::Pll pll{init->PLL.PLLM, init->PLL.PLLN, init->PLL.PLLP, init->PLL.PLLQ, init->PLL.PLLR};
    // The PLL's own limits; with the slowest buses no bus limit gets in the way.
    if (init->PLL.On && !ClockTree::clocksFor(BoardMap::kCrystalHz, pll, {1, 16, 16}))
        return HAL_ERROR;
    g_pll = pll;
    g_pllConfigured = init->PLL.On;
    // The emulator has no clock controller (it reads as zero): there is nothing to start.
    if (Target::emulator())
        return HAL_OK;

    Reg::Rcc& rcc = Reg::rcc();
    using namespace Reg::RccBits;
    if (init->LsiOn)
    {
        rcc.CSR = rcc.CSR | kLsiOn;
        if (!Target::waitFor(rcc.CSR, kLsiReady, kLsiReady, kOscillatorTimeoutMs))
            return refuse("LSI not ready");
    }
    if (init->HseOn)
    {
        rcc.CR = rcc.CR | kHseOn;
        if (!Target::waitFor(rcc.CR, kHseReady, kHseReady, kOscillatorTimeoutMs))
            return refuse("HSE not ready");
    }
    if (init->PLL.On)
    {
        if (((rcc.CFGR >> kSwsShift) & 3u) == kSwPll)
            return HAL_ERROR; // the PLL cannot be changed while it clocks the core
        rcc.CR = rcc.CR & ~kPllOn;
        if (!Target::waitFor(rcc.CR, kPllReady, 0, kPllTimeoutMs))
            return refuse("PLL does not stop");
        rcc.PLLCFGR = pll.m | (pll.n << 6) | (*ClockTree::pllPCode(pll.p) << 16) |
                      (init->PLL.SourceHse ? kPllSourceHse : 0) | (pll.q << 24) | (pll.r << 28);
        rcc.CR = rcc.CR | kPllOn;
        if (!Target::waitFor(rcc.CR, kPllReady, kPllReady, kPllTimeoutMs))
            return refuse("PLL not locked");
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(const RCC_ClkInitTypeDef* init, uint32_t flashLatency)
{
    if (!init || init->SysclkSource != RccSysclkSource::Pll || !g_pllConfigured)
        return HAL_ERROR; // the board runs from its PLL only
    const ClockTree::Buses buses{init->AhbDivider, init->Apb1Divider, init->Apb2Divider};
    const auto clocks = ClockTree::clocksFor(BoardMap::kCrystalHz, g_pll, buses);
    if (!clocks || flashLatency < ClockTree::flashWaitStates(clocks->hclk) || flashLatency > 15)
        return HAL_ERROR;

    if (!Target::emulator())
    {
        Reg::Flash& flash = Reg::flash();
        flash.ACR =
            flashLatency | Reg::FlashBits::kPrefetch | Reg::FlashBits::kICache | Reg::FlashBits::kDCache;
        if ((flash.ACR & 0xFu) != flashLatency)
            return refuse("flash latency not taken");
        Reg::Rcc& rcc = Reg::rcc();
        // Slowest buses first, so that no bus exceeds its limit during the switch.
        Reg::setField(rcc.CFGR, 10, 3, 7);
        Reg::setField(rcc.CFGR, 13, 3, 7);
        Reg::setField(rcc.CFGR, 4, 4, *ClockTree::ahbPrescalerCode(buses.ahbDivider));
        Reg::setField(rcc.CFGR, 0, 2, kSwPll);
        if (!Target::waitFor(rcc.CFGR, 3u << kSwsShift, kSwPll << kSwsShift, kSwitchTimeoutMs))
            return refuse("PLL not taken as system clock");
        Reg::setField(rcc.CFGR, 10, 3, *ClockTree::apbPrescalerCode(buses.apb1Divider));
        Reg::setField(rcc.CFGR, 13, 3, *ClockTree::apbPrescalerCode(buses.apb2Divider));
    }
    Target::setClocks(*clocks);
    SystemCoreClock = clocks->hclk;
    Target::restartTick();
    return HAL_OK;
}
