// Touch input, backlight with its time-out and display sleep of the display facade.
#include "BaseSystem/GUI/FT6336.h"
#include "BaseSystem/GUI/Touchscreen.h"

#include "BaseSystem/PowerOnState.h"
#include "BoardMap.h"
#include "HalGpio.h"
#include "HalTick.h"
#include "Ili9341.h"

namespace
{
constexpr GpioPort kBacklightPort = BoardMap::Display::kBacklight.port;
constexpr uint16_t kBacklightPin = BoardMap::Display::kBacklight.mask();

void driveBacklight(bool on)
{
    HAL_GPIO_WritePin(kBacklightPort, kBacklightPin, on ? GPIO_PIN_SET : GPIO_PIN_RESET);
}
} // namespace

bool Touchscreen::m_BlOn = true;
bool Touchscreen::m_BlTimeoutEnable = true;
uint32_t Touchscreen::m_BlTimeoutTicks = Touchscreen::kInitialTimeoutMs;
uint32_t Touchscreen::m_lastTouchTick = 0;
bool Touchscreen::m_Sleeping = false;
bool Touchscreen::m_touchSwallowed = false;

void Touchscreen::init()
{
    initBacklight();
    LCD_Init();
    tp_init();
}

Touchscreen::tTapState Touchscreen::tapDetect(unsigned long* x, unsigned long* y)
{
    if (m_Sleeping)
        return TapNone;
    tTapState state = tp_tap_detect(x, y);
    if (state < TapDown || state > TapHold)
        state = TapNone;
    if (m_touchSwallowed)
    {
        // The touch that woke the backlight ends with its release (or with none at all).
        if (state == TapNone || state == TapClick || state == TapLongUp)
            m_touchSwallowed = false;
        return TapNone;
    }
    if (state == TapClick)
        m_lastTouchTick = HAL_GetTick();
    return state;
}

void Touchscreen::initBacklight()
{
    GPIO_InitTypeDef init;
    init.Pin = kBacklightPin;
    init.Mode = GpioMode::OutputPushPull;
    HAL_GPIO_Init(kBacklightPort, &init);
    driveBacklight(true);
    m_BlOn = true;
    m_lastTouchTick = HAL_GetTick();
    m_BlTimeoutTicks = kStartupTimeoutMs;
}

bool Touchscreen::setBacklightOn()
{
    const bool previous = m_BlOn;
    // Every remote command asks: the pin is written only when the flag says the light is off.
    if (!previous)
        driveBacklight(true);
    m_BlOn = true;
    m_lastTouchTick = HAL_GetTick();
    return previous;
}

void Touchscreen::wakeBacklightByTouch()
{
    setBacklightOn();
    m_touchSwallowed = true;
}

void Touchscreen::setBacklightOff()
{
    driveBacklight(false);
    m_BlOn = false;
}

void Touchscreen::setBacklightTimeoutSeconds(unsigned seconds)
{
    m_BlTimeoutTicks = seconds * 1000u;
    m_lastTouchTick = HAL_GetTick();
}

void Touchscreen::setBacklightTimeoutEnable(bool enable)
{
    m_BlTimeoutEnable = enable;
    if (!enable && !m_BlOn)
        setBacklightOn();
}

bool Touchscreen::checkBacklight()
{
    // Unsigned difference, so a wrap of the tick counter does not matter.
    return m_BlTimeoutEnable && HAL_GetTick() - m_lastTouchTick > m_BlTimeoutTicks && m_BlOn;
}

void Touchscreen::noteTap()
{
    m_lastTouchTick = HAL_GetTick();
}

void Touchscreen::sleep()
{
    LCD_Sleep();
    driveBacklight(false);
    m_BlOn = false;
    m_Sleeping = true;
}

void Touchscreen::wakeup()
{
    LCD_WakeUp();
    driveBacklight(true);
    m_BlOn = true;
    m_lastTouchTick = HAL_GetTick();
    m_Sleeping = false;
}

PowerOnState::Registration Touchscreen::m_powerOn(PowerOnState::Stage::Gui, "Touchscreen",
                                                  []
                                                  {
                                                      m_BlOn = true;
                                                      m_BlTimeoutEnable = true;
                                                      m_BlTimeoutTicks = kInitialTimeoutMs;
                                                      m_lastTouchTick = 0;
                                                      m_Sleeping = false;
                                                      m_touchSwallowed = false;
                                                  });
