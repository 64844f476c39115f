// Power-on entry: configures the microcontroller and hands over to Start.
#include "BaseSystem/Clock.h"
#include "BaseSystem/Led.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/StmAssert.h"
#include "BoardMap.h"
#include "BoardPeripherals.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "HalRcc.h"
#include "HalTick.h"

namespace
{
// 8 MHz crystal / 4 * 72 / 2 = 72 MHz system clock; / 3 = 48 MHz for USB.
void SystemClock_Config()
{
    RCC_OscInitTypeDef osc;
    osc.HseOn = true;
    osc.LsiOn = true;
    osc.PLL.On = true;
    osc.PLL.SourceHse = true;
    osc.PLL.PLLM = 4;
    osc.PLL.PLLN = 72;
    osc.PLL.PLLP = 2;
    osc.PLL.PLLQ = 3;
    osc.PLL.PLLR = 2;
    RCC_ClkInitTypeDef clk;
    clk.SysclkSource = RccSysclkSource::Pll;
    clk.AhbDivider = 1;
    clk.Apb1Divider = 2;
    clk.Apb2Divider = 1;
    if (HAL_RCC_OscConfig(&osc) != HAL_OK || HAL_RCC_ClockConfig(&clk, 2) != HAL_OK)
    {
        Hal::disableInterrupts();
        for (;;)
            Hal::faultLoopSpin();
    }
}

// Every line the firmware drives: display chip select, reset and data/command; backlight; bypass
// relay coils; driver blank and latch; touch controller reset; relay coil supply.
constexpr BoardMap::Pin kOutputs[] = {
    BoardMap::Display::kChipSelect,   BoardMap::Display::kReset,       BoardMap::Display::kDataCommand,
    BoardMap::Display::kBacklight,    BoardMap::Relays::kLongLoopCoil, BoardMap::Relays::kBlank,
    BoardMap::Relays::kLatch,         BoardMap::Touch::kReset,         BoardMap::Relays::kCoilSupply,
    BoardMap::Relays::kShortLoopCoil,
};

void MX_GPIO_Init()
{
    for (const BoardMap::Pin& out : kOutputs)
        HAL_GPIO_WritePin(out.port, out.mask(), GPIO_PIN_RESET);
    for (const BoardMap::Pin& out : kOutputs)
    {
        GPIO_InitTypeDef init;
        init.Pin = out.mask();
        init.Mode = GpioMode::OutputPushPull;
        init.Pull = GpioPull::None;
        HAL_GPIO_Init(out.port, &init);
    }
    GPIO_InitTypeDef touch;
    touch.Pin = BoardMap::Touch::kInterrupt.mask();
    touch.Mode = GpioMode::InterruptFalling;
    touch.Pull = GpioPull::Up;
    HAL_GPIO_Init(BoardMap::Touch::kInterrupt.port, &touch);
    HAL_NVIC_SetPriority(BoardMap::Touch::kInterruptIrq, 0, 0);
    HAL_NVIC_EnableIRQ(BoardMap::Touch::kInterruptIrq);
}
} // namespace

int main()
{
    HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
    MX_DMA_Init();
    MX_IWDG_Init(); // the watchdog runs from here on
    MX_RTC_Init();
    MX_TIM3_Init();
    // The USB device needs nothing here: its stack starts in Start.
    MX_I2C1_Init();
    MX_SPI2_Init();
    MX_TIM13_Init();
    MX_ADC1_Init();
    MX_USART3_UART_Init();
    MX_SPI1_Init();
    MX_TIM6_Init();
    clockInit();
    ledInit();
    Start();
}
