#include "BaseSystem/GUI/CharacterField.h"

#include "Fonts.h"

namespace
{
Touchscreen::rect withDefaultSize(CharacterField::tType type, Touchscreen::rect r)
{
    if (type != CharacterField::LabelField && r.x2 <= 0)
        r.x2 = static_cast<int16_t>(r.x1 + 200);
    if (r.y2 <= 0)
        r.y2 = static_cast<int16_t>(r.y1 + 33);
    return r;
}

uint16_t orDefault(uint16_t color, uint16_t replacement)
{
    return color == CustomLabel::kDefaultColor ? replacement : color;
}
} // namespace

// While a label whose width follows its text draws, its right edge covers the text.
class CharacterField::AutoWidth
{
public:
    explicit AutoWidth(CharacterField& field) : m_field(field), m_x2(field.m_rect.x2)
    {
        if (field.m_autoWidth && field.m_font)
            field.m_rect.x2 = static_cast<int16_t>(field.m_rect.x1 +
                                                   field.m_font->width * (2 * field.m_text.size() + 1) / 2);
    }
    ~AutoWidth() { m_field.m_rect.x2 = m_x2; }
    AutoWidth(const AutoWidth&) = delete;
    AutoWidth& operator=(const AutoWidth&) = delete;

private:
    CharacterField& m_field;
    int16_t m_x2;
};

CharacterField::CharacterField(tType type, tWidgetId id, Touchscreen::rect rect, int16_t radius,
                               uint16_t bgColor, uint16_t textColor, uint16_t selectedColor,
                               uint16_t disabledColor, const FontDef* font, IWidgetCallback* callback)
    : Widget(id, withDefaultSize(type, rect), callback), m_type(type), m_radius(radius), m_bgColor(bgColor),
      m_selectedColor(selectedColor), m_disabledColor(disabledColor), m_textColor(textColor), m_font(font),
      m_alignCode(type == TextField     ? 2
                  : type == NumberField ? 1
                                        : 0),
      m_autoWidth(type == LabelField && rect.x2 < 0)
{
}

void CharacterField::drawBackground(uint16_t color)
{
    AutoWidth width(*this);
    {
        Touchscreen::ColorCache c(color);
        Touchscreen::drawFilledRoundRect(m_rect, m_radius);
    }
    Touchscreen::BgColorCache bg(color);
    writeText();
}

void CharacterField::drawNormal()
{
    drawBackground(isSelected() ? m_selectedColor : m_bgColor);
}

void CharacterField::draw()
{
    if (isHidden())
        return;
    if (isEnabled())
        drawNormal();
    else
        drawBackground(m_disabledColor);
}

void CharacterField::undraw()
{
    AutoWidth width(*this);
    Widget::undraw();
}

void CharacterField::writeText()
{
    if (m_type > LabelField || !m_font)
        return;
    Touchscreen::ColorCache color(m_textColor);
    Touchscreen::FontCache font(m_font);
    const uint8_t horizontal = m_alignCode == 1   ? Touchscreen::AlignRight
                               : m_alignCode == 2 ? Touchscreen::AlignCenter
                                                  : Touchscreen::AlignLeft;
    int cursor = m_cursor;
    if (m_type == NumberField && m_cursor >= 0)
        cursor = static_cast<int>(m_text.size()) - m_cursor - 1;
    const Touchscreen::rect area{
        static_cast<int16_t>(m_rect.x1 + m_inset), static_cast<int16_t>(m_rect.y1 + m_inset),
        static_cast<int16_t>(m_rect.x2 - m_inset), static_cast<int16_t>(m_rect.y2 - m_inset)};
    Touchscreen::writeString(area, m_text.c_str(),
                             static_cast<uint8_t>(Touchscreen::AlignMiddle | horizontal), {1, 1},
                             static_cast<uint8_t>(m_scale), cursor);
}

bool CharacterField::handleEvent(long, long, Touchscreen::tTapState tap)
{
    if (tap == Touchscreen::TapDown)
    {
        if (!m_pressed && !isHidden())
            drawBackground(m_selectedColor);
        m_pressed = true;
    }
    else if (tap == Touchscreen::TapClick || tap == Touchscreen::TapLongUp)
    {
        if (m_pressed)
            draw();
        m_pressed = false;
    }
    return false;
}

void CharacterField::setText(const char* text, bool redraw)
{
    setText(std::string(text ? text : ""), redraw);
}

void CharacterField::setText(const std::string& text, bool redraw)
{
    m_text = text;
    if (redraw)
        draw();
}

unsigned CharacterField::getMaxNumChars() const
{
    if (m_type == NumberField)
        return static_cast<unsigned>(m_text.size());
    // The text wraps before a character that would end on the right edge.
    const int width = m_rect.x2 - m_rect.x1 - 2 * m_inset;
    return m_font && m_font->width && width > 0 ? static_cast<unsigned>(width - 1) / m_font->width : 0;
}

int CharacterField::getWidth() const
{
    const int fontWidth = m_font ? m_font->width : 0;
    if (m_autoWidth)
        return fontWidth * static_cast<int>(m_text.size() + 1);
    if (m_type == NumberField)
        return fontWidth * static_cast<int>(2 * m_text.size() + 1) / 2;
    const int width = m_rect.x2 - m_rect.x1;
    return width < 0 ? -width : width;
}

CustomLabel::CustomLabel(Touchscreen::rect rect, int16_t radius, uint16_t bgColor, uint16_t textColor,
                         const FontDef* font, const std::string& text)
    : CharacterField(LabelField, 0, rect, radius < 0 ? int16_t{3} : radius, orDefault(bgColor, 0x0000),
                     orDefault(textColor, 0xFFFF), orDefault(bgColor, 0x0000), orDefault(bgColor, 0x0000),
                     font ? font : &Font_11x18, nullptr)
{
    m_text = text;
}
