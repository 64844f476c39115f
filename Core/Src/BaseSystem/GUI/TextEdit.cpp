#include "BaseSystem/GUI/TextEdit.h"

#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/StringParameter.h"
#include "Fonts.h"
#include "HalTick.h"

namespace
{
constexpr int16_t kButtonsY = 200;
constexpr int16_t kKeySize = 35;

Touchscreen::rect square(int16_t x, int16_t y, int16_t size)
{
    return {x, y, static_cast<int16_t>(x + size), static_cast<int16_t>(y + size)};
}

bool isTap(Touchscreen::tTapState tap)
{
    return tap == Touchscreen::TapClick || tap == Touchscreen::TapLongUp;
}
} // namespace

// --- shared part ------------------------------------------------------------------------------

TextEditBaseView::TextEditBaseView(Screenset* level, Touchscreen::rect textRect)
    : View(level),
      m_text(textRect, 3, CustomLabel::kDefaultColor, CustomLabel::kDefaultColor, &Font_11x18, ""),
      m_closeButton(kCloseId, {7, kButtonsY, -1, -1}, "!", "!", this),
      m_okButton(kOkId, {74, kButtonsY, -1, -1}, "#", "#", this),
      m_backspaceButton(kBackspaceId, {141, kButtonsY, -1, -1}, "&", "&", this)
{
}

void TextEditBaseView::setText(const std::string& text)
{
    m_text.setText(text, false);
}

void TextEditBaseView::updateOk(bool redraw)
{
    const bool valid = m_presenter && m_presenter->viewValidate();
    if (valid == m_okButton.isEnabled())
        return;
    m_okButton.setEnabled(valid);
    if (redraw)
        m_okButton.draw();
}

void TextEditBaseView::addAndValidate(const std::string& chars)
{
    const std::string text = getText() + chars;
    if (text.size() > m_maxChars)
        return;
    m_text.setText(text, true);
    updateOk(true);
}

void TextEditBaseView::backspace()
{
    std::string text = getText();
    if (text.empty())
        return;
    text.pop_back();
    m_text.setText(text, true);
    updateOk(true);
}

void TextEditBaseView::relabelKeys(bool redraw)
{
    const std::string chars = keyCharacters();
    for (size_t k = 0; k < m_keys.size(); ++k)
    {
        m_keys[k]->setText(k < chars.size() ? std::string(1, chars[k]) : std::string(), false);
        if (redraw)
            m_keys[k]->draw();
    }
}

void TextEditBaseView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    View::setup(arg, args);
    m_maxChars = m_text.getMaxNumChars();
    m_repeating = false;
    if (m_keys.empty())
    {
        const std::string chars = keyCharacters();
        for (unsigned k = 0; k < chars.size(); ++k)
            m_keys.push_back(std::make_unique<KeyButton>(static_cast<tWidgetId>(kFirstKeyId + k), keyRect(k),
                                                         std::string(1, chars[k]), this));
    }
    relabelKeys(false);
    for (auto& key : m_keys)
        registerWidget(key.get());
    registerExtras();
    registerWidget(&m_closeButton);
    registerWidget(&m_okButton);
    registerWidget(&m_backspaceButton);
    m_okButton.setEnabled(true);
    updateOk(false);
}

void TextEditBaseView::teardown()
{
    unregisterWidgets();
    m_keys.clear();
}

void TextEditBaseView::show()
{
    {
        Touchscreen::BgColorCache black(0x0000);
        Touchscreen::fill();
    }
    drawExtras();
    m_text.draw();
    m_closeButton.draw();
    m_okButton.draw();
    m_backspaceButton.draw();
    for (auto& key : m_keys)
        key->draw();
    ErrorButton::Draw(this);
}

NavigationRequest TextEditBaseView::handleWidgetEvent(unsigned long x, unsigned long y,
                                                      Touchscreen::tTapState tap, Widget* widget)
{
    NavigationRequest r = View::handleWidgetEvent(x, y, tap, widget);
    if (r.navigates() || !widget)
        return r;
    if (widget == &m_backspaceButton && tap == Touchscreen::TapLong)
    {
        // By time and for this key alone: the first character goes when the press turns long.
        const uint32_t now = HAL_GetTick();
        if (!m_repeating || now - m_lastRepeatMs >= kRepeatMs)
        {
            m_repeating = true;
            m_lastRepeatMs = now;
            backspace();
        }
        return r;
    }
    if (!isTap(tap))
        return r;
    if (widget == &m_backspaceButton)
    {
        // A long press has removed its characters while held; lifting it removes no more.
        if (tap == Touchscreen::TapClick)
            backspace();
        m_repeating = false;
        return r;
    }
    if (widget == &m_closeButton)
    {
        if (m_presenter)
            m_presenter->viewCancel();
        r.kind = NavigationRequest::Return;
        r.arg = kResultCancelled;
        return r;
    }
    if (widget == &m_okButton)
    {
        if (m_presenter && m_presenter->viewValidate())
        {
            m_presenter->viewOk();
            r.kind = NavigationRequest::Return;
            r.arg = CallArg::confirmed(m_callId);
        }
        return r;
    }
    if (handleExtra(widget))
        return r;
    const std::string chars = keyCharacters();
    for (size_t k = 0; k < m_keys.size(); ++k)
        if (widget == m_keys[k].get() && k < chars.size())
            addAndValidate(std::string(1, chars[k]));
    return r;
}

// --- text editor ------------------------------------------------------------------------------

const char TextEditView::characterMap[] = "abcdefghijklmnopqrstuvwxyz \0"
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ \0"
                                          "0123456789!\"#%/()=+-*_.:,; ";

TextEditView::TextEditView(Screenset* level)
    : TextEditBaseView(level, {0, 0, 287, 33}), m_pageButton(kPageId, {207, 200, -1, -1}, "'", "'", this)
{
}

void TextEditView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    // A new text starts on the lower-case page; coming back, the page is where the user left it.
    if (CallArg::isFreshCall(arg))
        m_page = 0;
    TextEditBaseView::setup(arg, args);
}

std::string TextEditView::keyCharacters() const
{
    return std::string(characterMap + m_page * (kKeysPerPage + 1), kKeysPerPage);
}

Touchscreen::rect TextEditView::keyRect(unsigned k) const
{
    const auto column = static_cast<int16_t>(k % 8);
    const auto row = static_cast<int16_t>(k / 8);
    return square(static_cast<int16_t>(9 + 38 * column), static_cast<int16_t>(37 + 38 * row), kKeySize);
}

bool TextEditView::handleExtra(const Widget* widget)
{
    if (widget != &m_pageButton)
        return false;
    m_page = (m_page + 1) % kPages;
    relabelKeys(true);
    return true;
}

// --- binary editor ----------------------------------------------------------------------------

const char BinaryEditView::characterMap[] = "01";

BinaryEditView::BinaryEditView(Screenset* level)
    : TextEditBaseView(level, {0, 40, 160, 73}),
      m_caption({0, 0, -1, 33}, 3, 0x0257, 0x0000, &Font_NotoMono16x25, "")
{
}

Touchscreen::rect BinaryEditView::keyRect(unsigned k) const
{
    return square(k == 0 ? 90 : 196, 104, kKeySize);
}

// --- presenter --------------------------------------------------------------------------------

namespace
{
StringParameter* stringParameter(long id)
{
    Parameter* p = getDatabase() ? getDatabase()->lookup(static_cast<uint32_t>(id)) : nullptr;
    return p && p->getType() == ParaType::String ? static_cast<StringParameter*>(p) : nullptr;
}
} // namespace

void TextEditPresenter::setup(tCallArg arg, const ScreenCallArgs& args)
{
    if (!CallArg::isFreshCall(arg))
        return;
    // A call on anything but a string parameter edits nothing: OK stays disabled.
    const bool onString = !args.params.empty() && stringParameter(args.params[0].id);
    m_desc = onString ? args.params[0] : ParamDesc{0, {0}};
    view()->setText(onString ? DbUtil::getStringParameter(m_desc) : std::string());
    view()->setCaption(args.text);
}

bool TextEditPresenter::viewValidate()
{
    const StringParameter* p = stringParameter(m_desc.id);
    if (!p)
        return false;
    const std::string& delimiters = p->getInDelim();
    const std::string text = view()->getText();
    const std::string input = delimiters.empty() ? text : delimiters.front() + text + delimiters.front();
    // Delimiters at the ends of the text would be taken off: the parameter would hold another text.
    std::string converted;
    return p->validateAndConvert(input, converted).ok() && converted == text;
}

void TextEditPresenter::viewOk()
{
    if (stringParameter(m_desc.id))
        DbUtil::setStringParameter(m_desc, view()->getText());
}
