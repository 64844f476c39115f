#include "Application/UPD.h"

#include "Application/Adjustment.h"
#include "Application/HwSettings.h"
#include "Application/ParseTable.h"
#include "BaseSystem/ScpiParser/ArgumentValue.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/ScpiParser/ScpiAssert.h"
#include "BaseSystem/SerialNumber.h"
#include "BaseSystem/System.h"
#include "BaseSystem/UsbIds.h"

#include <cstdio>
#include <string>

namespace
{
// The value of an update function has the parameter's own type; anything else is a broken table.
template <class T> T valueOf(const std::any& v)
{
    const T* p = std::any_cast<T>(&v);
    SCPI_ASSERT(p != nullptr, "value of the parameter's type");
    return p ? *p : T{};
}

template <class T> T argument(const UPD::Args& args, size_t i)
{
    const T* p = i < args.size() ? std::any_cast<T>(&args[i]) : nullptr;
    SCPI_ASSERT(p != nullptr, "argument of the table's type");
    return p ? *p : T{};
}

Database* databaseOf(void* context)
{
    return static_cast<Database*>(context);
}

constexpr long kShortLoopStages = 10;

void resetSilently(long id)
{
    if (Parameter* p = getDatabase()->lookup(static_cast<uint32_t>(id)))
        p->reset(SkipNotify);
}

// A direct relay operation leaves the relays in neither the requested resistance nor an open or
// closed loop: the next request of either must switch.
void forgetWhatWasApplied()
{
    DbUtil::setDoubleParameter(ParamDesc{ParamId::sourresistance, {kApplied}}, UPD::kMarkerBypassChanged,
                               SkipNotify);
    resetSilently(ParamId::sourresistanceopenstate);
    resetSilently(ParamId::adjlongloopclosestate);
}
} // namespace

namespace UPD
{
bool isMarker(double applied)
{
    return applied == kMarkerLoopChanged || applied == kMarkerBypassChanged;
}

bool updateSave(Parameter*, std::any, Suffixes, void* context)
{
    if (Database* db = databaseOf(context))
        db->save();
    return true;
}

bool updateRecall(Parameter*, std::any, Suffixes, void* context)
{
    Database* db = databaseOf(context);
    if (!db)
        return true;
    // The applied index describes the relays as they are now, not as they were when the settings
    // were saved; keep it so the resistance observer switches to a recalled resistance.
    const ParamDesc applied{ParamId::sourresistance, {kApplied}};
    const double appliedNow = DbUtil::getDoubleParameter(applied);
    db->recall();
    const double requested = DbUtil::getDoubleParameter(ParamDesc{ParamId::sourresistance, {kRequested}});
    if (requested != appliedNow || isMarker(appliedNow))
    {
        DbUtil::setDoubleParameter(applied, appliedNow, SkipNotify);
        if (Parameter* p = db->lookup(ParamId::sourresistance))
            p->notifyObservers();
    }
    return true;
}

bool updatePreset(Parameter*, std::any, Suffixes, void* context)
{
    if (Database* db = databaseOf(context))
        db->reset();
    HWSETTINGS::reset();
    HWSETTINGS::setResistance(DbUtil::getDoubleParameter(ParamDesc{ParamId::sourresistance, {kRequested}}),
                              false);
    return true;
}

bool updateVccState(Parameter*, std::any v, Suffixes, void*)
{
    HWSETTINGS::setVccState(valueOf<long>(v));
    return true;
}

bool updateAdjRelayResistance(Parameter*, std::any v, Suffixes, void*)
{
    ADJUSTMENT::setRelayResistance(valueOf<double>(v));
    return true;
}

bool updateAdjLongLoopResistance(Parameter*, std::any v, Suffixes, void*)
{
    ADJUSTMENT::setLongLoopResistance(valueOf<double>(v));
    return true;
}

bool updateAdjShortLoopResistance(Parameter*, std::any v, Suffixes, void*)
{
    ADJUSTMENT::setShortLoopResistance(valueOf<double>(v));
    return true;
}

bool updateAdjSave(Parameter*, std::any, Suffixes, void*)
{
    ADJUSTMENT::save();
    return true;
}

bool updateServBypass(Parameter*, std::any v, Suffixes, void*)
{
    HWSETTINGS::setBypassRelay(valueOf<long>(v) != 0);
    DbUtil::setDoubleParameter(ParamDesc{ParamId::sourresistance, {kApplied}}, kMarkerBypassChanged,
                               SkipNotify);
    return true;
}

bool updateServDecSwitch(Parameter*, std::any v, Suffixes suffixes, void*)
{
    if (!suffixes.empty())
    {
        HWSETTINGS::decadeswitch(static_cast<long>(suffixes[0]), valueOf<std::string>(v));
        forgetWhatWasApplied();
    }
    return false;
}

bool retrieveUsbResourceString(Parameter*, Suffixes, void*, std::any& result)
{
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    char text[96];
    std::snprintf(text, sizeof text, "USBTMC Visa resource string\n\nUSB::0x%04x::0x%04x::%s::INSTR",
                  kUsbVendorId, kUsbProductId, serial);
    result = std::string(text);
    return true;
}

bool retrieveVccState(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<long>(HWSETTINGS::getVccState());
    return true;
}

bool retrieveVbattery(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<double>(HWSETTINGS::getVbattery());
    return true;
}

bool retrieveSourResistanceAct(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<double>(HWSETTINGS::getResistanceAct());
    return true;
}

bool retrieveAdjRelayResistance(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<double>(ADJUSTMENT::getRelayResistance());
    return true;
}

bool retrieveAdjLongLoopResistance(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<double>(ADJUSTMENT::getLongLoopResistance());
    return true;
}

bool retrieveAdjShortLoopResistance(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<double>(ADJUSTMENT::getShortLoopResistance());
    return true;
}

bool retrieveAdjStageCalState(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<long>(HWSETTINGS::getStageCalibrationAvailable() ? 1 : 0);
    return true;
}

bool retrieveServBypass(Parameter*, Suffixes, void*, std::any& result)
{
    result = static_cast<long>(HWSETTINGS::getBypassRelay() ? 1 : 0);
    return true;
}

Error::Info updateSourResistanceStage(const ParameterList* params, const Suffixes&, const Args& args)
{
    const long loop = integerArgument(params, args, 0);
    const long stage = integerArgument(params, args, 1);
    HWSETTINGS::setBypassRelay(loop != 0);
    HWSETTINGS::setResistanceStage(stage);
    forgetWhatWasApplied();
    DbUtil::setEventParameter(ParamId::invalidateResAct);
    return {};
}

Error::Info setAdjStageResistance(const ParameterList* params, const Suffixes&, const Args& args)
{
    const long loop = integerArgument(params, args, 0);
    const long stage = integerArgument(params, args, 1);
    const double r = doubleArgument(params, args, 2);
    if (loop == 0)
        ADJUSTMENT::setLongLoopStageResistance(stage, r);
    else if (stage < kShortLoopStages)
        ADJUSTMENT::setShortLoopStageResistance(stage, r);
    else
        Error::Signal({Error::DataOutOfRange, "Invalid stage"});
    return {};
}

Error::Info readAdjStageResistance(const ParameterList* params, const Suffixes&, const Args& args,
                                   std::any& result)
{
    const long loop = integerArgument(params, args, 0);
    const long stage = integerArgument(params, args, 1);
    if (loop == 0)
        result = static_cast<double>(ADJUSTMENT::getLongLoopStageResistance(stage));
    else if (stage < kShortLoopStages)
        result = static_cast<double>(ADJUSTMENT::getShortLoopStageResistance(stage));
    else
    {
        Error::Signal({Error::DataOutOfRange, "Invalid stage"});
        result = -1.0;
    }
    return {};
}

Error::Info SystemSleep(const ParameterList*, const Suffixes&, const Args&)
{
    SYSTEM::sleep();
    return {};
}
} // namespace UPD
