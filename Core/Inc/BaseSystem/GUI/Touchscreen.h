// The display facade: drawing on the panel (Touchscreen.cpp) and touch input, backlight with its
// time-out and display sleep (TouchscreenInput.cpp).
#pragma once

#include "BaseSystem/PowerOnState.h"

#include <cstdint>
#include <vector>

struct FontDef;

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

    // --- drawing (Touchscreen.cpp, Touchscreen7Segment.cpp) ------------------------------------

    // An offset from a rectangle's edge.
    struct point
    {
        int16_t x;
        int16_t y;
    };

    // Alignment codes of writeString: the low nibble is horizontal, the high nibble vertical.
    enum Align : uint8_t
    {
        AlignLeft = 0x01,
        AlignCenter = 0x02,
        AlignRight = 0x04,
        AlignBottom = 0x10,
        AlignMiddle = 0x20,
        AlignTop = 0x40,
        MiddleLeft = 0x21,
        MiddleCenter = 0x22,
        MiddleRight = 0x24,
    };

    // Seven-segment number: owned by its widget, which sets x and y before each draw.
    struct Draw7NumberDesc
    {
        uint16_t x = 0;
        uint16_t y = 0;
        uint8_t thickness = 1;
        int16_t selected = -1; // highlighted digit counted from the right, -1 none
        char format[20] = "%5.2f";
        char shown[21] = ""; // the text drawn last, for the partial redraw
        // The owner places every number of the same length at the same cells and keeps them on
        // the screen: such a number redraws only its changed segments, whatever the format.
        bool keepsCells = false;
    };

    static void setColor(uint32_t color) { m_color = color; }
    static void setBackgroundColor(uint32_t color) { m_bgcolor = color; }
    static uint32_t getColor() { return m_color; }
    static uint32_t getBackgroundColor() { return m_bgcolor; }
    static const FontDef* getFont() { return m_pFont; }

    // Scoped guards: set a colour or the font and restore the previous one when they end. They
    // nest strictly.
    class ColorCache
    {
    public:
        explicit ColorCache(uint32_t color);
        ~ColorCache();
        ColorCache(const ColorCache&) = delete;
        ColorCache& operator=(const ColorCache&) = delete;
    };
    class BgColorCache
    {
    public:
        explicit BgColorCache(uint32_t color);
        ~BgColorCache();
        BgColorCache(const BgColorCache&) = delete;
        BgColorCache& operator=(const BgColorCache&) = delete;
    };
    class FontCache
    {
    public:
        explicit FontCache(const FontDef* font);
        ~FontCache();
        FontCache(const FontCache&) = delete;
        FontCache& operator=(const FontCache&) = delete;
    };

    // The whole screen in the background colour.
    static void fill();
    // In the foreground colour.
    static void drawFilledRectangle(int16_t x, int16_t y, int16_t w, int16_t h);
    static void drawFilledRectangle(const rect& r);
    static void drawFilledRoundRect(const rect& r, int16_t radius);
    static void drawFilledCircle(int16_t x, int16_t y, int16_t r);
    // Text in the current font and colours, placed in r by align and offset; cursorIndex
    // underlines that character (-1: none). Nothing without a font.
    static void writeString(const rect& r, const char* text, uint8_t align, point offset = {0, 0},
                            uint8_t scale = 1, int cursorIndex = -1);
    // Draws value in seven-segment digits in the current colours (only the segments that change
    // when it can) and returns its rectangle; with measureOnly it only measures.
    static rect draw7Number(double value, Draw7NumberDesc& desc, bool measureOnly = false);
    // Whether draw7Number(value, desc) would draw only the segments that change from desc.shown.
    static bool draw7NumberChangesOnly(double value, const Draw7NumberDesc& desc);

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
    // drawing state
    static uint32_t m_color;
    static uint32_t m_bgcolor;
    static const FontDef* m_pFont;
    static std::vector<uint32_t> m_colorStack;
    static std::vector<uint32_t> m_bgcolorStack;
    static std::vector<const FontDef*> m_fontStack;
    static PowerOnState::Registration m_drawingPowerOn;

    // touch, backlight and sleep state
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
