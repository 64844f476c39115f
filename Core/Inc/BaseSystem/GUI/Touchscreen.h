// The display facade: backlight with its time-out. The touch controller, the display driver and
// the tap state machine join this class with the GUI.
#pragma once

#include "BaseSystem/PowerOnState.h"

#include <cstdint>

class Touchscreen
{
public:
    // Screen rectangle; right and bottom are exclusive.
    struct rect
    {
        int16_t x1;
        int16_t y1;
        int16_t x2;
        int16_t y2;
    };

    static constexpr uint32_t kInitialTimeoutMs = 10000;
    static constexpr uint32_t kStartupTimeoutMs = 120000;

    // Backlight part of the start: pin on, time-out 120 s counted from now.
    static void initBacklight();

    static bool isBacklightOn() { return m_BlOn; }
    // Switches the backlight on and restarts the time-out; returns the previous state.
    static bool setBacklightOn();
    // Switches only the backlight off; the display keeps its content.
    static void setBacklightOff();
    static void setBacklightTimeoutSeconds(unsigned seconds);
    static void setBacklightTimeoutEnable(bool enable);
    static bool isBacklightTimeoutEnabled() { return m_BlTimeoutEnable; }
    static uint32_t getBacklightTimeoutMs() { return m_BlTimeoutTicks; }
    // True when the time-out is enabled, has run out since the last tap and the backlight is on.
    static bool checkBacklight();
    // A tap restarts the time-out.
    static void noteTap();

    // Backlight side of the system sleep and wake-up.
    static void sleep();
    static void wakeup();
    static bool isSleeping() { return m_Sleeping; }

private:
    static bool m_BlOn;
    static bool m_BlTimeoutEnable;
    static uint32_t m_BlTimeoutTicks;
    static uint32_t m_lastTouchTick;
    static bool m_Sleeping;
    // How the statics above return to their power-on values (a private static member, so that
    // the restore may reach them).
    static PowerOnState::Registration m_powerOn;
};
