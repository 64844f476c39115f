// The text and binary editors: a string parameter typed on an on-screen keyboard. The text
// editor has three pages of keys (lower case, upper case, digits and signs) switched by the up
// arrow; the binary editor has the keys 0 and 1 and a caption. Callers open either with the
// caption in args.text and the string parameter in args.params[0]; OK writes the text and
// returns confirmed, close returns cancelled and writes nothing.
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/View.h"

#include <memory>
#include <string>
#include <vector>

namespace EditorScreen
{
inline constexpr tScreenId Text = 11;
inline constexpr tScreenId Binary = 12;
} // namespace EditorScreen

// What the text and binary views share: the text, close, OK and backspace, and the keys.
class TextEditBaseView : public View
{
public:
    static constexpr tWidgetId kCloseId = 3;
    static constexpr tWidgetId kOkId = 5;
    static constexpr tWidgetId kBackspaceId = 9;
    static constexpr tWidgetId kFirstKeyId = 51;
    // A backspace held past the long-press time removes one character, then one more every
    // kRepeatMs while it stays down.
    static constexpr uint32_t kRepeatMs = 150;

    void setText(const std::string& text);
    const std::string& getText() const { return m_text.getText(); }
    virtual void setCaption(const std::string&) {}
    // Appends chars when the text then still fits its field; OK follows whether the parameter
    // accepts the text.
    void addAndValidate(const std::string& chars);
    unsigned maxChars() const { return m_maxChars; }

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    void show() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

protected:
    TextEditBaseView(Screenset* level, Touchscreen::rect textRect);

    // The key characters of the page shown.
    virtual std::string keyCharacters() const = 0;
    virtual Touchscreen::rect keyRect(unsigned k) const = 0;
    // The caption, page key and any other widget of the view, registered after the keys.
    virtual void registerExtras() {}
    virtual void drawExtras() {}
    // A tap on a widget of the view's own; true when handled.
    virtual bool handleExtra(const Widget*) { return false; }
    void relabelKeys(bool redraw);

    Label m_text;
    MenuButton m_closeButton;
    MenuButton m_okButton;
    MenuButton m_backspaceButton;
    std::vector<std::unique_ptr<KeyButton>> m_keys;

private:
    void backspace();
    void updateOk(bool redraw);

    unsigned m_maxChars = 10;
    uint32_t m_lastRepeatMs = 0;
    bool m_repeating = false;
};

class TextEditView : public TextEditBaseView
{
public:
    static constexpr tWidgetId kPageId = 10;
    static constexpr unsigned kPages = 3;
    static constexpr unsigned kKeysPerPage = 27;
    // Per page 27 key characters and a terminating zero.
    static const char characterMap[kPages * (kKeysPerPage + 1)];

    explicit TextEditView(Screenset* level);
    unsigned page() const { return m_page; }
    void setup(tCallArg arg, const ScreenCallArgs& args) override;

protected:
    std::string keyCharacters() const override;
    Touchscreen::rect keyRect(unsigned k) const override;
    void registerExtras() override { registerWidget(&m_pageButton); }
    void drawExtras() override { m_pageButton.draw(); }
    bool handleExtra(const Widget* widget) override;

private:
    MenuButton m_pageButton;
    unsigned m_page = 0;
};

class BinaryEditView : public TextEditBaseView
{
public:
    static const char characterMap[3];

    explicit BinaryEditView(Screenset* level);
    void setCaption(const std::string& text) override { m_caption.setText(text, false); }

protected:
    std::string keyCharacters() const override { return characterMap; }
    Touchscreen::rect keyRect(unsigned k) const override;
    void drawExtras() override { m_caption.draw(); }

private:
    CaptionLabel m_caption;
};

class TextEditPresenter : public PresenterOf<TextEditBaseView>
{
public:
    // A fresh call takes the string parameter and its text; a screen returning to the editor
    // keeps what the editor holds.
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    // The text as the parameter would take it from a remote command: in its delimiters, if it has
    // any, accepted by its check and kept as it stands.
    bool viewValidate() override;
    void viewOk() override;

private:
    ParamDesc m_desc{0, {0}};
};

class BinaryEditPresenter : public TextEditPresenter
{
};
