#include "BaseSystem/GUI/NumberEdit.h"

#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/GUI/NumberText.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/NumberUtils.h"
#include "BaseSystem/ScpiParser/StringUtils.h"
#include "BaseSystem/Trace.h"
#include "Fonts.h"
#include "HalTick.h"

#include <cmath>

namespace
{
constexpr int16_t kFieldTop = 40;
constexpr int16_t kFieldBottom = 73;
constexpr int16_t kFieldRightWithUnit = 219;
constexpr int16_t kScreenWidth = 320;

Touchscreen::rect keyRect(unsigned position)
{
    const auto c = static_cast<int16_t>(position % 6);
    const auto r = static_cast<int16_t>(position / 6);
    const auto x = static_cast<int16_t>(20 + 47 * c);
    const auto y = static_cast<int16_t>(80 + 47 * r);
    return {x, y, static_cast<int16_t>(x + 45), static_cast<int16_t>(y + 45)};
}

template <class P> P* lookup(long id, ParaType type)
{
    Parameter* p = getDatabase()->lookup(static_cast<uint32_t>(id));
    return p && p->getType() == type ? static_cast<P*>(p) : nullptr;
}

std::string captionOf(const Parameter* p, const ScreenCallArgs& args)
{
    const std::string name = p ? p->getName() : std::string();
    return name.empty() ? args.text : name;
}

std::string limitText(const char* prefix, const std::string& format, double value)
{
    return std::string(prefix) + strip(formatNumberText(format, value), ' ');
}
} // namespace

// --- editing -----------------------------------------------------------------------------------

void NumberEditText::start(std::string text, unsigned maxChars)
{
    m_text = std::move(text);
    m_maxChars = maxChars;
    m_cursor = 0;
    m_edited = false;
}

void NumberEditText::setText(std::string text)
{
    m_text = std::move(text);
    m_cursor = 0;
}

char NumberEditText::underCursor() const
{
    const auto i = static_cast<long>(m_text.size()) - m_cursor - 1;
    return i >= 0 && i < static_cast<long>(m_text.size()) ? m_text[static_cast<size_t>(i)] : '\0';
}

void NumberEditText::clampCursor()
{
    if (m_cursor > maxCursor())
        m_cursor = maxCursor();
    if (m_cursor < 0)
        m_cursor = 0;
}

void NumberEditText::left()
{
    m_edited = true;
    if (m_cursor < maxCursor())
    {
        ++m_cursor;
        if (underCursor() == '.' && m_cursor < maxCursor())
            ++m_cursor;
    }
}

void NumberEditText::right()
{
    m_edited = true;
    if (m_cursor >= 1)
    {
        --m_cursor;
        if (underCursor() == '.' && m_cursor >= 1)
            --m_cursor;
    }
}

bool NumberEditText::backspace()
{
    if (m_text.empty())
        return false;
    m_edited = true;
    clampCursor();
    m_text.erase(m_text.size() - static_cast<size_t>(m_cursor) - 1, 1);
    clampCursor();
    return true;
}

bool NumberEditText::insert(const std::string& chars)
{
    clampCursor();
    const size_t split = m_text.size() - static_cast<size_t>(m_text.empty() ? 0 : m_cursor);
    std::string text = strip(m_text.substr(0, split) + chars + m_text.substr(split), ' ');
    if (text.size() > m_maxChars)
        return false;
    m_text = std::move(text);
    clampCursor();
    return true;
}

bool NumberEditText::minus()
{
    if (!m_text.empty() && m_text.back() == 'e' && m_cursor == 0)
        return insert("-");
    if (!m_allowNegative)
        return false;
    std::string text;
    for (char c : m_text)
        if (c != ' ')
            text += c;
    if (!text.empty() && text.front() == '-')
        text.erase(0, 1);
    else
        text.insert(0, 1, '-');
    m_text = std::move(text);
    clampCursor();
    return true;
}

bool NumberEditText::key(char c)
{
    const bool first = !m_edited;
    bool taken = false;
    if (c >= '0' && c <= '9')
    {
        if (first)
        {
            // The first digit replaces the whole value.
            m_text.clear();
            m_cursor = 0;
        }
        taken = insert(std::string(1, c));
    }
    else if (c == '-')
        taken = !strip(m_text, ' ').empty() && minus();
    else if (c == '.')
        taken = !m_text.empty() && !first && insert(".");
    if (taken && first)
    {
        m_edited = true;
        m_cursor = 0;
    }
    return taken;
}

bool KeyRepeat::due(tWidgetId key, uint32_t nowMs)
{
    if (key != m_key)
    {
        m_key = key;
        m_lastMs = nowMs;
        return true;
    }
    if (nowMs - m_lastMs < kIntervalMs)
        return false;
    m_lastMs = nowMs;
    return true;
}

// --- view --------------------------------------------------------------------------------------

NumberEditBaseView::NumberEditBaseView(Screenset* level, tType type)
    : View(level), m_type(type), m_caption({0, 0, -1, 33}, 3, 0x0257, 0x0000, &Font_NotoMono16x25, ""),
      m_unitButton(kUnitId, {221, kFieldTop, kScreenWidth, kFieldBottom}, "", this),
      m_doubleField(kFieldId, {0, kFieldTop, kScreenWidth, kFieldBottom}, 3, 0x0000, 0xFFFF, 0x8430, 0x1082,
                    &Font_NotoMono16x25, this),
      m_longField(kFieldId, {0, kFieldTop, kScreenWidth, kFieldBottom}, 3, 0x0000, 0xFFFF, 0x8430, 0x1082,
                  &Font_NotoMono16x25, this),
      m_message({0, 174, kScreenWidth, 198}, 0, 0x0000, 0xFBE0, &Font_11x18, ""),
      m_closeButton(kCloseId, {7, 200, -1, -1}, "!", "!", this),
      m_okButton(kOkId, {74, 200, -1, -1}, "#", "#", this),
      m_backButton(kBackId, {141, 200, -1, -1}, "&", "&", this),
      m_leftButton(kLeftId, {207, 200, -1, -1}, "$", "$", this),
      m_rightButton(kRightId, {274, 200, -1, -1}, "%", "%", this)
{
    m_doubleField.setFormat("%f");
    m_longField.setFormat("%d");
    m_doubleField.setAlignCode(2);
    m_longField.setAlignCode(2);
    m_unitButton.setTextAlignmentCenter();
    m_message.setAlignCode(2);
}

NumberEditBaseView::~NumberEditBaseView()
{
    deleteKeys();
}

CharacterField& NumberEditBaseView::field()
{
    if (m_type == Integer)
        return m_longField;
    return m_doubleField;
}

void NumberEditBaseView::deleteKeys()
{
    for (KeyButton*& key : m_keys)
    {
        delete key;
        key = nullptr;
    }
}

void NumberEditBaseView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    View::setup(arg, args);
    CharacterField& f = field();
    // The field is as wide as the longest number it may take.
    const unsigned maxChars = std::max<unsigned>(f.getMaxNumChars(), m_minMaxChars);
    m_edit.start(f.getText(), maxChars);
    const int16_t right = m_unitText.empty() ? kScreenWidth : kFieldRightWithUnit;
    const int fontWidth = Font_NotoMono16x25.width;
    const int width = fontWidth * static_cast<int>(2 * maxChars + 1) / 2;
    Touchscreen::rect r{static_cast<int16_t>(std::max(0, right - width)), kFieldTop, right, kFieldBottom};
    f.setRect(r);
    f.setCursor(0);
    m_message.setText("", false);

    deleteKeys();
    const unsigned keyCount = m_type == Integer ? 11 : 12;
    for (unsigned i = 0; i < keyCount; ++i)
    {
        m_keys[i] = new KeyButton(static_cast<tWidgetId>(kFirstKeyId + i), keyRect(i),
                                  std::string(1, characterMap[i]), this);
        registerWidget(m_keys[i]);
    }
    registerWidget(&m_closeButton);
    registerWidget(&m_backButton);
    registerWidget(&m_leftButton);
    registerWidget(&m_rightButton);
    if (!m_unitText.empty())
        registerWidget(&m_unitButton);
    registerWidget(&m_okButton);
    m_repeat.release();
}

void NumberEditBaseView::teardown()
{
    unregisterWidgets();
    deleteKeys();
}

void NumberEditBaseView::show()
{
    {
        Touchscreen::BgColorCache black(0x0000);
        Touchscreen::fill();
    }
    m_caption.draw();
    field().draw();
    if (!m_unitText.empty())
        m_unitButton.draw();
    m_message.draw();
    for (MenuButton* b : {&m_closeButton, &m_okButton, &m_leftButton, &m_rightButton, &m_backButton})
        b->draw();
    for (KeyButton* key : m_keys)
        if (key)
            key->draw();
    ErrorButton::Draw(this);
}

void NumberEditBaseView::redrawField()
{
    CharacterField& f = field();
    f.setText(m_edit.text(), false);
    f.setCursor(m_edit.cursor());
    f.draw();
}

void NumberEditBaseView::updateAndRedrawNumberField(const std::string& text)
{
    m_edit.setText(text);
    redrawField();
}

void NumberEditBaseView::setMessage(const std::string& text, bool redraw)
{
    m_message.setText(text, redraw);
}

NavigationRequest NumberEditBaseView::handleWidgetEvent(unsigned long x, unsigned long y,
                                                        Touchscreen::tTapState tap, Widget* widget)
{
    NavigationRequest r;
    if (m_presenter)
    {
        r = m_presenter->handleWidgetEvent(x, y, tap, widget);
        if (r.navigates())
            return r;
    }
    if (!widget)
        return r;
    const tWidgetId id = widget->getId();
    if (tap == Touchscreen::TapLong && id == kBackId)
    {
        if (m_repeat.due(id, HAL_GetTick()) && m_edit.backspace())
            redrawField();
        return r;
    }
    if (tap == Touchscreen::TapLongUp)
        m_repeat.release();
    if (tap != Touchscreen::TapClick)
        return r;
    switch (id)
    {
    case kLeftId:
        m_edit.left();
        redrawField();
        break;
    case kRightId:
        m_edit.right();
        redrawField();
        break;
    case kCloseId:
        if (m_presenter)
            m_presenter->viewCancel();
        r.kind = NavigationRequest::Return;
        r.arg = kResultCancelled;
        break;
    case kOkId:
        if (m_presenter && m_presenter->viewValidate())
        {
            m_presenter->viewOk();
            r.kind = NavigationRequest::Return;
            r.arg = CallArg::confirmed(m_callId);
        }
        else
            redrawField();
        break;
    case kBackId:
        if (m_edit.backspace())
            redrawField();
        break;
    default:
        if (id >= kFirstKeyId && id < kFirstKeyId + 12 && m_edit.key(characterMap[id - kFirstKeyId]))
        {
            m_message.setText("", true);
            redrawField();
        }
        break;
    }
    return r;
}

void NumberEditBaseView::setNumber(double value)
{
    if (m_type == Integer)
        m_longField.setText(strip(formatNumberText(m_longField.getFormat(), std::trunc(value)), ' '), false);
    else
        m_doubleField.setText(formatNumberText(m_doubleField.getFormat(), value), false);
    m_edit.setText(field().getText());
}

void NumberEditBaseView::setFormat(const std::string& format)
{
    if (m_type == Integer)
        m_longField.setFormat(format);
    else
        m_doubleField.setFormat(format);
}

void NumberEditBaseView::setUnit(const std::string& unit)
{
    m_unitText = unit;
    m_unitButton.setText(unit, false);
}

void NumberEditBaseView::setCaption(const std::string& text)
{
    m_caption.setText(text, false);
}

// --- floating presenter ------------------------------------------------------------------------

void DoubleEditPresenter::setup(tCallArg arg, const ScreenCallArgs& args)
{
    // Back from a cancelled unit selection: everything stays as it was.
    if (arg & kResultCancelled)
        return;
    NumberEditBaseView* v = view();
    const bool unitChosen = arg == CallArg::confirmed(kUnitSelectCallId);
    if (!unitChosen)
    {
        if (args.params.empty())
            return;
        m_desc = args.params[0];
        m_unitDesc = args.params.size() > 1 && args.params[1].id > 0 ? args.params[1] : ParamDesc{0, {0}};
        m_live = (args.value & 1) != 0;
        m_written = false;
        m_hasPending = false;
    }
    auto* p = lookup<DoubleParameter>(m_desc.id, ParaType::Double);
    if (!p)
        return;
    if (!unitChosen)
    {
        v->setCaption(captionOf(p, args));
        m_valueAtOpen = p->getValue(m_desc.index, 0);
        m_lastWritten = m_valueAtOpen;
    }
    std::string unit;
    if (m_unitDesc.id > 0)
        if (auto* u = lookup<MnemonicParameter>(m_unitDesc.id, ParaType::Mnemonic))
            unit = u->getMnemonic(m_unitDesc.index, true);
    // The unit shown is the value's output unit (also after a recall changed the unit).
    if (!unit.empty())
        p->setUnitOut(unit);
    v->setUnit(unit);
    const std::string format = p->getFormat();
    v->setFormat(format);

    double min = 0;
    double max = 0;
    if (!p->convertOut(p->getMin(), min) || !p->convertOut(p->getMax(), max))
        TraceTrace(3, "Cannot convert to %s", unit.c_str());
    m_validator.min = min;
    m_validator.max = max;
    v->setRangeMin(limitText("Min ", format, min));
    v->setRangeMax(limitText("Max ", format, max));
    v->setMinMaxChars(static_cast<unsigned>(std::max(strip(formatNumberText(format, max), ' ').size(),
                                                     strip(formatNumberText(format, min), ' ').size())));
    v->setAllowNegative(min < 0);
    // A value typed before the unit changed stays the same quantity in the new unit.
    showValue(unitChosen && m_hasPending ? m_pending : p->getValue(m_desc.index, 0));
    m_hasPending = false;
}

void DoubleEditPresenter::showValue(double base)
{
    auto* p = lookup<DoubleParameter>(m_desc.id, ParaType::Double);
    double shown = base;
    if (p && !p->convertOut(base, shown))
        TraceTrace(3, "Cannot convert to %s", view()->unit().c_str());
    view()->setNumber(shown);
}

bool DoubleEditPresenter::textValue(double& base) const
{
    auto* p = lookup<DoubleParameter>(m_desc.id, ParaType::Double);
    double shown = 0;
    if (!p || !isFloat(strip(view()->getText(), ' '), &shown))
        return false;
    // Back from the unit it was shown in: without a unit button that is the display unit.
    const std::string unit = view()->unit().empty() ? p->getUnitOut() : view()->unit();
    if (!p->convertIn(shown, unit, base))
        return false;
    // Onto the parameter's step, as a remote value would be.
    const double step = p->getResolution();
    base = step * std::round(base / step);
    return true;
}

bool DoubleEditPresenter::viewValidate()
{
    NumberEditBaseView* v = view();
    double shown = 0;
    if (!isFloat(strip(v->getText(), ' '), &shown))
    {
        v->setMessage("Not a number", true);
        return false;
    }
    const auto result = m_validator.check(shown);
    if (result != DoubleValidator::InRange)
    {
        const double limit = result == DoubleValidator::BelowMin ? m_validator.min : m_validator.max;
        v->setNumber(limit);
        const std::string unit = v->unit().empty() ? "" : " " + v->unit();
        v->setMessage(
            "Limit: " + (result == DoubleValidator::BelowMin ? v->rangeMin() : v->rangeMax()) + unit, true);
        // A live editor follows the limit at once; otherwise nothing is written yet.
        if (m_live)
            viewOk();
        return false;
    }
    if (m_live)
        viewOk();
    return true;
}

void DoubleEditPresenter::viewOk()
{
    double base = 0;
    if (!textValue(base) || (m_written && base == m_lastWritten) || (!m_written && base == m_valueAtOpen))
        return;
    DbUtil::setDoubleParameter(m_desc, base, 0);
    m_lastWritten = base;
    m_written = true;
}

void DoubleEditPresenter::viewCancel()
{
    if (m_written)
        DbUtil::setDoubleParameter(m_desc, m_valueAtOpen, 0);
    m_written = false;
}

NavigationRequest DoubleEditPresenter::handleWidgetEvent(unsigned long, unsigned long,
                                                         Touchscreen::tTapState tap, Widget* widget)
{
    NavigationRequest r;
    if (tap != Touchscreen::TapClick || !widget || widget->getId() != NumberEditBaseView::kUnitId ||
        m_unitDesc.id <= 0)
        return r;
    m_hasPending = textValue(m_pending);
    r.kind = NavigationRequest::OpenLevel;
    r.screen = 18;
    r.arg = kUnitSelectCallId;
    r.args.text = "Select Unit";
    r.args.params = {m_unitDesc};
    return r;
}

// --- integer presenter -------------------------------------------------------------------------

void NumberEditPresenter<long>::setup(tCallArg arg, const ScreenCallArgs& args)
{
    if (!CallArg::isFreshCall(arg) || args.params.empty())
        return;
    auto* p = lookup<IntParameter>(args.params[0].id, ParaType::Int);
    if (!p)
        return;
    m_desc = args.params[0];
    m_live = (args.value & 1) != 0;
    NumberEditBaseView* v = view();
    v->setCaption(captionOf(p, args));
    m_validator.min = p->getMin();
    m_validator.max = p->getMax();
    const std::string format = p->getFormat();
    v->setFormat(format);
    v->setRangeMin(limitText("Min ", format, static_cast<double>(m_validator.min)));
    v->setRangeMax(limitText("Max ", format, static_cast<double>(m_validator.max)));
    v->setMinMaxChars(static_cast<unsigned>(
        std::max(strip(formatNumberText(format, static_cast<double>(m_validator.max)), ' ').size(),
                 strip(formatNumberText(format, static_cast<double>(m_validator.min)), ' ').size())));
    v->setAllowNegative(m_validator.min < 0 || m_validator.min == m_validator.max);
    v->setUnit("");
    v->setNumber(static_cast<double>(p->getValue(m_desc.index, 0)));
}

bool NumberEditPresenter<long>::viewValidate()
{
    NumberEditBaseView* v = view();
    long value = 0;
    if (!isValidNumber<long>(strip(v->getText(), ' '), &value))
    {
        v->setMessage("Not a number", true);
        return false;
    }
    const auto result = m_validator.check(value);
    if (result != NumberValidator<long>::InRange)
    {
        v->setNumber(static_cast<double>(result == NumberValidator<long>::BelowMin ? m_validator.min
                                                                                   : m_validator.max));
        v->setMessage("Limit: " + (result == NumberValidator<long>::BelowMin ? v->rangeMin() : v->rangeMax()),
                      true);
        if (m_live)
            viewOk();
        return m_live;
    }
    if (m_live)
        viewOk();
    return true;
}

void NumberEditPresenter<long>::viewOk()
{
    long value = 0;
    if (!isValidNumber<long>(strip(view()->getText(), ' '), &value))
        return;
    if (auto* p = lookup<IntParameter>(m_desc.id, ParaType::Int))
        p->setValue(m_desc.index, value, 0);
}
