// The numeric editors: a full-screen keypad that edits one number digit by digit with a cursor,
// checks it against the parameter's limits and writes it on OK. Screen 16 edits integers, screen
// 13 floating values in a display unit the user may change through the selection list.
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/View.h"

#include <cstdint>
#include <string>

// The text being edited and its cursor, counted from the right end (0 = the last character).
// The cursor stays on a character of the text whatever is deleted or typed.
class NumberEditText
{
public:
    void start(std::string text, unsigned maxChars);
    void setAllowNegative(bool allow) { m_allowNegative = allow; }
    // After a correction by the validator; the editing goes on from the right end.
    void setText(std::string text);

    // One key of the keypad ("0123456789-."); false when it was ignored.
    bool key(char c);
    void left();
    void right();
    // Removes the character under the cursor; false on an empty text.
    bool backspace();

    const std::string& text() const { return m_text; }
    int16_t cursor() const { return m_cursor; }
    bool edited() const { return m_edited; }

private:
    // Inserts after the character under the cursor when the result fits.
    bool insert(const std::string& chars);
    bool minus();
    void clampCursor();
    int16_t maxCursor() const { return m_text.empty() ? 0 : static_cast<int16_t>(m_text.size() - 1); }
    char underCursor() const;

    std::string m_text;
    unsigned m_maxChars = 10;
    int16_t m_cursor = 0;
    bool m_edited = false;
    bool m_allowNegative = true;
};

// A held key repeats by time, each key on its own: the first repeat when the long press is
// recognised, then one every kIntervalMs.
class KeyRepeat
{
public:
    static constexpr uint32_t kIntervalMs = 150;
    bool due(tWidgetId key, uint32_t nowMs);
    void release() { m_key = 0; }

private:
    tWidgetId m_key = 0;
    uint32_t m_lastMs = 0;
};

// Limits of an editor; min == max means none.
template <class T> struct NumberValidator
{
    enum Result : uint8_t
    {
        InRange,
        BelowMin,
        AboveMax,
    };
    static constexpr double kTolerance = 1e-9;
    T min{};
    T max{};

    Result check(T value) const
    {
        if (min == max)
            return InRange;
        if (static_cast<double>(min) > static_cast<double>(value) + kTolerance)
            return BelowMin;
        if (static_cast<double>(value) - kTolerance > static_cast<double>(max))
            return AboveMax;
        return InRange;
    }
};
using DoubleValidator = NumberValidator<double>;

class NumberEditBaseView : public View
{
public:
    enum tType : uint8_t
    {
        Floating = 0,
        Integer = 1,
    };
    static constexpr tWidgetId kLeftId = 1;
    static constexpr tWidgetId kRightId = 2;
    static constexpr tWidgetId kCloseId = 3;
    static constexpr tWidgetId kOkId = 5;
    static constexpr tWidgetId kBackId = 9;
    static constexpr tWidgetId kUnitId = 32;
    static constexpr tWidgetId kFieldId = 50;
    static constexpr tWidgetId kFirstKeyId = 51;
    static constexpr const char* characterMap = "0123456789-.";

    NumberEditBaseView(Screenset* level, tType type);
    ~NumberEditBaseView() override;

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override;
    void show() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

    // Sets the text without drawing: the value in the field's format.
    void setNumber(double value);
    void setFormat(const std::string& format);
    void setUnit(const std::string& unit);
    void setCaption(const std::string& text);
    void setRangeMin(const std::string& text) { m_rangeMin = text; }
    void setRangeMax(const std::string& text) { m_rangeMax = text; }
    const std::string& rangeMin() const { return m_rangeMin; }
    const std::string& rangeMax() const { return m_rangeMax; }
    void setAllowNegative(bool allow) { m_edit.setAllowNegative(allow); }
    // The most characters the number may have at least (the value's own length counts too).
    void setMinMaxChars(unsigned chars) { m_minMaxChars = chars; }
    // A line below the keypad: why OK did not take the value.
    void setMessage(const std::string& text, bool redraw);

    std::string getText() const { return m_edit.text(); }
    const NumberEditText& edit() const { return m_edit; }
    const std::string& unit() const { return m_unitText; }
    void updateAndRedrawNumberField(const std::string& text);

private:
    CharacterField& field();
    void redrawField();
    void deleteKeys();

    tType m_type;
    std::string m_unitText;
    std::string m_rangeMin = "Min 0";
    std::string m_rangeMax = "Max 1";
    unsigned m_minMaxChars = 0;
    CaptionLabel m_caption;
    PushButton m_unitButton;
    NumberField<double> m_doubleField;
    NumberField<long> m_longField;
    Label m_message;
    MenuButton m_closeButton;
    MenuButton m_okButton;
    MenuButton m_backButton;
    MenuButton m_leftButton;
    MenuButton m_rightButton;
    KeyButton* m_keys[12] = {};
    NumberEditText m_edit;
    KeyRepeat m_repeat;
};

class DoubleEditView : public NumberEditBaseView
{
public:
    explicit DoubleEditView(Screenset* level) : NumberEditBaseView(level, Floating) {}
};

template <class T> class NumberEditView;
template <> class NumberEditView<long> : public NumberEditBaseView
{
public:
    explicit NumberEditView(Screenset* level) : NumberEditBaseView(level, Integer) {}
};

// Call id of the unit selection opened from the floating editor.
inline constexpr tCallArg kUnitSelectCallId = 0xFFFF;

class DoubleEditPresenter : public PresenterOf<NumberEditBaseView>
{
public:
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    // Refuses a text that is no number or a value outside the limits: the field then shows the
    // limit and a message says why, and a second OK takes the limit.
    bool viewValidate() override;
    void viewOk() override;
    // Writes back the value from before the edit when anything was written since.
    void viewCancel() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    // The view's text as a value in the base unit; false when it is no number.
    bool textValue(double& base) const;
    void showValue(double base);

    ParamDesc m_desc{0, {0}};
    ParamDesc m_unitDesc{0, {0}};
    bool m_live = false;
    double m_valueAtOpen = 0;
    double m_lastWritten = 0;
    bool m_written = false;
    double m_pending = 0; // the value typed when the unit selection opened, in the base unit
    bool m_hasPending = false;
    DoubleValidator m_validator;
};

template <class T> class NumberEditPresenter;
template <> class NumberEditPresenter<long> : public PresenterOf<NumberEditBaseView>
{
public:
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    bool viewValidate() override;
    void viewOk() override;

private:
    ParamDesc m_desc{0, {0}};
    bool m_live = false;
    NumberValidator<long> m_validator;
};
