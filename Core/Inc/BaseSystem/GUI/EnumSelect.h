// The selection list: sets a mnemonic parameter by one of its display names. Four rows at a
// time, with a slider when the list is longer; a tap on a row chooses it and returns, close
// returns and restores the value the screen opened with. The main menu is the same list.
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/VSlider.h"
#include "BaseSystem/GUI/View.h"

#include <string>
#include <vector>

class EnumSelectView : public View
{
public:
    static constexpr tWidgetId kCloseId = 3;
    static constexpr tWidgetId kFirstRowId = 51;
    static constexpr tWidgetId kSliderId = 28;
    static constexpr uint32_t kRows = 6;
    static constexpr uint32_t kVisibleRows = 4;

    explicit EnumSelectView(Screenset* level);

    void setCaption(const std::string& text);
    // The list and its selected item; the list scrolls so that the item is in view.
    void setListAndIndex(const std::vector<std::string>& list, uint32_t index);
    uint32_t getIndex() const { return m_index; }
    uint32_t getTop() const { return m_top; }
    // The rows show the items from top on; the selected item's row is highlighted when in view.
    void update(bool redraw);

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override { unregisterWidgets(); }
    void show() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    uint32_t maxTop() const
    {
        return m_items.size() > m_rowCount ? static_cast<uint32_t>(m_items.size()) - m_rowCount : 0;
    }
    bool hasSlider() const { return m_rowCount < m_items.size(); }

    CaptionLabel m_caption;
    MenuButton m_closeButton;
    PushButton m_rows[kRows];
    VSlider m_slider;
    std::vector<std::string> m_items;
    uint32_t m_index = 0;
    uint32_t m_top = 0;
    uint32_t m_rowCount = 1;
};

class EnumSelectPresenter : public PresenterOf<EnumSelectView>
{
public:
    // A fresh call takes the parameter in args.params[0]; a screen returning to the list keeps it.
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    // Stores the chosen value.
    void viewOk() override;
    // Restores the value the screen opened with.
    void viewCancel() override;

private:
    ParamDesc m_desc{0, {0}};
    std::vector<long> m_values;
    long m_valueAtOpen = -1;
};

// The main menu: the same list over the GUI parameter of the menu choice.
class MainMenuView : public EnumSelectView
{
public:
    using EnumSelectView::EnumSelectView;
};

class MainMenuPresenter : public EnumSelectPresenter
{
};
