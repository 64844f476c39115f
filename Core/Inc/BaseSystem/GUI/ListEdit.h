// The list editors: a list parameter shown four elements at a time, with a slider when it is
// longer. The user selects an element, duplicates, deletes or edits it, and confirms with OK or
// leaves with close. Editing hands the element to the numeric editor through a scratch parameter
// and takes it back when that editor returns confirmed; the list parameter is written on OK
// only. Screen 17 edits an integer list, 14 a list of floating values, 15 a list of pairs.
//
// Callers open one with the list's id as call id, the caption in args.text, the list parameter
// in args.params[0] and the scratch parameter in args.params[1] (an integer one for screen 17, a
// floating one otherwise; a pair list takes one per half, args.params[1] and [2]).
#pragma once

#include "BaseSystem/GUI/Button.h"
#include "BaseSystem/GUI/CharacterField.h"
#include "BaseSystem/GUI/VSlider.h"
#include "BaseSystem/GUI/View.h"

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DoubleListParameter;
class DoubleListPairParameter;
class DoubleParameter;
class IntListParameter;
class IntParameter;

namespace EditorScreen
{
inline constexpr tScreenId DoubleList = 14;
inline constexpr tScreenId DoubleListPair = 15;
inline constexpr tScreenId IntegerList = 17;
} // namespace EditorScreen

// One view for the three editors. A list has one column, or two for pairs: each half of a pair
// is a cell of its own that can be selected and edited; duplicate and delete act on the pair.
class ListEditView : public View
{
public:
    static constexpr tWidgetId kCloseId = 3;
    static constexpr tWidgetId kOkId = 5;
    static constexpr tWidgetId kDuplicateId = 7;
    static constexpr tWidgetId kEditId = 8;
    static constexpr tWidgetId kDeleteId = 9;
    static constexpr tWidgetId kSliderId = 28;
    static constexpr tWidgetId kFirstRowId = 51; // the first column; a second one from 55
    static constexpr uint32_t kRows = 4;
    static constexpr unsigned kMaxColumns = 2;
    // Duplicate adds no element beyond this many: a touch cannot use up the memory.
    static constexpr uint32_t kMaxElements = 100;

    // A text of the list: its element and column (the half of a pair, else 0).
    struct Cell
    {
        uint32_t element = 0;
        unsigned column = 0;
    };

    ListEditView(Screenset* level, unsigned columns);

    void setCaption(const std::string& text) { m_caption.setText(text, false); }
    // Shown after the text of every cell of a column (a unit); none by default.
    void setSuffix(unsigned column, const std::string& suffix);
    // The texts, columns() per element; the first element is selected and shown at the top.
    void setList(std::vector<std::string> texts);
    const std::vector<std::string>& texts() const { return m_texts; }
    // Elements in the list.
    uint32_t size() const { return static_cast<uint32_t>(m_texts.size() / m_columns); }
    unsigned columns() const { return m_columns; }
    bool contains(const Cell& cell) const { return cell.element < size() && cell.column < m_columns; }
    // The text of a cell of the list; empty for a cell it does not have.
    std::string text(const Cell& cell) const;
    void setText(const Cell& cell, const std::string& text);
    const Cell& selected() const { return m_selected; }
    uint32_t top() const { return m_top; }
    // The rows show the elements from top on, the selected cell marked; the slider only when the
    // list is longer than the rows.
    void update(bool redraw);

    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    void teardown() override { unregisterWidgets(); }
    void show() override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

private:
    NavigationRequest handleTap(const Widget* widget);
    void duplicate();
    void remove();
    void scrollTo(double sliderValue);
    uint32_t maxTop() const { return size() > kRows ? size() - kRows : 0; }
    bool scrolls() const { return size() > kRows; }
    PushButton& cell(uint32_t row, unsigned column) { return *m_cells[column * kRows + row]; }
    void drawSlider();

    CaptionLabel m_caption;
    MenuButton m_closeButton;
    MenuButton m_okButton;
    MenuButton m_duplicateButton;
    MenuButton m_deleteButton;
    MenuButton m_editButton;
    std::unique_ptr<PushButton> m_cells[kRows * kMaxColumns]; // the columns in use
    VSlider m_slider;
    std::vector<std::string> m_texts;
    std::string m_suffix[kMaxColumns];
    unsigned m_columns;
    Cell m_selected;
    uint32_t m_top = 0;
};

class IntegerListEditView : public ListEditView
{
public:
    explicit IntegerListEditView(Screenset* level) : ListEditView(level, 1) {}
};

class DoubleListEditView : public ListEditView
{
public:
    explicit DoubleListEditView(Screenset* level) : ListEditView(level, 1) {}
};

class DoubleListPairEditView : public ListEditView
{
public:
    explicit DoubleListPairEditView(Screenset* level) : ListEditView(level, 2) {}
};

// What the three presenters share: the call, the element being edited and its way through the
// scratch parameter, and the way of every text to the list. The kinds of list add how a value of
// a column becomes a text and back, and how the values make up their list.
class ListEditPresenter : public PresenterOf<ListEditView>
{
public:
    // A fresh call shows the list; the element editor's confirmed return puts its value into the
    // edited cell. A call whose parameters are not of the editor's kinds shows an empty list and
    // writes nothing.
    void setup(tCallArg arg, const ScreenCallArgs& args) override;
    // Writes the whole list as shown, each value within the list's range; nothing when a text
    // is no number.
    void viewOk() override;
    // Remembers the cell (a ListEditView::Cell) to edit; the element editor opens at the next
    // idle event.
    bool viewEdit(void* cell) override;
    NavigationRequest handleWidgetEvent(unsigned long x, unsigned long y, Touchscreen::tTapState tap,
                                        Widget* widget) override;

protected:
    ListEditPresenter(tScreenId elementEditor, const char* elementCaption)
        : m_elementEditor(elementEditor), m_elementCaption(elementCaption)
    {
    }

    // Takes the list and scratch parameters of args.params; false when they are not of this kind.
    virtual bool bind(const std::vector<ParamDesc>& params) = 0;
    // The values of the list, columns per element.
    virtual std::vector<double> read() = 0;
    // The values, columns per element, as the list's value at its index.
    virtual void write(const std::vector<double>& values) = 0;
    // A value of a column as its cell shows it, and a cell's text as a value within the list's
    // range (false when it is no number).
    virtual std::string show(unsigned column, double value) = 0;
    virtual bool parse(unsigned column, const std::string& text, double& value) = 0;
    virtual double scratchValue(unsigned column) = 0;
    virtual void setScratch(unsigned column, double value) = 0;
    virtual std::string suffix(unsigned) { return ""; }
    // The list through its own set entry, as a remote command sets it: replaced whole.
    void store(std::any list);

    ParamDesc m_list{0, {0}};
    ParamDesc m_scratch[ListEditView::kMaxColumns] = {{0, {0}}, {0, {0}}};

private:
    tScreenId m_elementEditor;
    const char* m_elementCaption;
    bool m_bound = false;
    bool m_editing = false;
    ListEditView::Cell m_edited;
    int32_t m_value = 0; // args.value of the call, passed on to the element editor
};

class IntegerListEditPresenter : public ListEditPresenter
{
public:
    IntegerListEditPresenter();

protected:
    bool bind(const std::vector<ParamDesc>& params) override;
    std::vector<double> read() override;
    void write(const std::vector<double>& values) override;
    std::string show(unsigned column, double value) override;
    bool parse(unsigned column, const std::string& text, double& value) override;
    double scratchValue(unsigned column) override;
    void setScratch(unsigned column, double value) override;

private:
    IntListParameter* m_param = nullptr;
    IntParameter* m_scratchParam = nullptr;
};

// Texts in the list's display unit and format.
class DoubleListEditPresenter : public ListEditPresenter
{
public:
    DoubleListEditPresenter();

protected:
    explicit DoubleListEditPresenter(const char* elementCaption);

    bool bind(const std::vector<ParamDesc>& params) override;
    std::vector<double> read() override;
    void write(const std::vector<double>& values) override;
    std::string show(unsigned column, double value) override;
    bool parse(unsigned column, const std::string& text, double& value) override;
    double scratchValue(unsigned column) override;
    void setScratch(unsigned column, double value) override;
    std::string suffix(unsigned column) override;
    // The list that gives a column its unit, format and range.
    virtual DoubleListParameter* part(unsigned column);
    // The floating scratch parameters of args.params[1] on, one per column; false when missing.
    bool bindScratch(const std::vector<ParamDesc>& params, unsigned columns);

private:
    DoubleListParameter* m_param = nullptr;
    DoubleParameter* m_scratchParams[ListEditView::kMaxColumns] = {};
};

// Each half of a pair in its part's display unit and format.
class DoubleListPairEditPresenter : public DoubleListEditPresenter
{
public:
    DoubleListPairEditPresenter();

protected:
    bool bind(const std::vector<ParamDesc>& params) override;
    std::vector<double> read() override;
    void write(const std::vector<double>& values) override;
    DoubleListParameter* part(unsigned column) override;

private:
    DoubleListPairParameter* m_param = nullptr;
};
