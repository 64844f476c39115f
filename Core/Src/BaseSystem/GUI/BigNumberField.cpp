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
    setFormat("%5.2f");
}

void BigNumberField::setFormat(const std::string& format)
{
    std::snprintf(m_desc.format, sizeof m_desc.format, "%s", format.c_str());
    m_numberRect = {0, 0, 0, 0};
}

void BigNumberField::draw()
{
    if (isHidden())
        return;
    // Not a number (the loop open, a stage selected): dashes in as many cells as the format's
    // width asks for, never a number converted from it.
    const double shown = m_value;
    Touchscreen::Draw7NumberDesc desc = m_desc;
    if (std::isnan(shown))
        std::snprintf(desc.format, sizeof desc.format, "%s", "---");
    const Touchscreen::rect size = Touchscreen::draw7Number(shown, desc, true);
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
    x = x < 0 ? 0 : x;
    top = top < 0 ? 0 : top;
    m_desc.x = static_cast<uint16_t>(x);
    m_desc.y = static_cast<uint16_t>(top);
    desc.x = m_desc.x;
    desc.y = m_desc.y;

    {
        Touchscreen::ColorCache black(kBackground);
        Touchscreen::drawFilledRoundRect(
            {m_rect.x1, static_cast<int16_t>(top), m_rect.x2, static_cast<int16_t>(top + h)}, 4);
    }
    Touchscreen::BgColorCache bg(kBackground);
    Touchscreen::ColorCache fg(kDigitColor);
    // The background was just painted over: every segment is drawn anew.
    desc.shown[0] = '\0';
    Touchscreen::draw7Number(shown, desc, false);
    m_numberRect = {static_cast<int16_t>(x), static_cast<int16_t>(top), static_cast<int16_t>(x + w),
                    static_cast<int16_t>(top + h)};
    std::snprintf(m_desc.shown, sizeof m_desc.shown, "%s", desc.shown);
}
