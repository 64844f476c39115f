// The started instrument with its touch controller, run in main-loop passes of one millisecond,
// and touches on its panel.
#pragma once

#include "Application/InitGui.h"
#include "BaseSystem/GUI/ScreenMgr.h"
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/Startup.h"
#include "FirmwareTest.h"
#include "HalCortex.h"
#include "HalGpio.h"
#include "SimIli9341.h"
#include "SimPng.h"
#include "SimTouch.h"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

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
    // Parameters of the test's own, at their defaults, in the instrument's database.
    static void addParameters(std::initializer_list<Parameter*> params)
    {
        for (Parameter* p : params)
        {
            p->reset(SkipNotify);
            getDatabase()->add(p, false, false);
        }
    }
    // Opens a screen's level as a caller does: the call id and the call's arguments.
    static void call(tScreenId screen, tCallArg callId, const ScreenCallArgs& args)
    {
        NavigationRequest r;
        r.kind = NavigationRequest::OpenLevel;
        r.screen = screen;
        r.arg = callId;
        r.args = args;
        INITGUI::screenManager()->navigate(r);
    }
    // VELIR_SCREEN_SHOTS=DIR writes what the panel shows, to look at.
    static void shot(const char* name)
    {
        if (const char* dir = std::getenv("VELIR_SCREEN_SHOTS"))
            std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
                << Sim::Png::encodeRgb565(Sim::Ili9341::screen(), 320, 240);
    }
    static tScreenId shown() { return INITGUI::screenManager()->shownScreenId(); }
    static size_t depth() { return INITGUI::screenManager()->depth(); }
};
