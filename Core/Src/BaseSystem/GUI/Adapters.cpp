#include "BaseSystem/GUI/Adapters.h"

#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/StmAssert.h"

#include <cmath>

namespace
{
Parameter* lookup(long id)
{
    Database* db = getDatabase();
    return db && id != 0 ? db->lookup(static_cast<uint32_t>(id)) : nullptr;
}

// The parameter of a bound descriptor; one that is missing or of another kind is a programming
// error of the screen that bound it.
template <class T> T* typed(long id, ParaType type, int line)
{
    Parameter* p = lookup(id);
    const bool ok = p && p->getType() == type;
    StmAssert::Assert(ok, "Adapters", line, "para", ERRH_GUI);
    return ok ? static_cast<T*>(p) : nullptr;
}
} // namespace

// --- Adapter -----------------------------------------------------------------------------------

Adapter::~Adapter()
{
    teardown();
}

void Adapter::observe(long id)
{
    if (Parameter* p = lookup(id))
    {
        p->addObserver(this);
        m_observed = id;
    }
}

void Adapter::teardown()
{
    if (m_observed == 0)
        return;
    if (Parameter* p = lookup(m_observed))
        p->removeObserver(this);
    m_observed = 0;
}

void Adapter::moveFrom(Adapter& other)
{
    teardown();
    m_desc = other.m_desc;
    const long observed = other.m_observed;
    other.teardown();
    observe(observed);
}

NavigationRequest Adapter::editorRequest(tScreenId screen, const std::string& caption, int32_t value,
                                         std::vector<ParamDesc> params) const
{
    NavigationRequest r;
    r.kind = NavigationRequest::OpenLevel;
    r.screen = screen;
    r.arg = static_cast<tCallArg>(m_desc.id);
    r.args.text = caption;
    r.args.value = value;
    r.args.params = std::move(params);
    return r;
}

// --- IntAdapter --------------------------------------------------------------------------------

IntAdapter::IntAdapter(ParamDesc desc, Setter setter, unsigned long flag)
    : Adapter(std::move(desc)), m_setter(std::move(setter)), m_flag(flag)
{
    update(false);
    observe(m_desc.id);
}

IntAdapter& IntAdapter::operator=(IntAdapter&& other)
{
    m_setter = std::move(other.m_setter);
    m_flag = other.m_flag;
    moveFrom(other);
    return *this;
}

void IntAdapter::update(bool redraw)
{
    if (!isBound() || !m_setter)
        return;
    if (auto* p = typed<IntParameter>(m_desc.id, ParaType::Int, __LINE__))
        m_setter(p->getValue(m_desc.index, 0), redraw);
}

NavigationRequest IntAdapter::callEditor(const std::string& caption) const
{
    return editorRequest(EditorScreen::Integer, caption, static_cast<int32_t>(m_flag), {m_desc});
}

// --- MnemonicValueAdapter ----------------------------------------------------------------------

MnemonicValueAdapter::MnemonicValueAdapter(ParamDesc desc, Setter setter)
    : Adapter(std::move(desc)), m_setter(std::move(setter))
{
    update(false);
    observe(m_desc.id);
}

MnemonicValueAdapter& MnemonicValueAdapter::operator=(MnemonicValueAdapter&& other)
{
    m_setter = std::move(other.m_setter);
    moveFrom(other);
    return *this;
}

void MnemonicValueAdapter::update(bool redraw)
{
    if (!isBound() || !m_setter)
        return;
    if (auto* p = typed<MnemonicParameter>(m_desc.id, ParaType::Mnemonic, __LINE__))
        m_setter(p->getValue(m_desc.index, 0), redraw);
}

// --- MnemonicStringAdapter ---------------------------------------------------------------------

MnemonicStringAdapter::MnemonicStringAdapter(ParamDesc desc, Setter setter)
    : Adapter(std::move(desc)), m_setter(std::move(setter))
{
    update(false);
    observe(m_desc.id);
}

MnemonicStringAdapter& MnemonicStringAdapter::operator=(MnemonicStringAdapter&& other)
{
    m_setter = std::move(other.m_setter);
    moveFrom(other);
    return *this;
}

void MnemonicStringAdapter::update(bool redraw)
{
    if (!isBound() || !m_setter)
        return;
    if (auto* p = typed<MnemonicParameter>(m_desc.id, ParaType::Mnemonic, __LINE__))
        m_setter(p->getMnemonic(m_desc.index, true), redraw);
}

NavigationRequest MnemonicStringAdapter::callEditor(const std::string& caption) const
{
    return editorRequest(EditorScreen::Selection, caption, 0, {m_desc});
}

// --- DoubleAdapter -----------------------------------------------------------------------------

DoubleAdapter::DoubleAdapter(ParamDesc value, ParamDesc unit, ValueSetter valueSetter,
                             FormatSetter formatSetter, unsigned long flag)
    : Adapter(std::move(value)), m_unit(std::move(unit)), m_valueSetter(std::move(valueSetter)),
      m_formatSetter(std::move(formatSetter)), m_flag(flag)
{
    update(false);
    observe(m_desc.id);
}

DoubleAdapter::DoubleAdapter(ParamDesc value, ParamDesc unit, DoubleEdit& edit, unsigned long flag)
    : DoubleAdapter(
          std::move(value), std::move(unit), [&edit](double v, bool redraw) { edit.setValue(v, redraw); },
          [&edit](const std::string& format, bool) { edit.setFormat(format); }, flag)
{
}

DoubleAdapter& DoubleAdapter::operator=(DoubleAdapter&& other)
{
    m_unit = other.m_unit;
    m_valueSetter = std::move(other.m_valueSetter);
    m_formatSetter = std::move(other.m_formatSetter);
    m_flag = other.m_flag;
    moveFrom(other);
    return *this;
}

void DoubleAdapter::update(bool redraw)
{
    if (!isBound() || !m_valueSetter)
        return;
    auto* p = typed<DoubleParameter>(m_desc.id, ParaType::Double, __LINE__);
    if (!p)
        return;
    if (m_formatSetter)
        m_formatSetter(p->getFormat(), redraw);
    double shown = 0;
    p->convertOut(p->getValue(m_desc.index, 0), shown);
    m_valueSetter(shown, redraw);
}

NavigationRequest DoubleAdapter::callEditor(const std::string& caption) const
{
    return editorRequest(EditorScreen::Double, caption, static_cast<int32_t>(m_flag), {m_desc, m_unit});
}

// --- UnitAdapter -------------------------------------------------------------------------------

UnitAdapter::UnitAdapter(ParamDesc unit, Setter unitSetter, Setter formatSetter, ParamDesc value)
    : Adapter(std::move(unit)), m_value(std::move(value)), m_unitSetter(std::move(unitSetter)),
      m_formatSetter(std::move(formatSetter))
{
    update(false);
    observe(m_desc.id);
}

UnitAdapter::UnitAdapter(ParamDesc unit, ParamDesc value, DoubleEdit& edit)
    : UnitAdapter(
          std::move(unit), [&edit](const std::string& text, bool redraw) { edit.setUnit(text, redraw); },
          [&edit](const std::string& format, bool) { edit.setFormat(format); }, std::move(value))
{
}

UnitAdapter& UnitAdapter::operator=(UnitAdapter&& other)
{
    m_value = other.m_value;
    m_unitSetter = std::move(other.m_unitSetter);
    m_formatSetter = std::move(other.m_formatSetter);
    moveFrom(other);
    return *this;
}

void UnitAdapter::update(bool redraw)
{
    if (!isBound() || !m_unitSetter || !m_formatSetter)
        return;
    auto* unit = typed<MnemonicParameter>(m_desc.id, ParaType::Mnemonic, __LINE__);
    auto* value = typed<DoubleParameter>(m_value.id, ParaType::Double, __LINE__);
    if (!unit || !value)
        return;
    const std::string name = unit->getMnemonic(m_desc.index, true);
    m_unitSetter(name, redraw);
    value->setUnitOut(name);
    m_formatSetter(value->getFormat(), true);
}

void UnitAdapter::autoRange(unsigned digits, double resolution)
{
    if (!isBound() || !m_unitSetter || !m_formatSetter)
        return;
    auto* unit = typed<MnemonicParameter>(m_desc.id, ParaType::Mnemonic, __LINE__);
    auto* value = typed<DoubleParameter>(m_value.id, ParaType::Double, __LINE__);
    if (!unit || !value)
        return;
    // A value that is not a number (the loop open, a stage selected) has no range: the unit stays.
    if (std::isnan(value->getValue(m_value.index, 0)))
        return;
    const std::string format = value->autorange(digits);
    const std::string chosen = value->getUnitOut();
    if (resolution != 0)
        value->setResolution(resolution);
    unit->setValueByMnemonic(m_desc.index, chosen);
    const std::string name = unit->getMnemonic(m_desc.index, true);
    value->setUnitOut(name);
    m_unitSetter(name, true);
    m_formatSetter(format, true);
}
