#include "BaseSystem/GUI/ListEdit.h"

#include "BaseSystem/GUI/Adapters.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/GUI/NumberText.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/ListParameters.h"
#include "BaseSystem/ScpiParser/NumberUtils.h"
#include "BaseSystem/ScpiParser/StringUtils.h"
#include "Fonts.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int16_t kRowTop = 36;
constexpr int16_t kRowPitch = 36;
constexpr int16_t kRowHeight = 33;
constexpr int16_t kSliderLeft = 287;
constexpr int16_t kRowsRight = kSliderLeft - 20;
constexpr int16_t kCellGap = 4;
constexpr int16_t kButtonsY = 200;
constexpr unsigned long kFullAccess = 0; // update function and observers run

// The other half of the selected pair: marked, darker than the half that edit changes.
constexpr uint16_t kPartnerColor = 0x4208;
const ButtonStyle kPartnerStyle{3,      kPartnerColor, kPartnerColor, 0xFFFF,
                                0x8430, 0x8430,        0x1082,        &Font_NotoMono16x25};
const ButtonStyle kSmallPartnerStyle{3,      kPartnerColor, kPartnerColor, 0xFFFF,
                                     0x8430, 0x8430,        0x1082,        &Font_11x18};

Touchscreen::rect cellRect(uint32_t row, unsigned column, unsigned columns)
{
    const auto width = static_cast<int16_t>((kRowsRight - kCellGap * static_cast<int16_t>(columns - 1)) /
                                            static_cast<int16_t>(columns));
    const auto x1 = static_cast<int16_t>(static_cast<int16_t>(column) * (width + kCellGap));
    const auto x2 = column + 1 == columns ? kRowsRight : static_cast<int16_t>(x1 + width);
    const auto y1 = static_cast<int16_t>(kRowTop + kRowPitch * static_cast<int16_t>(row));
    return {x1, y1, x2, static_cast<int16_t>(y1 + kRowHeight)};
}

Touchscreen::rect buttonAt(int16_t x, int16_t y = kButtonsY)
{
    return {x, y, -1, -1};
}

bool isTap(Touchscreen::tTapState tap)
{
    return tap == Touchscreen::TapClick || tap == Touchscreen::TapLongUp;
}

// The parameter of params[i] when it is of the type.
Parameter* lookup(const std::vector<ParamDesc>& params, size_t i, ParaType type)
{
    // A scratch id is a call id: positive and without the result bits.
    if (i >= params.size() || params[i].id <= 0 || params[i].id >= kResultCancelled)
        return nullptr;
    Parameter* p = getDatabase()->lookup(static_cast<uint32_t>(params[i].id));
    return p && p->getType() == type ? p : nullptr;
}

// Within [min, max] unless the two are equal (no range).
template <class T> T limited(T value, T min, T max)
{
    if (min == max)
        return value;
    return value < min ? min : value > max ? max : value;
}

} // namespace

// --- view -------------------------------------------------------------------------------------

ListEditView::ListEditView(Screenset* level, unsigned columns)
    : View(level), m_caption({0, 0, -1, 33}, 3, 0x0257, 0x0000, &Font_NotoMono16x25, ""),
      m_closeButton(kCloseId, buttonAt(7, 199), "!", "!", this),
      m_okButton(kOkId, buttonAt(74), "#", "#", this),
      m_duplicateButton(kDuplicateId, buttonAt(141), "+", "+", this),
      m_deleteButton(kDeleteId, buttonAt(207), "&", "&", this),
      m_editButton(kEditId, buttonAt(274), "*", "*", this),
      m_slider(kSliderId, {kSliderLeft, 35, 320, 180}, 0, 0, 1, this),
      m_columns(columns >= 1 && columns <= kMaxColumns ? columns : 1)
{
    for (unsigned column = 0; column < m_columns; ++column)
        for (uint32_t row = 0; row < kRows; ++row)
            m_cells[column * kRows + row] =
                std::make_unique<PushButton>(static_cast<tWidgetId>(kFirstRowId + column * kRows + row),
                                             cellRect(row, column, m_columns), "", this);
}

void ListEditView::setSuffix(unsigned column, const std::string& suffix)
{
    if (column < kMaxColumns)
        m_suffix[column] = suffix;
}

void ListEditView::setList(std::vector<std::string> texts)
{
    m_texts = std::move(texts);
    m_texts.resize(size() * m_columns); // whole elements only
    m_selected = Cell{};
    m_top = 0;
}

std::string ListEditView::text(const Cell& c) const
{
    return contains(c) ? m_texts[c.element * m_columns + c.column] : std::string();
}

void ListEditView::setText(const Cell& c, const std::string& text)
{
    if (contains(c))
        m_texts[c.element * m_columns + c.column] = text;
}

void ListEditView::drawSlider()
{
    if (scrolls())
    {
        m_slider.draw();
        return;
    }
    Touchscreen::ColorCache black(0x0000);
    Touchscreen::drawFilledRectangle(m_slider.getRect());
}

void ListEditView::update(bool redraw)
{
    m_slider.setEnabled(scrolls());
    m_slider.setRange(0, scrolls() ? maxTop() : 1);
    m_slider.setValue(m_top, false);
    if (redraw)
        drawSlider();
    for (uint32_t row = 0; row < kRows; ++row)
        for (unsigned column = 0; column < m_columns; ++column)
        {
            PushButton& button = cell(row, column);
            const Cell shown{m_top + row, column};
            const bool inSelectedElement = contains(shown) && shown.element == m_selected.element;
            const bool selected = inSelectedElement && column == m_selected.column;
            std::string label = contains(shown) ? text(shown) + m_suffix[column] : std::string();
            // A text too long for the cell in the large font is shown in the small one, and without
            // its unit when it would not fit on one line even so.
            const auto fits = [&](const ButtonStyle& style)
            {
                return label.size() * style.font->width + 2 <=
                       static_cast<size_t>(button.getRect().x2 - button.getRect().x1);
            };
            const bool small = !fits(PushButtonStyle);
            if (small && !fits(SmallPushButtonStyle))
                label = text(shown);
            if (inSelectedElement && !selected)
                button.setStyle(small ? &kSmallPartnerStyle : &kPartnerStyle);
            else
                button.setStyle(small ? &SmallPushButtonStyle : &PushButtonStyle);
            if (selected)
                button.select();
            else
                button.deselect();
            button.setText(label, redraw);
        }
    // On an empty list there is nothing to duplicate, delete or edit.
    for (MenuButton* action : {&m_duplicateButton, &m_deleteButton, &m_editButton})
    {
        action->setEnabled(size() > 0);
        if (redraw)
            action->draw();
    }
}

void ListEditView::setup(tCallArg arg, const ScreenCallArgs& args)
{
    View::setup(arg, args);
    if (!contains(m_selected))
        m_selected = Cell{size() > 0 ? size() - 1 : 0, 0};
    if (m_top > maxTop())
        m_top = maxTop();
    for (unsigned column = 0; column < m_columns; ++column)
        for (uint32_t row = 0; row < kRows; ++row)
            registerWidget(&cell(row, column));
    for (MenuButton* button :
         {&m_closeButton, &m_okButton, &m_duplicateButton, &m_deleteButton, &m_editButton})
        registerWidget(button);
    registerWidget(&m_slider);
    update(false);
}

void ListEditView::show()
{
    {
        Touchscreen::BgColorCache black(0x0000);
        Touchscreen::fill();
    }
    m_caption.draw();
    for (MenuButton* button :
         {&m_closeButton, &m_okButton, &m_duplicateButton, &m_deleteButton, &m_editButton})
        button->draw();
    drawSlider();
    for (unsigned column = 0; column < m_columns; ++column)
        for (uint32_t row = 0; row < kRows; ++row)
            cell(row, column).draw();
    ErrorButton::Draw(this);
}

void ListEditView::scrollTo(double sliderValue)
{
    const double v = std::round(sliderValue);
    uint32_t top = v > 0 ? static_cast<uint32_t>(v) : 0;
    if (top > maxTop())
        top = maxTop();
    if (top == m_top)
        return;
    m_top = top;
    update(true);
}

void ListEditView::duplicate()
{
    if (size() == 0 || size() >= kMaxElements)
        return;
    // The copy goes before the selected element and is selected in its place: cell c of the
    // element is at first + 2c once c cells of the copy are in front of it.
    const size_t first = m_selected.element * m_columns;
    for (size_t c = 0; c < m_columns; ++c)
    {
        std::string copy = m_texts[first + 2 * c];
        m_texts.insert(m_texts.begin() + static_cast<long>(first + c), std::move(copy));
    }
    update(true);
}

void ListEditView::remove()
{
    if (size() == 0)
        return;
    const auto at = m_texts.begin() + static_cast<long>(m_selected.element * m_columns);
    m_texts.erase(at, at + m_columns);
    if (m_selected.element >= size() && m_selected.element > 0)
        --m_selected.element;
    if (m_top > maxTop())
        m_top = maxTop();
    update(true);
}

NavigationRequest ListEditView::handleTap(const Widget* widget)
{
    NavigationRequest r;
    if (widget == &m_closeButton)
    {
        if (m_presenter)
            m_presenter->viewCancel();
        r.kind = NavigationRequest::Return;
        r.arg = kResultCancelled;
    }
    else if (widget == &m_okButton)
    {
        if (m_presenter && m_presenter->viewValidate())
        {
            m_presenter->viewOk();
            r.kind = NavigationRequest::Return;
            r.arg = CallArg::confirmed(m_callId);
        }
    }
    else if (widget == &m_duplicateButton)
        duplicate();
    else if (widget == &m_deleteButton)
        remove();
    else if (widget == &m_editButton)
    {
        Cell edited = m_selected;
        if (m_presenter && contains(edited))
            m_presenter->viewEdit(&edited);
    }
    else
        for (unsigned column = 0; column < m_columns; ++column)
            for (uint32_t row = 0; row < kRows; ++row)
            {
                const Cell tapped{m_top + row, column};
                if (widget != &cell(row, column) || !contains(tapped))
                    continue;
                if (tapped.element != m_selected.element || tapped.column != m_selected.column)
                {
                    m_selected = tapped;
                    update(true);
                }
            }
    return r;
}

NavigationRequest ListEditView::handleWidgetEvent(unsigned long x, unsigned long y,
                                                  Touchscreen::tTapState tap, Widget* widget)
{
    if (widget == &m_slider && tap >= Touchscreen::TapClick && tap <= Touchscreen::TapHold)
        scrollTo(m_slider.getValue());
    else if (widget && isTap(tap))
    {
        NavigationRequest r = handleTap(widget);
        if (r.navigates())
            return r;
    }
    return View::handleWidgetEvent(x, y, tap, widget);
}

// --- presenters -------------------------------------------------------------------------------

void ListEditPresenter::setup(tCallArg arg, const ScreenCallArgs& args)
{
    ListEditView* v = view();
    if (CallArg::isFreshCall(arg))
    {
        m_list = args.params.empty() ? ParamDesc{0, {0}} : args.params[0];
        for (unsigned column = 0; column < ListEditView::kMaxColumns; ++column)
            m_scratch[column] = column + 1 < args.params.size() ? args.params[column + 1] : ParamDesc{0, {0}};
        m_value = args.value;
        m_bound = bind(args.params);
        v->setCaption(args.text);
        for (unsigned column = 0; column < v->columns(); ++column)
            v->setSuffix(column, m_bound ? suffix(column) : std::string());
        std::vector<std::string> texts;
        if (m_bound)
        {
            const std::vector<double> values = read();
            for (size_t i = 0; i < values.size(); ++i)
                texts.push_back(show(static_cast<unsigned>(i % v->columns()), values[i]));
        }
        v->setList(std::move(texts));
    }
    else if (m_editing && v->contains(m_edited) &&
             arg == CallArg::confirmed(static_cast<tCallArg>(m_scratch[m_edited.column].id)))
        v->setText(m_edited, show(m_edited.column, scratchValue(m_edited.column)));
    m_editing = false;
}

void ListEditPresenter::viewOk()
{
    if (!m_bound)
        return;
    const std::vector<std::string>& texts = view()->texts();
    const unsigned columns = view()->columns();
    std::vector<double> values(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        if (!parse(static_cast<unsigned>(i % columns), texts[i], values[i]))
            return;
    write(values);
}

void ListEditPresenter::store(std::any list)
{
    if (Parameter* p = getDatabase()->lookup(static_cast<uint32_t>(m_list.id)))
        p->setValueParser(nullptr, m_list.index, {std::move(list)});
}

bool ListEditPresenter::viewEdit(void* cell)
{
    if (!cell)
        return false;
    m_edited = *static_cast<const ListEditView::Cell*>(cell);
    m_editing = m_bound;
    return true;
}

NavigationRequest ListEditPresenter::handleWidgetEvent(unsigned long, unsigned long,
                                                       Touchscreen::tTapState tap, Widget*)
{
    NavigationRequest r;
    if (tap != Touchscreen::TapIdle || !m_editing)
        return r;
    double value = 0;
    if (!view()->contains(m_edited) || !parse(m_edited.column, view()->text(m_edited), value))
    {
        m_editing = false;
        return r;
    }
    // The element editor shows the element itself, not what the scratch parameter held before.
    setScratch(m_edited.column, value);
    const ParamDesc& scratch = m_scratch[m_edited.column];
    r.kind = NavigationRequest::OpenLevel;
    r.screen = m_elementEditor;
    r.arg = static_cast<tCallArg>(scratch.id);
    r.args.text = m_elementCaption;
    r.args.params = {scratch};
    r.args.value = m_value;
    return r;
}

// --- integer list ----------------------------------------------------------------------------

IntegerListEditPresenter::IntegerListEditPresenter()
    : ListEditPresenter(EditorScreen::Integer, "Edit list value")
{
}

bool IntegerListEditPresenter::bind(const std::vector<ParamDesc>& params)
{
    m_param = static_cast<IntListParameter*>(lookup(params, 0, ParaType::IntList));
    m_scratchParam = static_cast<IntParameter*>(lookup(params, 1, ParaType::Int));
    return m_param && m_scratchParam;
}

std::vector<double> IntegerListEditPresenter::read()
{
    const auto list = m_param->getValue(m_list.index, 0, -1);
    return {list.begin(), list.end()};
}

void IntegerListEditPresenter::write(const std::vector<double>& values)
{
    store(IntListParameter::List(values.begin(), values.end()));
}

std::string IntegerListEditPresenter::show(unsigned, double value)
{
    return std::to_string(static_cast<long>(value));
}

bool IntegerListEditPresenter::parse(unsigned, const std::string& text, double& value)
{
    long number = 0;
    if (!isValidNumber<long>(text, &number))
        return false;
    value = static_cast<double>(limited(number, m_param->getMin(), m_param->getMax()));
    return true;
}

double IntegerListEditPresenter::scratchValue(unsigned column)
{
    return static_cast<double>(
        limited(m_scratchParam->getValue(m_scratch[column].index, 0), m_param->getMin(), m_param->getMax()));
}

void IntegerListEditPresenter::setScratch(unsigned column, double value)
{
    m_scratchParam->setValue(m_scratch[column].index, static_cast<long>(value), kFullAccess);
}

// --- floating list ---------------------------------------------------------------------------

DoubleListEditPresenter::DoubleListEditPresenter()
    : ListEditPresenter(EditorScreen::Double, "Pulse Train Value")
{
}

DoubleListEditPresenter::DoubleListEditPresenter(const char* elementCaption)
    : ListEditPresenter(EditorScreen::Double, elementCaption)
{
}

bool DoubleListEditPresenter::bindScratch(const std::vector<ParamDesc>& params, unsigned columns)
{
    bool all = true;
    for (unsigned column = 0; column < columns; ++column)
    {
        m_scratchParams[column] = static_cast<DoubleParameter*>(lookup(params, column + 1, ParaType::Double));
        all = all && m_scratchParams[column];
    }
    return all;
}

bool DoubleListEditPresenter::bind(const std::vector<ParamDesc>& params)
{
    m_param = static_cast<DoubleListParameter*>(lookup(params, 0, ParaType::DoubleList));
    return bindScratch(params, 1) && m_param;
}

DoubleListParameter* DoubleListEditPresenter::part(unsigned)
{
    return m_param;
}

std::string DoubleListEditPresenter::suffix(unsigned column)
{
    const std::string unit = part(column)->getUnitOut();
    return unit.empty() ? unit : " " + unit;
}

std::vector<double> DoubleListEditPresenter::read()
{
    const auto list = m_param->getValue(m_list.index, 0, -1);
    return {list.begin(), list.end()};
}

void DoubleListEditPresenter::write(const std::vector<double>& values)
{
    store(values);
}

std::string DoubleListEditPresenter::show(unsigned column, double value)
{
    DoubleListParameter& list = *part(column);
    double shown = value;
    list.convertOut(value, shown);
    return strip(formatNumberText(list.getFormat(), shown), ' ');
}

bool DoubleListEditPresenter::parse(unsigned column, const std::string& text, double& value)
{
    const DoubleListParameter& list = *part(column);
    double shown = 0;
    if (!isFloat(text, &shown) || !list.convertIn(shown, list.getUnitOut(), value))
        return false;
    value = limited(value, list.getMin(), list.getMax());
    return true;
}

double DoubleListEditPresenter::scratchValue(unsigned column)
{
    const DoubleListParameter& list = *part(column);
    return limited(m_scratchParams[column]->getValue(m_scratch[column].index, 0), list.getMin(),
                   list.getMax());
}

void DoubleListEditPresenter::setScratch(unsigned column, double value)
{
    m_scratchParams[column]->setValue(m_scratch[column].index, value, kFullAccess);
}

// --- pair list -------------------------------------------------------------------------------

DoubleListPairEditPresenter::DoubleListPairEditPresenter() : DoubleListEditPresenter("List Value") {}

bool DoubleListPairEditPresenter::bind(const std::vector<ParamDesc>& params)
{
    m_param = static_cast<DoubleListPairParameter*>(lookup(params, 0, ParaType::DoubleListPair));
    return bindScratch(params, 2) && m_param;
}

DoubleListParameter* DoubleListPairEditPresenter::part(unsigned column)
{
    return column == 0 ? &m_param->first() : &m_param->second();
}

std::vector<double> DoubleListPairEditPresenter::read()
{
    std::vector<double> values;
    for (const auto& [first, second] : m_param->getValue(m_list.index, 0, -1))
    {
        values.push_back(first);
        values.push_back(second);
    }
    return values;
}

void DoubleListPairEditPresenter::write(const std::vector<double>& values)
{
    DoubleListPairParameter::List pairs(values.size() / 2);
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {values[2 * i], values[2 * i + 1]};
    store(pairs);
}
