// Clock tree of the simulated board: the core runs at 72 MHz from the PLL.
#include "HalRcc.h"

uint32_t SystemCoreClock = 72'000'000;

namespace
{
RCC_OscInitTypeDef g_osc;
} // namespace

HAL_StatusTypeDef HAL_RCC_OscConfig(const RCC_OscInitTypeDef* init)
{
    if (!init)
        return HAL_ERROR;
    const RCC_PLLInitTypeDef& pll = init->PLL;
    if (pll.On)
    {
        // The ranges of the reference manual: VCO input 1-2 MHz, VCO output 100-432 MHz.
        const bool valid = pll.SourceHse && init->HseOn && pll.PLLM >= 2 && pll.PLLM <= 63 &&
                           pll.PLLN >= 50 && pll.PLLN <= 432 &&
                           (pll.PLLP == 2 || pll.PLLP == 4 || pll.PLLP == 6 || pll.PLLP == 8) &&
                           pll.PLLQ >= 2 && pll.PLLQ <= 15 && pll.PLLR >= 2 && pll.PLLR <= 7;
        const double vcoIn = static_cast<double>(kHseHz) / (pll.PLLM ? pll.PLLM : 1);
        const double vco = vcoIn * pll.PLLN;
        if (!valid || vcoIn < 1e6 || vcoIn > 2e6 || vco < 100e6 || vco > 432e6)
            return HAL_ERROR;
    }
    g_osc = *init;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(const RCC_ClkInitTypeDef* init, uint32_t flashLatency)
{
    if (!init)
        return HAL_ERROR;
    uint32_t sysclk = 16'000'000; // HSI
    if (init->SysclkSource == RccSysclkSource::Hse)
        sysclk = g_osc.HseOn ? kHseHz : 0;
    else if (init->SysclkSource == RccSysclkSource::Pll)
        sysclk = g_osc.PLL.On ? kHseHz / g_osc.PLL.PLLM * g_osc.PLL.PLLN / g_osc.PLL.PLLP : 0;
    const uint32_t hclk = init->AhbDivider ? sysclk / init->AhbDivider : 0;
    // Flash needs one wait state per 30 MHz at 3.3 V; APB1 runs at most 45 MHz.
    if (sysclk == 0 || hclk > (flashLatency + 1) * 30'000'000u || !init->Apb1Divider || !init->Apb2Divider ||
        hclk / init->Apb1Divider > 45'000'000u)
        return HAL_ERROR;
    SystemCoreClock = hclk;
    return HAL_OK;
}
