#include "BaseSystem/GUI/BigNumberField.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr uint16_t kDigitColor = 0x3666;
constexpr uint16_t kBackground = 0x0000;

Touchscreen::rect withDefaultHeight(Touchscreen::rect r)
{
    if (r.y2 <= 0)
        r.y2 = static_cast<int16_t>(r.y1 + 55);
    return r;
}
} // namespace

BigNumberField::BigNumberField(tWidgetId id, Touchscreen::rect rect, uint8_t thickness,
                               IWidgetCallback* callback, uint8_t alignment, Touchscreen::point offset)
    : Widget(id, withDefaultHeight(rect), callback), m_alignment(alignment), m_offset(offset)
{
    m_desc.thickness = thickness;
    m_desc.selected = -1;
    m_desc.keepsCells = true;
    setFormat("%5.2f");
}

void BigNumberField::setFormat(const std::string& format)
{
    std::snprintf(m_desc.format, sizeof m_desc.format, "%s", format.c_str());
    m_numberRect = {0, 0, 0, 0};
}

// The descriptor of the value now, placed in the rectangle by the alignment and offset.
Touchscreen::Draw7NumberDesc BigNumberField::placed() const
{
    // Not a number (the loop open, a stage selected): dashes in as many cells as the format's
    // width asks for, never a number converted from it.
    Touchscreen::Draw7NumberDesc desc = m_desc;
    if (std::isnan(m_value))
        std::snprintf(desc.format, sizeof desc.format, "%s", "---");
    const Touchscreen::rect size = Touchscreen::draw7Number(m_value, desc, true);
    const int w = size.x2 - size.x1;
    const int h = size.y2 - size.y1;
    const int width = m_rect.x2 - m_rect.x1;
    const int height = m_rect.y2 - m_rect.y1;

    int x;
    switch (m_alignment & 0x0F)
    {
    case Touchscreen::AlignLeft:
        x = m_rect.x1 + m_offset.x;
        break;
    case Touchscreen::AlignRight:
        x = m_rect.x2 - m_offset.x - w;
        break;
    default:
        x = m_rect.x1 + (width - w) / 2;
        break;
    }
    int top;
    switch (m_alignment & 0xF0)
    {
    case Touchscreen::AlignBottom:
        top = m_rect.y2 - m_offset.y - h;
        break;
    case Touchscreen::AlignTop:
        top = m_rect.y1 + m_offset.y;
        break;
    default:
        top = m_rect.y1 + (height - h) / 2;
        break;
    }
    desc.x = static_cast<uint16_t>(x < 0 ? 0 : x);
    desc.y = static_cast<uint16_t>(top < 0 ? 0 : top);
    return desc;
}

void BigNumberField::drawNumber(Touchscreen::Draw7NumberDesc& desc)
{
    Touchscreen::BgColorCache bg(kBackground);
    Touchscreen::ColorCache fg(kDigitColor);
    const Touchscreen::rect r = Touchscreen::draw7Number(m_value, desc, false);
    m_desc.x = desc.x;
    m_desc.y = desc.y;
    m_numberRect = r;
    std::snprintf(m_desc.shown, sizeof m_desc.shown, "%s", desc.shown);
    m_onScreen = true;
}

void BigNumberField::draw()
{
    if (isHidden())
        return;
    Touchscreen::Draw7NumberDesc desc = placed();
    const int16_t top = static_cast<int16_t>(desc.y);
    const int16_t bottom = static_cast<int16_t>(top + (21 * desc.thickness + 14));
    {
        Touchscreen::ColorCache black(kBackground);
        Touchscreen::drawFilledRoundRect({m_rect.x1, top, m_rect.x2, bottom}, 4);
    }
    // The background was just painted over: every segment is drawn anew.
    desc.shown[0] = '\0';
    drawNumber(desc);
}

void BigNumberField::update()
{
    if (isHidden())
        return;
    Touchscreen::Draw7NumberDesc desc = placed();
    // The cells on the screen hold m_desc.shown at the same place: only what changes is drawn.
    if (m_onScreen && desc.x == m_desc.x && desc.y == m_desc.y &&
        Touchscreen::draw7NumberChangesOnly(m_value, desc))
        drawNumber(desc);
    else
        draw();
}
