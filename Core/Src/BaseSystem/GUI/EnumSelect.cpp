#include "BaseSystem/GUI/EnumSelect.h"

#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "Fonts.h"

#include <cmath>

namespace
{
constexpr int16_t kRowTop = 36;
constexpr int16_t kRowPitch = 36;
constexpr int16_t kRowHeight = 33;
constexpr int16_t kSliderLeft = 287;
constexpr int16_t kRowsBesideSlider = 267;
constexpr int16_t kScreenWidth = 320;

Touchscreen::rect rowRect(uint32_t k, int16_t right)
{
    const int16_t top = static_cast<int16_t>(kRowTop + kRowPitch * static_cast<int16_t>(k));
    return {0, top, right, static_cast<int16_t>(top + kRowHeight)};
}
} // namespace

EnumSelectView::EnumSelectView(Screenset* level)
    : View(level), m_caption({0, 0, -1, 33}, 3, 0x0257, 0x0000, &Font_NotoMono16x25, ""),
      m_closeButton(kCloseId, {7, 199, 47, 239}, "!", "!", this),
      m_rows{{51, rowRect(0, kScreenWidth), "", this}, {52, rowRect(1, kScreenWidth), "", this},
             {53, rowRect(2, kScreenWidth), "", this}, {54, rowRect(3, kScreenWidth), "", this},
             {55, rowRect(4, kScreenWidth), "", this}, {56, rowRect(5, kScreenWidth), "", this}},
      m_slider(kSliderId, {kSliderLeft, 35, 320, 180}, 0, 0, 1, this)
{
    for (PushButton& row : m_rows)
        row.setTextAlignmentCenter();
}

void EnumSelectView::setCaption(const std::string& text)
{
    m_caption.setText(text, false);
}

void EnumSelectView::setListAndIndex(const std::vector<std::string>& list, uint32_t index)
{
    m_items = list;
    m_index = index < list.size() ? index : 0;
    // Rows in use follow in setup; until then scroll as if four were shown.
    const uint32_t rows = list.size() > kVisibleRows ? kVisibleRows : static_cast<uint32_t>(list.size());
    m_rowCount = rows == 0 ? 1 : rows;
    m_top = m_index < kVisibleRows ? 0 : m_index;
    if (m_top > maxTop())
        m_top = maxTop();
}

void EnumSelectView::update(bool redraw)
{
    for (uint32_t k = 0; k < m_rowCount && k < kRows; ++k)
    {
        PushButton& row = m_rows[k];
        if (m_top + k == m_index)
            row.select();
        else
            row.deselect();
        if (m_top + k < m_items.size())
        {
            // A name too long for the row in the large font is shown whole in the small one.
            const std::string& name = m_items[m_top + k];
            const int width = row.getRect().x2 - row.getRect().x1;
            row.setStyle(name.size() * PushButtonStyle.font->width + 2 > static_cast<size_t>(width)
                             ? &SmallPushButtonStyle
                             : &PushButtonStyle);
            row.setText(name, false);
        }
        if (redraw)
            row.draw();
    }
}

void EnumSelectView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    View::setup(arg, args);
    if (m_items.empty())
    {
        registerWidget(&m_closeButton);
        return;
    }
    const bool scrolls = m_items.size() > kVisibleRows;
    m_rowCount = scrolls ? kVisibleRows : static_cast<uint32_t>(m_items.size());
    const int16_t right = scrolls ? kRowsBesideSlider : kScreenWidth;
    if (m_top > maxTop())
        m_top = maxTop();
    for (uint32_t k = 0; k < m_rowCount; ++k)
    {
        m_rows[k].setRect(rowRect(k, right));
        registerWidget(&m_rows[k]);
    }
    registerWidget(&m_closeButton);
    if (hasSlider())
    {
        m_slider.setRange(0, maxTop());
        m_slider.setValue(m_top, false);
        registerWidget(&m_slider);
    }
    update(false);
}

void EnumSelectView::show()
{
    {
        Touchscreen::BgColorCache black(0x0000);
        Touchscreen::fill();
    }
    m_caption.draw();
    m_closeButton.draw();
    if (hasSlider())
        m_slider.draw();
    for (uint32_t k = 0; k < m_rowCount && k < m_items.size(); ++k)
        m_rows[k].draw();
    ErrorButton::Draw(this);
}

NavigationRequest EnumSelectView::handleWidgetEvent(unsigned long, unsigned long, Touchscreen::tTapState tap,
                                                    Widget* widget)
{
    NavigationRequest r;
    if (!widget)
        return r;
    const bool touchesSlider = tap >= Touchscreen::TapClick && tap <= Touchscreen::TapHold;
    if (widget == &m_slider && touchesSlider)
    {
        const double v = std::round(m_slider.getValue());
        uint32_t top = v > 0 ? static_cast<uint32_t>(v) : 0;
        if (top > maxTop())
            top = maxTop();
        if (top != m_top)
        {
            m_top = top;
            update(true);
        }
        return r;
    }
    if (tap != Touchscreen::TapClick && tap != Touchscreen::TapLongUp)
        return r;
    if (widget == &m_closeButton)
    {
        if (m_presenter)
            m_presenter->viewCancel();
        r.kind = NavigationRequest::Return;
        r.arg = kResultCancelled;
        return r;
    }
    for (uint32_t k = 0; k < m_rowCount && k < kRows; ++k)
    {
        if (widget != &m_rows[k])
            continue;
        const uint32_t item = m_top + k;
        if (item >= m_items.size())
            return r;
        m_index = item;
        if (m_presenter)
            m_presenter->viewOk();
        r.kind = NavigationRequest::Return;
        r.arg = CallArg::confirmed(m_callId);
        return r;
    }
    return r;
}

void EnumSelectPresenter::setup(tCallArg arg, const ScreenCallArgs& args)
{
    if (!CallArg::isFreshCall(arg) || args.params.empty())
        return;
    Parameter* p = getDatabase()->lookup(static_cast<uint32_t>(args.params[0].id));
    if (!p || p->getType() != ParaType::Mnemonic)
        return;
    auto* mnemonic = static_cast<MnemonicParameter*>(p);
    m_desc = args.params[0];
    m_valueAtOpen = mnemonic->getValue(m_desc.index, 0);
    m_values = mnemonic->getTable() ? mnemonic->getTable()->getIdList() : std::vector<long>{};
    uint32_t index = 0;
    for (uint32_t i = 0; i < m_values.size(); ++i)
        if (m_values[i] == m_valueAtOpen)
            index = i;
    view()->setCaption(args.text);
    view()->setListAndIndex(mnemonic->getNameList(true), index);
}

void EnumSelectPresenter::viewOk()
{
    const uint32_t index = view()->getIndex();
    if (m_desc.id != 0 && index < m_values.size())
        DbUtil::setMnemonicParameterValue(m_desc, m_values[index], 0);
}

void EnumSelectPresenter::viewCancel()
{
    // Nothing was written while the list was open; a value changed meanwhile (by a remote
    // command) is put back only when it differs.
    if (m_desc.id != 0 && m_valueAtOpen >= 0 && DbUtil::getMnemonicParameterValue(m_desc) != m_valueAtOpen)
        DbUtil::setMnemonicParameterValue(m_desc, m_valueAtOpen, 0);
}
