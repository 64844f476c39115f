#include "Application/Observers.h"

#include "Application/HwSettings.h"
#include "Application/ParseTable.h"
#include "Application/UPD.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/Restart.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/System.h"

namespace
{
// The two halves of the resistance pair, described once: a descriptor keeps its index in a vector.
const ParamDesc kRequestedResistance{ParamId::sourresistance, {kRequested}};
const ParamDesc kAppliedResistance{ParamId::sourresistance, {kApplied}};

void resetSilently(long id)
{
    if (Parameter* p = getDatabase()->lookup(static_cast<uint32_t>(id)))
        p->reset(SkipNotify);
}

double requestedResistance()
{
    return DbUtil::getDoubleParameter(kRequestedResistance);
}

// The open and the long-loop-close state share one pattern: act only when the requested state
// differs from the applied one.
template <class Action> void applyLoopState(long id, long otherId, Action&& switchOn)
{
    const long state = DbUtil::getMnemonicParameterValue(id, {kRequested});
    const long applied = DbUtil::getMnemonicParameterValue(id, {kApplied});
    if (state == applied)
        return;
    if (state != 0)
    {
        switchOn();
        DbUtil::setDoubleParameter(kAppliedResistance, UPD::kMarkerLoopChanged, SkipNotify);
        resetSilently(otherId);
    }
    else
        HWSETTINGS::setResistance(requestedResistance(), false);
    DbUtil::setMnemonicParameterValue(ParamDesc{id, {kApplied}}, state, SkipNotify);
}
} // namespace

void ScreensaverStateObserver::parameterChanged(const Parameter*)
{
    Touchscreen::setBacklightTimeoutEnable(DbUtil::getMnemonicParameterValue(ParamId::screensaverstate) != 0);
}

void ScreensaverTimeObserver::parameterChanged(const Parameter*)
{
    const double hours = DbUtil::getDoubleParameter(ParamId::screensavertime);
    Touchscreen::setBacklightTimeoutSeconds(static_cast<unsigned>(hours * 3600));
}

void SystSleepEnableStateObserver::parameterChanged(const Parameter*)
{
    SYSTEM::enableSleepTimer(DbUtil::getMnemonicParameterValue(ParamId::systsleepenablestate) != 0);
}

void SystSleepTimeObserver::parameterChanged(const Parameter*)
{
    const double seconds = DbUtil::getDoubleParameter(ParamId::systsleeptime);
    SYSTEM::setSleepTimeMs(static_cast<unsigned>(seconds * 1000));
}

void SystBootloaderEventObserver::parameterChanged(const Parameter*)
{
    Bootloader();
}

void SourResistanceSwitchingModeObserver::parameterChanged(const Parameter*)
{
    HWSETTINGS::setSwitchingMode(static_cast<HWSETTINGS::tSwitchingMode>(
        DbUtil::getMnemonicParameterValue(ParamId::sourresistanceswitchingmode)));
}

void AdjStageCalEnabStateObserver::parameterChanged(const Parameter*)
{
    HWSETTINGS::setEnableStageCalibration(DbUtil::getMnemonicParameterValue(ParamId::adjstagecalenabstate) !=
                                          0);
}

void SourResistanceObserver::parameterChanged(const Parameter*)
{
    const double requested = requestedResistance();
    const double applied = DbUtil::getDoubleParameter(kAppliedResistance);
    const bool unchanged = requested == applied && !UPD::isMarker(applied);
    HWSETTINGS::setResistance(requested, unchanged);
    if (unchanged)
        return;
    // The new resistance replaces any open or closed-loop state.
    resetSilently(ParamId::sourresistanceopenstate);
    resetSilently(ParamId::adjlongloopclosestate);
    DbUtil::setDoubleParameter(kAppliedResistance, requested, SkipNotify);
}

void SourResistanceOpenStateObserver::parameterChanged(const Parameter*)
{
    applyLoopState(ParamId::sourresistanceopenstate, ParamId::adjlongloopclosestate,
                   [] { HWSETTINGS::openLoop(); });
}

void AdjLongLoopCloseStateObserver::parameterChanged(const Parameter*)
{
    applyLoopState(ParamId::adjlongloopclosestate, ParamId::sourresistanceopenstate,
                   [] { HWSETTINGS::closeLongLoop(); });
}
