// Timers 3 (LED PWM), 6 (watchdog pet timer), 13 (busy timer) and 5 (the free-running counter).
#include "HalTim.h"

#include "../Registers/Rcc.h"
#include "../Registers/Timers.h"
#include "../Target.h"

namespace
{
// The emulator's timers count at 1 GHz whatever the clock tree says.
constexpr uint32_t kEmulatorTimerHz = 1'000'000'000;

struct TimerInfo
{
    uintptr_t base;
    uint32_t apb1Enable;
    bool hasChannels;
};

const TimerInfo* infoOf(const TIM_HandleTypeDef* htim)
{
    static constexpr TimerInfo kTim3{Reg::kTim3, Reg::RccBits::kTim3, true};
    static constexpr TimerInfo kTim6{Reg::kTim6, Reg::RccBits::kTim6, false};
    static constexpr TimerInfo kTim13{Reg::kTim13, Reg::RccBits::kTim13, true};
    if (!htim)
        return nullptr;
    switch (htim->Instance)
    {
    case Peripheral::TIM3:
        return &kTim3;
    case Peripheral::TIM6:
        return &kTim6;
    case Peripheral::TIM13:
        return &kTim13;
    default:
        return nullptr;
    }
}

Reg::Tim* timerOf(const TIM_HandleTypeDef* htim)
{
    const TimerInfo* info = infoOf(htim);
    return info ? &Reg::tim(info->base) : nullptr;
}

// Channel codes of the seam are 0, 4, 8, 12.
bool validChannel(uint32_t channel)
{
    return channel <= TIM_CHANNEL_4 && channel % 4 == 0;
}
} // namespace

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim)
{
    const TimerInfo* info = infoOf(htim);
    if (!info || htim->Init.Prescaler > 0xFFFF || htim->Init.Period > 0xFFFF)
        return HAL_ERROR;
    Reg::rcc().APB1ENR = Reg::rcc().APB1ENR | info->apb1Enable;
    (void)Reg::rcc().APB1ENR;
    Reg::Tim& t = Reg::tim(info->base);
    const bool running = t.CR1 & Reg::TimBits::kEnable;
    Reg::setField(t.CR1, 7, 1, htim->Init.AutoReloadPreload == TIM_AUTORELOAD_PRELOAD_ENABLE ? 1 : 0);
    t.PSC = htim->Init.Prescaler;
    t.ARR = htim->Init.Period;
    if (!running)
    {
        // Loads the prescaler now; the update flag this raises is not a period.
        const uint32_t dier = t.DIER;
        t.DIER = 0;
        t.EGR = Reg::TimBits::kUpdateGenerate;
        t.SR = 0;
        t.DIER = dier;
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_OnePulse_Init(TIM_HandleTypeDef* htim, uint32_t onePulseMode)
{
    if (HAL_TIM_Base_Init(htim) != HAL_OK)
        return HAL_ERROR;
    Reg::setField(timerOf(htim)->CR1, 3, 1, onePulseMode == TIM_OPMODE_SINGLE ? 1 : 0);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim, const TIM_ClockConfigTypeDef* config)
{
    Reg::Tim* t = timerOf(htim);
    if (!t || !config || config->ClockSource != TIM_CLOCKSOURCE_INTERNAL)
        return HAL_ERROR;
    if (htim->Instance != Peripheral::TIM6) // the basic timer has no slave mode controller
        t->SMCR = 0;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        const TIM_MasterConfigTypeDef* config)
{
    Reg::Tim* t = timerOf(htim);
    if (!t || !config || config->MasterOutputTrigger > 7)
        return HAL_ERROR;
    Reg::setField(t->CR2, Reg::TimBits::kMasterModeShift, 3, config->MasterOutputTrigger);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim)
{
    return Hal::timerRestart(htim);
}

HAL_StatusTypeDef HAL_TIM_Base_Stop_IT(TIM_HandleTypeDef* htim)
{
    Reg::Tim* t = timerOf(htim);
    if (!t)
        return HAL_ERROR;
    t->DIER = t->DIER & ~Reg::TimBits::kUpdateIe;
    t->CR1 = t->CR1 & ~Reg::TimBits::kEnable;
    t->SR = 0;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim)
{
    return HAL_TIM_Base_Init(htim);
}

HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, const TIM_OC_InitTypeDef* config,
                                            uint32_t channel)
{
    const TimerInfo* info = infoOf(htim);
    if (!info || !info->hasChannels || !config || !validChannel(channel) ||
        (config->OCMode != TIM_OCMODE_PWM1 && config->OCMode != TIM_OCMODE_PWM2))
        return HAL_ERROR;
    Reg::Tim& t = Reg::tim(info->base);
    const unsigned index = channel / 4; // 0..3
    Reg::Word& ccmr = index < 2 ? t.CCMR1 : t.CCMR2;
    const unsigned shift = (index % 2) * 8;
    // Output compare mode (PWM 1 = 110, PWM 2 = 111) with the compare preload off, so that a new
    // duty takes effect at once.
    Reg::setField(ccmr, shift, 8, config->OCMode);
    t.CCR[index] = config->Pulse;
    Reg::setField(t.CCER, index * 4 + 1, 1, config->OCPolarity == TIM_OCPOLARITY_LOW ? 1 : 0);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t channel)
{
    const TimerInfo* info = infoOf(htim);
    if (!info || !info->hasChannels || !validChannel(channel))
        return HAL_ERROR;
    if (htim->Instance == BoardMap::Led::kTimer && channel == BoardMap::Led::kTimerChannel)
        Target::routePin(BoardMap::Led::kPwm);
    Reg::Tim& t = Reg::tim(info->base);
    Reg::setField(t.CCER, (channel / 4) * 4, 1, 1);
    t.CR1 = t.CR1 | Reg::TimBits::kEnable;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_TIMEx_PWMN_Start(TIM_HandleTypeDef* htim, uint32_t channel)
{
    // Only the advanced timers have complementary outputs; on the board's timers there is
    // nothing to start.
    return infoOf(htim) && validChannel(channel) ? HAL_OK : HAL_ERROR;
}

void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim)
{
    Reg::Tim* t = timerOf(htim);
    if (!t)
        return;
    if ((t->SR & Reg::TimBits::kUpdateFlag) && (t->DIER & Reg::TimBits::kUpdateIe))
    {
        t->SR = ~Reg::TimBits::kUpdateFlag; // the flags are cleared by writing 0
        HAL_TIM_PeriodElapsedCallback(htim);
    }
}

namespace Hal
{
void freeRunningCounterStart()
{
    Reg::rcc().APB1ENR = Reg::rcc().APB1ENR | Reg::RccBits::kTim5;
    (void)Reg::rcc().APB1ENR;
    Reg::Tim& t = Reg::tim(Reg::kTim5);
    t.CR1 = 0;
    const uint32_t clock = Target::emulator() ? kEmulatorTimerHz : Target::clocks().timer1;
    t.PSC = ClockTree::timerPrescaler(clock, kFreeRunningCounterHz);
    t.ARR = 0xFFFFFFFFu;
    t.CNT = 0;
    t.EGR = Reg::TimBits::kUpdateGenerate;
    t.SR = 0;
    t.CR1 = Reg::TimBits::kEnable;
}

uint32_t freeRunningCounterRead()
{
    return Reg::tim(Reg::kTim5).CNT;
}

void timerSetCompare(TIM_HandleTypeDef* htim, uint32_t channel, uint32_t value)
{
    const TimerInfo* info = infoOf(htim);
    if (info && info->hasChannels && validChannel(channel))
        Reg::tim(info->base).CCR[channel / 4] = value;
}

uint32_t timerGetCompare(TIM_HandleTypeDef* htim, uint32_t channel)
{
    const TimerInfo* info = infoOf(htim);
    return info && info->hasChannels && validChannel(channel) ? Reg::tim(info->base).CCR[channel / 4] : 0;
}

HAL_StatusTypeDef timerRestart(TIM_HandleTypeDef* htim)
{
    Reg::Tim* t = timerOf(htim);
    if (!t)
        return HAL_ERROR;
    t->CNT = 0;
    t->SR = 0; // an update that came before the restart belongs to the old period
    t->DIER = t->DIER | Reg::TimBits::kUpdateIe;
    t->CR1 = t->CR1 | Reg::TimBits::kEnable;
    return HAL_OK;
}
} // namespace Hal
