#include "BaseSystem/GUI/ErrorButton.h"

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/View.h"
#include "BaseSystem/PowerOnState.h"
#include "Fonts.h"
#include "HalTick.h"

namespace
{
const ButtonStyle HomeButtonStyle{3, 0x0257, 0x0257, 0x0000, 0x0257, 0x0257, 0x0257, &Symbols_24x24};
const ButtonStyle BusyButtonStyle{3, 0xFFE0, 0xFFE0, 0x0000, 0xE000, 0xE000, 0xFFE0, &Symbols_24x24};
const ButtonStyle ErrorButtonStyle{3, 0xE000, 0xE000, 0x0000, 0xE000, 0xE000, 0x1082, &Symbols_24x24};

constexpr Touchscreen::rect kCorner{287, 0, 320, 33};

// The one shown is drawn last over the same rectangle, so the others only stop taking taps.
void hide(CustomPushButton* button)
{
    button->setEnabled(false);
}
} // namespace

CustomPushButton* ErrorButton::ErrButton = nullptr;
CustomPushButton* ErrorButton::BusyButton = nullptr;
CustomPushButton* ErrorButton::HomeButton = nullptr;
bool ErrorButton::m_errstate = false;
bool ErrorButton::m_busystate = false;
uint32_t ErrorButton::m_busySince = 0;

namespace
{
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Gui, "ErrorButton",
                                     [] { ErrorButton::resetState(); });
} // namespace

void ErrorButton::createButton(View* view)
{
    if (!ErrButton)
    {
        ErrButton = new CustomPushButton(kErrorId, kCorner, &ErrorButtonStyle, ",", ",", view);
        ErrButton->setEnabled(false);
        BusyButton = new CustomPushButton(kBusyId, kCorner, &BusyButtonStyle, "-", "-", view);
        BusyButton->setEnabled(false);
        HomeButton = new CustomPushButton(kHomeId, kCorner, &HomeButtonStyle, " ", " ", view);
    }
    ErrButton->setCallback(view);
    BusyButton->setCallback(view);
    HomeButton->setCallback(view);
    view->registerWidget(HomeButton);
    view->registerWidget(ErrButton);
}

void ErrorButton::releaseCallback(const IWidgetCallback* view)
{
    for (CustomPushButton* button : {ErrButton, BusyButton, HomeButton})
        if (button && button->getCallback() == view)
            button->setCallback(nullptr);
}

void ErrorButton::redraw()
{
    if (!ErrButton)
        return;
    if (m_errstate)
    {
        hide(HomeButton);
        hide(BusyButton);
        ErrButton->enable();
    }
    else if (m_busystate)
    {
        hide(HomeButton);
        hide(ErrButton);
        BusyButton->draw(); // stays disabled: no taps, its yellow disabled look
    }
    else
    {
        hide(ErrButton);
        hide(BusyButton);
        HomeButton->enable();
    }
}

void ErrorButton::Draw(View* view)
{
    if (!ErrButton)
        return;
    view->registerWidget(ErrButton);
    view->registerWidget(HomeButton);
    redraw();
}

void ErrorButton::setErrorState(bool on)
{
    m_errstate = on;
    if (on)
        m_busystate = false;
    redraw();
}

void ErrorButton::setBusyState(bool on)
{
    if (m_errstate)
        return;
    m_busystate = on;
    redraw();
}

void ErrorButton::notePass(bool overran)
{
    const uint32_t now = HAL_GetTick();
    if (overran)
    {
        m_busySince = now;
        if (!m_busystate && !m_errstate)
            setBusyState(true);
    }
    else if (m_busystate && now - m_busySince > kBusyHoldMs)
        setBusyState(false);
}

void ErrorButton::resetState()
{
    delete ErrButton;
    delete BusyButton;
    delete HomeButton;
    ErrButton = BusyButton = HomeButton = nullptr;
    m_errstate = false;
    m_busystate = false;
    m_busySince = 0;
}
