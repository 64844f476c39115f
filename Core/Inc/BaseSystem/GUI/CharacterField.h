// Text fields, number fields and labels: a rounded rectangle with a text in one font; a field
// shows its selected colour while a finger is down on it.
#pragma once

#include "BaseSystem/GUI/Widget.h"

#include <cstdint>
#include <string>

struct FontDef;

class CharacterField : public Widget
{
public:
    enum tType : uint8_t
    {
        TextField = 0,
        NumberField = 1,
        LabelField = 2,
    };

    // Text and number fields: a right edge <= 0 gives a width of 200, a bottom edge <= 0 a height
    // of 33. Labels: a bottom edge <= 0 gives 33; a right edge < 0 makes the label as wide as its
    // text.
    CharacterField(tType type, tWidgetId id, Touchscreen::rect rect, int16_t radius, uint16_t bgColor,
                   uint16_t textColor, uint16_t selectedColor, uint16_t disabledColor, const FontDef* font,
                   IWidgetCallback* callback);

    bool handleEvent(long x, long y, Touchscreen::tTapState tap) override;
    void draw() override;
    void undraw() override;

    void setText(const char* text, bool redraw);
    void setText(const std::string& text, bool redraw);
    const std::string& getText() const { return m_text; }
    unsigned getMaxNumChars() const;
    int getWidth() const;
    void writeText();
    void drawNormal();

    // -1: no cursor. A number field counts it from the right end.
    void setCursor(int16_t cursor) { m_cursor = cursor; }
    int16_t getCursor() const { return m_cursor; }
    void setAlignCode(uint8_t code) { m_alignCode = code; }
    // A view that sizes the field to what it may hold.
    void setRect(const Touchscreen::rect& rect) { m_rect = rect; }
    // Keeps the text this far from the edges (a text area).
    void setTextInset(int16_t inset) { m_inset = inset; }
    uint8_t getAlignCode() const { return m_alignCode; }

protected:
    void drawBackground(uint16_t color);

    tType m_type;
    int16_t m_radius;
    uint16_t m_bgColor;
    uint16_t m_selectedColor;
    uint16_t m_disabledColor;
    uint16_t m_textColor;
    const FontDef* m_font;
    std::string m_text;
    bool m_pressed = false;
    int16_t m_cursor = -1;
    uint8_t m_alignCode;
    int16_t m_scale = 1;
    int16_t m_inset = 0;

private:
    // A label whose width follows its text: its right edge while it draws.
    class AutoWidth;
    bool m_autoWidth = false;
};

// A label: id 0, no callback. radius -1 means 3; the colour 0x5555 means black as background and
// white as text colour; no font means Font_11x18.
class CustomLabel : public CharacterField
{
public:
    static constexpr uint16_t kDefaultColor = 0x5555;

    CustomLabel(Touchscreen::rect rect, int16_t radius, uint16_t bgColor, uint16_t textColor,
                const FontDef* font, const std::string& text);
};

// The title bar of a screen.
class CaptionLabel : public CustomLabel
{
public:
    using CustomLabel::CustomLabel;
};

// A text area.
class MessageField : public CustomLabel
{
public:
    using CustomLabel::CustomLabel;
};

class Label : public CustomLabel
{
public:
    using CustomLabel::CustomLabel;
};

// A number field keeps the printf format its value is shown with.
template <class T> class CustomNumberField : public CharacterField
{
public:
    CustomNumberField(tWidgetId id, Touchscreen::rect rect, int16_t radius, uint16_t bgColor,
                      uint16_t textColor, uint16_t selectedColor, uint16_t disabledColor, const FontDef* font,
                      IWidgetCallback* callback)
        : CharacterField(NumberField, id, rect, radius, bgColor, textColor, selectedColor, disabledColor,
                         font, callback)
    {
    }
    void setFormat(const std::string& format) { m_format = format; }
    const std::string& getFormat() const { return m_format; }

private:
    std::string m_format = "%f";
};

template <class T> class NumberField : public CustomNumberField<T>
{
public:
    using CustomNumberField<T>::CustomNumberField;
};
