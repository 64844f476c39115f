// The display facade: drawing on the panel (Touchscreen.cpp) and touch input, backlight with its
// time-out and display sleep (TouchscreenInput.cpp).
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

    // What a touch means, as the tap state machine reports it once per dispatch pass.
    enum tTapState : int32_t
    {
        TapNone = 0,   // no touch activity
        TapDown = 1,   // finger down for at most 200 ms
        TapClick = 2,  // lifted before the long-press time: a tap (reported once)
        TapLong = 3,   // held longer than 1000 ms
        TapLongUp = 4, // lifted after a long press (reported once)
        TapHold = 5,   // down longer than 200 ms, at most 1000 ms
        TapIdle = 6,   // not a touch: sent to a view once per millisecond tick while nothing touches
    };

    // Start-up: backlight on with the start-up time-out, display controller, touch controller.
    static void init();

    // --- drawing (Touchscreen.cpp) ---------------------------------------------------------------

    // --- touch input, backlight and sleep (TouchscreenInput.cpp) ---------------------------------

    static constexpr uint32_t kInitialTimeoutMs = 10000;
    static constexpr uint32_t kStartupTimeoutMs = 120000;

    // The tap state of this pass and the last touch position in screen coordinates; TapNone
    // while the display sleeps and while a touch that woke the backlight is still down.
    static tTapState tapDetect(unsigned long* x, unsigned long* y);

    // Backlight part of the start: pin on, time-out 120 s counted from now.
    static void initBacklight();

    static bool isBacklightOn() { return m_BlOn; }
    // Switches the backlight on and restarts the time-out; returns the previous state.
    static bool setBacklightOn();
    // A touch on the dark screen: the backlight goes on and that touch reaches no widget, up to
    // and including its release.
    static void wakeBacklightByTouch();
    static bool isTouchSwallowed() { return m_touchSwallowed; }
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

    // Display and backlight side of the system sleep and wake-up.
    static void sleep();
    static void wakeup();
    static bool isSleeping() { return m_Sleeping; }

private:
    static bool m_BlOn;
    static bool m_BlTimeoutEnable;
    static uint32_t m_BlTimeoutTicks;
    static uint32_t m_lastTouchTick;
    static bool m_Sleeping;
    static bool m_touchSwallowed; // a touch woke the backlight and is not released yet
    // How the statics above return to their power-on values (a private static member, so that
    // the restore may reach them).
    static PowerOnState::Registration m_powerOn;
};
