#include "BoardServicesFixture.h"

#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/Led.h"
#include "BoardPeripherals.h"
#include "HalCortex.h"
#include "HalTick.h"

#include <algorithm>
#include <cstdio>

void BoardServicesTest::SetUp()
{
    FirmwareTest::SetUp();
    // A reset in a test that does not expect one ends the program; say why.
    Sim::setResetHandler([](Sim::ResetCause cause)
                         { std::fprintf(stderr, "board reset (%s)\n", Sim::resetCauseName(cause)); });
}

void BoardServicesTest::bringUpLikeMain()
{
    HAL_Init();
    GPIO_InitTypeDef touch;
    touch.Pin = gpioPin(kTouchPin);
    touch.Mode = GpioMode::InterruptFalling;
    touch.Pull = GpioPull::Up;
    HAL_GPIO_Init(kTouchPort, &touch);
    HAL_NVIC_EnableIRQ(EXTI9_5_IRQn);
    MX_DMA_Init();
    MX_IWDG_Init();
    MX_TIM3_Init();
    MX_TIM13_Init();
    MX_ADC1_Init();
    MX_TIM6_Init();
    ledInit();
}

void BoardServicesTest::run(double ms)
{
    const uint64_t end = Sim::nowNs() + static_cast<uint64_t>(ms * 1e6);
    while (Sim::nowNs() < end)
    {
        Sim::advanceNs(std::min<uint64_t>(1'000'000, end - Sim::nowNs()));
        Sim::serviceInterrupts();
    }
}

void BoardServicesTest::at(double ms, std::function<void()> fn)
{
    Sim::schedule(Sim::nowNs() + static_cast<uint64_t>(ms * 1e6), std::move(fn));
}
