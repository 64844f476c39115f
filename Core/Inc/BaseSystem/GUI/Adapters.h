// Adapters bind one parameter of the database to a piece of a view: every change of the parameter
// (a remote command, another screen, a recall) reaches the view through a setter, and a tap on the
// bound widget opens the parameter's editor. A presenter creates its adapters in setup and tears
// them down in teardown, so only the shown screen follows its parameters.
#pragma once

#include "BaseSystem/GUI/DoubleEdit.h"
#include "BaseSystem/GUI/NavigationRequest.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/ParameterObserver.h"

#include <functional>
#include <string>

class DoubleParameter;
class MnemonicParameter;

// Screen ids of the editors an adapter opens.
namespace EditorScreen
{
inline constexpr tScreenId Double = 13;
inline constexpr tScreenId Integer = 16;
inline constexpr tScreenId Selection = 18;
} // namespace EditorScreen

class Adapter : public ParameterObserver
{
public:
    Adapter() = default;
    ~Adapter() override;
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    void parameterChanged(const Parameter*) override { update(true); }
    virtual void update(bool redraw) = 0;
    // Stops observing.
    void teardown();
    bool isBound() const { return m_desc.id != 0; }
    const ParamDesc& desc() const { return m_desc; }

protected:
    explicit Adapter(ParamDesc desc) : m_desc(std::move(desc)) {}
    // Starts observing the parameter of id (the adapter's own unless told otherwise).
    void observe(long id);
    // Takes over what other binds and observes it in its place.
    void moveFrom(Adapter& other);
    NavigationRequest editorRequest(tScreenId screen, const std::string& caption, int32_t value,
                                    std::vector<ParamDesc> params) const;

    ParamDesc m_desc;
    long m_observed = 0; // id of the parameter observed, 0 = none
};

class IntAdapter : public Adapter
{
public:
    using Setter = std::function<void(long value, bool redraw)>;
    IntAdapter() = default;
    IntAdapter(ParamDesc desc, Setter setter, unsigned long flag);
    IntAdapter& operator=(IntAdapter&& other);
    void update(bool redraw) override;
    NavigationRequest callEditor(const std::string& caption) const;

private:
    Setter m_setter;
    unsigned long m_flag = 0;
};

class MnemonicValueAdapter : public Adapter
{
public:
    using Setter = std::function<void(long value, bool redraw)>;
    MnemonicValueAdapter() = default;
    MnemonicValueAdapter(ParamDesc desc, Setter setter);
    MnemonicValueAdapter& operator=(MnemonicValueAdapter&& other);
    void update(bool redraw) override;

private:
    Setter m_setter;
};

// Hands the display name of the current value to the view.
class MnemonicStringAdapter : public Adapter
{
public:
    using Setter = std::function<void(const std::string& text, bool redraw)>;
    MnemonicStringAdapter() = default;
    MnemonicStringAdapter(ParamDesc desc, Setter setter);
    MnemonicStringAdapter& operator=(MnemonicStringAdapter&& other);
    void update(bool redraw) override;
    NavigationRequest callEditor(const std::string& caption) const;

private:
    Setter m_setter;
};

// Hands the value in the unit chosen for display, and its format, to the view.
class DoubleAdapter : public Adapter
{
public:
    using ValueSetter = std::function<void(double value, bool redraw)>;
    using FormatSetter = std::function<void(const std::string& format, bool redraw)>;
    DoubleAdapter() = default;
    DoubleAdapter(ParamDesc value, ParamDesc unit, ValueSetter valueSetter, FormatSetter formatSetter,
                  unsigned long flag);
    DoubleAdapter(ParamDesc value, ParamDesc unit, DoubleEdit& edit, unsigned long flag);
    DoubleAdapter& operator=(DoubleAdapter&& other);
    void update(bool redraw) override;
    NavigationRequest callEditor(const std::string& caption) const;

private:
    ParamDesc m_unit;
    ValueSetter m_valueSetter;
    FormatSetter m_formatSetter;
    unsigned long m_flag = 0;
};

// Observes the unit parameter (a mnemonic parameter of unit names) of a value parameter: the unit
// chosen is the value's output unit.
class UnitAdapter : public Adapter
{
public:
    using Setter = std::function<void(const std::string& text, bool redraw)>;
    UnitAdapter() = default;
    UnitAdapter(ParamDesc unit, Setter unitSetter, Setter formatSetter, ParamDesc value);
    UnitAdapter(ParamDesc unit, ParamDesc value, DoubleEdit& edit);
    UnitAdapter& operator=(UnitAdapter&& other);
    void update(bool redraw) override;
    // Chooses the unit for digits significant digits of the current value (which may be NaN);
    // resolution, when not 0, becomes the value parameter's resolution.
    void autoRange(unsigned digits, double resolution);

private:
    ParamDesc m_value;
    Setter m_unitSetter;
    Setter m_formatSetter;
};
