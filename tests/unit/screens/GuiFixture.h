// The started instrument with its touch controller, run in main-loop passes of one millisecond,
// and touches on its panel.
#pragma once

#include "Application/InitGui.h"
#include "BaseSystem/GUI/ScreenMgr.h"
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/Startup.h"
#include "FirmwareTest.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "SimTouch.h"

class GuiTest : public FirmwareTest
{
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        restartBoard(true);
        // The touch lines as main configures them.
        GPIO_InitTypeDef line;
        line.Pin = GPIO_PIN_8;
        line.Mode = GpioMode::InterruptFalling;
        line.Pull = GpioPull::Up;
        HAL_GPIO_Init(GPIOC, &line);
        HAL_NVIC_EnableIRQ(EXTI9_5_IRQn);
        GPIO_InitTypeDef reset;
        reset.Pin = GPIO_PIN_5;
        reset.Mode = GpioMode::OutputPushPull;
        HAL_GPIO_Init(GPIOC, &reset);
        startInstrument();
        passes(500); // the touch controller is ready
        takeTrace();
    }
    void passes(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            advanceMs(1);
            mainLoopPass();
        }
    }
    // A finger down at (x, y) for ms, then lifted, and the passes until the GUI has seen it.
    void tap(unsigned x, unsigned y, double ms = 80)
    {
        Sim::Touch::startGesture({{x, y, static_cast<uint64_t>(ms * 1e6)}});
        passes(static_cast<int>(ms) + 60);
    }
    void tap(const unsigned (&point)[2], double ms = 80) { tap(point[0], point[1], ms); }
    static tScreenId shown() { return INITGUI::screenManager()->shownScreenId(); }
    static size_t depth() { return INITGUI::screenManager()->depth(); }
};
