#include "BaseSystem/GUI/Button.h"

#include "Fonts.h"

const ButtonStyle PushButtonStyle{3, 0x0000, 0x0000, 0xFFFF, 0x8430, 0x8430, 0x1082, &Font_NotoMono16x25};
const ButtonStyle Togglebuttonstyle{3, 0x0000, 0x0000, 0xFFFF, 0x8430, 0x8430, 0x1082, &Font_NotoMono16x25};
const ButtonStyle KeyButtonStyle{3, 0x0257, 0x0257, 0xFFFF, 0x8430, 0x8430, 0x1082, &Font_NotoMono16x25};
const ButtonStyle MenubuttonStyle{3, 0x0257, 0x0257, 0x0000, 0x0257, 0x0257, 0x1082, &Symbols_24x24};
const ButtonStyle UnitPushButtonStyle{3, 0x0000, 0x0000, 0xFFFF, 0x8430, 0x8430, 0x1082, &Font_11x18};
const ButtonStyle SmallPushButtonStyle{3, 0x0000, 0x0000, 0xFFFF, 0x8430, 0x8430, 0x1082, &Font_11x18};

namespace
{
Touchscreen::rect withDefaultSize(Touchscreen::rect r, int16_t size)
{
    if (r.x2 <= 0)
        r.x2 = static_cast<int16_t>(r.x1 + size);
    if (r.y2 <= 0)
        r.y2 = static_cast<int16_t>(r.y1 + size);
    return r;
}
} // namespace

Button::Button(tType type, tWidgetId id, Touchscreen::rect rect, const ButtonStyle* style, std::string text,
               std::string onText, IWidgetCallback* callback)
    : Widget(id, withDefaultSize(rect, 33), callback), m_type(type), m_style(style), m_text(std::move(text)),
      m_onText(std::move(onText))
{
}

uint16_t Button::backgroundColor(bool pressed) const
{
    if (!isEnabled())
        return m_style->disabledColor;
    if (pressed || isSelected())
        return m_state ? m_style->pressedOnColor : m_style->pressedOffColor;
    return m_state ? m_style->onColor : m_style->offColor;
}

void Button::drawWith(uint16_t background)
{
    if (isHidden())
        return;
    {
        Touchscreen::ColorCache color(background);
        Touchscreen::drawFilledRoundRect(m_rect, static_cast<int16_t>(m_style->radius));
    }
    Touchscreen::BgColorCache bg(background);
    writeText();
}

void Button::draw()
{
    drawWith(backgroundColor(false));
}

void Button::undraw()
{
    Touchscreen::ColorCache color(m_style->offColor);
    Touchscreen::drawFilledRoundRect(m_rect, static_cast<int16_t>(m_style->radius));
}

void Button::writeText()
{
    Touchscreen::ColorCache color(m_style->textColor);
    Touchscreen::FontCache font(m_style->font);
    const std::string& shown = (m_type == Toggle && m_state) ? m_onText : m_text;
    Touchscreen::writeString(m_rect, shown.c_str(), m_alignment, {1, 1}, 1, -1);
}

bool Button::handleEvent(long, long, Touchscreen::tTapState tap)
{
    switch (tap)
    {
    case Touchscreen::TapDown:
        drawWith(backgroundColor(true));
        break;
    case Touchscreen::TapClick:
        if (m_type == Toggle)
            m_state = !m_state;
        draw();
        break;
    case Touchscreen::TapLongUp:
        if (m_type == Push)
            draw();
        break;
    default:
        break;
    }
    return false;
}

void Button::setText(const char* text, bool redraw)
{
    setText(std::string(text ? text : ""), redraw);
}

void Button::setText(const std::string& text, bool redraw)
{
    m_text = text;
    if (redraw)
        draw();
}

void Button::setState(tState state, bool redraw)
{
    m_state = state;
    if (redraw)
        draw();
}

PushButton::PushButton(tWidgetId id, Touchscreen::rect rect, std::string text, IWidgetCallback* callback)
    : CustomPushButton(id, rect, &PushButtonStyle, text, text, callback)
{
    setTextAlignmentRight();
}

ToggleButton::ToggleButton(tWidgetId id, Touchscreen::rect rect, std::string offText, std::string onText,
                           IWidgetCallback* callback)
    : CustomToggleButton(id, rect, &Togglebuttonstyle, std::move(offText), std::move(onText), callback)
{
    setTextAlignmentRight();
}

KeyButton::KeyButton(tWidgetId id, Touchscreen::rect rect, std::string label, IWidgetCallback* callback)
    : CustomPushButton(id, rect, &KeyButtonStyle, label, label, callback)
{
}

UnitPushButton::UnitPushButton(tWidgetId id, Touchscreen::rect rect, std::string text,
                               IWidgetCallback* callback)
    : CustomPushButton(id, rect, &UnitPushButtonStyle, text, text, callback)
{
    setTextAlignmentLeft();
}

namespace
{
Touchscreen::rect menuButtonRect(Touchscreen::rect r)
{
    if (r.x2 < 0)
        r.x2 = static_cast<int16_t>(r.x1 + 40);
    if (r.y2 < 0)
        r.y2 = static_cast<int16_t>(r.y1 + 40);
    return r;
}
} // namespace

MenuButton::MenuButton(tWidgetId id, Touchscreen::rect rect, std::string text, std::string onText,
                       IWidgetCallback* callback)
    : CustomPushButton(id, menuButtonRect(rect), &MenubuttonStyle, std::move(text), std::move(onText),
                       callback)
{
}
