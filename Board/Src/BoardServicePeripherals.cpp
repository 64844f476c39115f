// Configuration of the watchdog, the timers and the battery ADC with its DMA stream.
#include "BoardPeripherals.h"

#include "BaseSystem/SlowTimer.h"
#include "BaseSystem/StmAssert.h"
#include "BoardMap.h"
#include "HalCortex.h"
#include "HalGpio.h"

IWDG_HandleTypeDef hiwdg;
TIM_HandleTypeDef htim3;
TIM_HandleTypeDef htim6;
TIM_HandleTypeDef htim13;
ADC_HandleTypeDef hadc1;
DMA_HandleTypeDef hdma_adc1;

namespace
{
void internalClockNoMaster(TIM_HandleTypeDef* htim)
{
    TIM_ClockConfigTypeDef clock;
    clock.ClockSource = TIM_CLOCKSOURCE_INTERNAL;
    if (HAL_TIM_ConfigClockSource(htim, &clock) != HAL_OK)
        Error_Handler();
    TIM_MasterConfigTypeDef master;
    master.MasterOutputTrigger = TIM_TRGO_RESET;
    master.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
    if (HAL_TIMEx_MasterConfigSynchronization(htim, &master) != HAL_OK)
        Error_Handler();
}
} // namespace

void MX_IWDG_Init()
{
    hiwdg.Instance = Peripheral::IWDG;
    hiwdg.Init.Prescaler = IWDG_PRESCALER_256;
    hiwdg.Init.Reload = 4095;
    if (HAL_IWDG_Init(&hiwdg) != HAL_OK)
        Error_Handler();
}

void MX_DMA_Init()
{
    // The battery ADC's stream and the display's transmit stream.
    constexpr IRQn_Type kStreamIrqs[] = {BoardMap::Battery::kDma.irq, BoardMap::Display::kTxDma.irq};
    for (const IRQn_Type irq : kStreamIrqs)
    {
        HAL_NVIC_SetPriority(irq, 0, 0);
        HAL_NVIC_EnableIRQ(irq);
    }
}

void MX_TIM3_Init()
{
    htim3.Instance = BoardMap::Led::kTimer;
    htim3.Init.Prescaler = 0;
    htim3.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim3.Init.Period = 0xFFFF;
    htim3.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim3.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
    if (HAL_TIM_Base_Init(&htim3) != HAL_OK)
        Error_Handler();
    internalClockNoMaster(&htim3);
}

void MX_TIM6_Init()
{
    htim6.Instance = BoardMap::Timers::kWatchdogPet;
    htim6.Init.Prescaler = SlowTimer::kPrescaler;
    htim6.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim6.Init.Period = 49999;
    htim6.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_ENABLE;
    if (HAL_TIM_Base_Init(&htim6) != HAL_OK)
        Error_Handler();
    internalClockNoMaster(&htim6);
    HAL_NVIC_SetPriority(TIM6_DAC_IRQn, 0, 0);
    HAL_NVIC_EnableIRQ(TIM6_DAC_IRQn);
}

void MX_TIM13_Init()
{
    htim13.Instance = BoardMap::Timers::kBusy;
    htim13.Init.Prescaler = SlowTimer::kPrescaler;
    htim13.Init.CounterMode = TIM_COUNTERMODE_UP;
    htim13.Init.Period = 4999;
    htim13.Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
    htim13.Init.AutoReloadPreload = TIM_AUTORELOAD_PRELOAD_DISABLE;
    if (HAL_TIM_Base_Init(&htim13) != HAL_OK)
        Error_Handler();
    if (HAL_TIM_OnePulse_Init(&htim13, TIM_OPMODE_SINGLE) != HAL_OK)
        Error_Handler();
    HAL_NVIC_SetPriority(TIM8_UP_TIM13_IRQn, 0, 0);
    HAL_NVIC_EnableIRQ(TIM8_UP_TIM13_IRQn);
}

void MX_ADC1_Init()
{
    GPIO_InitTypeDef pin;
    pin.Pin = BoardMap::Battery::kInput.mask();
    pin.Mode = GpioMode::Analog;
    pin.Pull = GpioPull::None;
    HAL_GPIO_Init(BoardMap::Battery::kInput.port, &pin);

    hadc1.Instance = BoardMap::Battery::kAdc;
    hadc1.Init.ClockPrescaler = ADC_CLOCK_SYNC_PCLK_DIV8;
    hadc1.Init.Resolution = ADC_RESOLUTION_12B;
    hadc1.Init.ScanConvMode = false;
    hadc1.Init.ContinuousConvMode = true;
    hadc1.Init.DiscontinuousConvMode = false;
    hadc1.Init.ExternalTrigConvEdge = ADC_EXTERNALTRIGCONVEDGE_NONE;
    hadc1.Init.ExternalTrigConv = ADC_SOFTWARE_START;
    hadc1.Init.DataAlign = ADC_DATAALIGN_RIGHT;
    hadc1.Init.NbrOfConversion = 1;
    hadc1.Init.DMAContinuousRequests = true;
    hadc1.Init.EOCSelection = ADC_EOC_SINGLE_CONV;

    hdma_adc1.Instance = BoardMap::Battery::kDma.instance;
    hdma_adc1.Init.Channel = BoardMap::Battery::kDma.channel;
    hdma_adc1.Init.Direction = DMA_PERIPH_TO_MEMORY;
    hdma_adc1.Init.PeriphInc = DMA_PINC_DISABLE;
    hdma_adc1.Init.MemInc = DMA_MINC_ENABLE;
    hdma_adc1.Init.PeriphDataAlignment = DMA_PDATAALIGN_WORD;
    hdma_adc1.Init.MemDataAlignment = DMA_MDATAALIGN_WORD;
    hdma_adc1.Init.Mode = DMA_CIRCULAR;
    hdma_adc1.Init.Priority = DMA_PRIORITY_LOW;
    hdma_adc1.Init.FIFOMode = DMA_FIFOMODE_DISABLE;
    if (HAL_DMA_Init(&hdma_adc1) != HAL_OK)
        Error_Handler();
    HAL_ADC_LinkDMA(&hadc1, &hdma_adc1);
    if (HAL_ADC_Init(&hadc1) != HAL_OK)
        Error_Handler();

    ADC_ChannelConfTypeDef channel;
    channel.Channel = BoardMap::Battery::kAdcChannel;
    channel.Rank = 1;
    channel.SamplingTime = ADC_SAMPLETIME_480CYCLES;
    if (HAL_ADC_ConfigChannel(&hadc1, &channel) != HAL_OK)
        Error_Handler();
}
