// Power-on entry: configures the microcontroller and hands over to Start.
#include "BaseSystem/Clock.h"
#include "BaseSystem/Led.h"
#include "BaseSystem/Startup.h"
#include "BaseSystem/StmAssert.h"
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

struct OutputPin
{
    GpioPort port;
    uint16_t pin;
};

// Every line the firmware drives: display chip select, reset and data/command; backlight; bypass
// relay coils; driver blank and latch; touch controller reset; relay coil supply.
constexpr OutputPin kOutputs[] = {
    {GPIOA, GPIO_PIN_0}, {GPIOA, GPIO_PIN_1}, {GPIOA, GPIO_PIN_2}, {GPIOB, GPIO_PIN_0},  {GPIOB, GPIO_PIN_3},
    {GPIOB, GPIO_PIN_4}, {GPIOB, GPIO_PIN_6}, {GPIOC, GPIO_PIN_5}, {GPIOC, GPIO_PIN_10}, {GPIOD, GPIO_PIN_2},
};
constexpr GpioPort kTouchInterruptPort = GPIOC;
constexpr uint16_t kTouchInterruptPin = GPIO_PIN_8; // EXTI line 8

void MX_GPIO_Init()
{
    for (const OutputPin& out : kOutputs)
        HAL_GPIO_WritePin(out.port, out.pin, GPIO_PIN_RESET);
    for (const OutputPin& out : kOutputs)
    {
        GPIO_InitTypeDef init;
        init.Pin = out.pin;
        init.Mode = GpioMode::OutputPushPull;
        init.Pull = GpioPull::None;
        HAL_GPIO_Init(out.port, &init);
    }
    GPIO_InitTypeDef touch;
    touch.Pin = kTouchInterruptPin;
    touch.Mode = GpioMode::InterruptFalling;
    touch.Pull = GpioPull::Up;
    HAL_GPIO_Init(kTouchInterruptPort, &touch);
    HAL_NVIC_SetPriority(EXTI9_5_IRQn, 0, 0);
    HAL_NVIC_EnableIRQ(EXTI9_5_IRQn);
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
    // The display's SPI2 joins with the display driver.
    MX_TIM13_Init();
    MX_ADC1_Init();
    MX_USART3_UART_Init();
    MX_SPI1_Init();
    MX_TIM6_Init();
    clockInit();
    ledInit();
    Start();
}
