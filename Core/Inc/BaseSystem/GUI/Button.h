// Buttons: a push button redraws in its pressed colour while a finger is down; a toggle button
// flips its state on a tap and shows the text of its state. The look is a shared style.
#pragma once

#include "BaseSystem/GUI/Widget.h"

#include <cstdint>
#include <string>

struct FontDef;

struct ButtonStyle
{
    uint16_t radius;
    uint16_t offColor; // enabled, state off
    uint16_t onColor;  // enabled, state on
    uint16_t textColor;
    uint16_t pressedOnColor;  // pressed or selected, state on
    uint16_t pressedOffColor; // pressed or selected, state off
    uint16_t disabledColor;
    const FontDef* font;
};

extern const ButtonStyle PushButtonStyle;
extern const ButtonStyle Togglebuttonstyle;
extern const ButtonStyle KeyButtonStyle;
extern const ButtonStyle MenubuttonStyle;
extern const ButtonStyle UnitPushButtonStyle;
// A list row whose text is too long for the push-button font.
extern const ButtonStyle SmallPushButtonStyle;

class Button : public Widget
{
public:
    enum tType : uint8_t
    {
        Push = 0,
        Toggle = 1,
    };
    using tState = bool;

    // A right or bottom edge <= 0 gives a width or height of 33.
    Button(tType type, tWidgetId id, Touchscreen::rect rect, const ButtonStyle* style, std::string text,
           std::string onText, IWidgetCallback* callback);

    bool handleEvent(long x, long y, Touchscreen::tTapState tap) override;
    void draw() override;
    // Fills the rounded rectangle with the style's off colour.
    void undraw() override;

    void setText(const char* text, bool redraw);
    void setText(const std::string& text, bool redraw);
    const std::string& getText() const { return m_text; }
    void setState(tState state, bool redraw);
    tState getState() const { return m_state; }
    void setTextAlignmentLeft() { m_alignment = Touchscreen::MiddleLeft; }
    void setTextAlignmentCenter() { m_alignment = Touchscreen::MiddleCenter; }
    void setTextAlignmentRight() { m_alignment = Touchscreen::MiddleRight; }
    void writeText();

    // A view that places the button anew (the navigation buttons move with the level position).
    void setRect(const Touchscreen::rect& rect) { m_rect = rect; }
    void setCallback(IWidgetCallback* callback) { m_callback = callback; }
    void setStyle(const ButtonStyle* style) { m_style = style; }
    const ButtonStyle* getStyle() const { return m_style; }

protected:
    // The background for the state and flags; pressed selects the pressed colours.
    uint16_t backgroundColor(bool pressed) const;
    void drawWith(uint16_t background);

    tType m_type;
    const ButtonStyle* m_style;
    std::string m_text;
    std::string m_onText;
    tState m_state = false;
    uint8_t m_alignment = Touchscreen::MiddleCenter;
};

class CustomPushButton : public Button
{
public:
    CustomPushButton(tWidgetId id, Touchscreen::rect rect, const ButtonStyle* style, std::string text,
                     std::string onText, IWidgetCallback* callback)
        : Button(Push, id, rect, style, std::move(text), std::move(onText), callback)
    {
    }
};

class CustomToggleButton : public Button
{
public:
    CustomToggleButton(tWidgetId id, Touchscreen::rect rect, const ButtonStyle* style, std::string text,
                       std::string onText, IWidgetCallback* callback)
        : Button(Toggle, id, rect, style, std::move(text), std::move(onText), callback)
    {
    }
};

// Text right-aligned.
class PushButton : public CustomPushButton
{
public:
    PushButton(tWidgetId id, Touchscreen::rect rect, std::string text, IWidgetCallback* callback);
};

class ToggleButton : public CustomToggleButton
{
public:
    ToggleButton(tWidgetId id, Touchscreen::rect rect, std::string offText, std::string onText,
                 IWidgetCallback* callback);
};

// A key of a keypad: the label centred.
class KeyButton : public CustomPushButton
{
public:
    KeyButton(tWidgetId id, Touchscreen::rect rect, std::string label, IWidgetCallback* callback);
};

// The unit beside a number field: left-aligned in the small font.
class UnitPushButton : public CustomPushButton
{
public:
    UnitPushButton(tWidgetId id, Touchscreen::rect rect, std::string text, IWidgetCallback* callback);
};

// An icon of the symbol font; a right or bottom edge < 0 gives 40 x 40.
class MenuButton : public CustomPushButton
{
public:
    MenuButton(tWidgetId id, Touchscreen::rect rect, std::string text, std::string onText,
               IWidgetCallback* callback);
};
