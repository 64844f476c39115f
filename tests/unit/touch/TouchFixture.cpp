#include "TouchFixture.h"

#include "BoardMap.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "HalTick.h"

void TouchTest::SetUp()
{
    FirmwareTest::SetUp();
    HAL_Init();
    // The lines as main configures them: the display's outputs low, the touch interrupt input
    // with its pull-up, the touch reset output.
    for (const BoardMap::Pin& pin : {BoardMap::Display::kChipSelect, BoardMap::Display::kReset,
                                     BoardMap::Display::kDataCommand, BoardMap::Display::kBacklight})
    {
        HAL_GPIO_WritePin(pin.port, pin.mask(), GPIO_PIN_RESET);
        GPIO_InitTypeDef output;
        output.Pin = pin.mask();
        output.Mode = GpioMode::OutputPushPull;
        HAL_GPIO_Init(pin.port, &output);
    }
    GPIO_InitTypeDef line;
    line.Pin = BoardMap::Touch::kInterrupt.mask();
    line.Mode = GpioMode::InterruptFalling;
    line.Pull = GpioPull::Up;
    HAL_GPIO_Init(BoardMap::Touch::kInterrupt.port, &line);
    HAL_NVIC_EnableIRQ(EXTI9_5_IRQn);
    GPIO_InitTypeDef reset;
    reset.Pin = BoardMap::Touch::kReset.mask();
    reset.Mode = GpioMode::OutputPushPull;
    HAL_GPIO_Init(BoardMap::Touch::kReset.port, &reset);
    Touchscreen::init();
    takeTrace();
}

Touchscreen::tTapState TouchTest::pass()
{
    advanceMs(1);
    return Touchscreen::tapDetect(&m_x, &m_y);
}

std::vector<int> TouchTest::passes(double ms)
{
    std::vector<int> seen;
    for (double t = 0; t < ms; t += 1)
    {
        const int state = pass();
        if (seen.empty() || seen.back() != state)
            seen.push_back(state);
    }
    return seen;
}

std::vector<int> TouchTest::tap(unsigned x, unsigned y, double ms)
{
    Sim::Touch::startGesture(hold(x, y, ms));
    return passes(ms + 100);
}
