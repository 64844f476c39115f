#include "Application/Instrument.h"

#include "Application/AppDatabase.h"
#include "Application/HwSettings.h"
#include "Application/ParseTable.h"
#include "Application/UPD.h"
#include "BaseSystem/PowerOnState.h"
#include "HalTick.h"

namespace
{
constexpr uint32_t kAutosaveDelayMs = 5000;
bool built = false;
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Application, "Instrument", [] { built = false; });

// Nothing in RAM says where the latching relays are after a start, and the stored record need not
// either: it may be older than the last change (autosave waits 5 s), and the open state and direct
// relay operations are never stored. Every relay is driven to the requested resistance, so that
// what the firmware reports is what the terminals hold. This is no change of a setting: nothing is
// notified, and no autosave follows.
void switchRelaysToTheRequestedResistance()
{
    const double requested = DbUtil::getDoubleParameter(ParamDesc{ParamId::sourresistance, {kRequested}});
    HWSETTINGS::reset();
    HWSETTINGS::setResistance(requested, false);
    DbUtil::setDoubleParameter(ParamDesc{ParamId::sourresistance, {kApplied}}, requested, SkipNotify);
}
} // namespace

namespace Instrument
{
AppDatabase& database()
{
    static AppDatabase theDatabase(AppDatabase::kVersion);
    return theDatabase;
}

Commands& build(void (*addParameters)(AppDatabase& database))
{
    AppDatabase& db = database();
    Commands& commands = ParseTable::init(&db);
    if (addParameters)
        addParameters(db);
    db.initialize();
    db.recall();
    switchRelaysToTheRequestedResistance();
    built = true;
    return commands;
}

bool autosave()
{
    if (!built)
        return false;
    AppDatabase& db = database();
    const uint32_t last = db.getLastChange();
    // The tick first: every pass asks, and the setting takes a lookup.
    if (last == 0 || HAL_GetTick() - last <= kAutosaveDelayMs)
        return false;
    if (DbUtil::getMnemonicParameterValue(ParamId::autosavestate) == 0)
        return false;
    db.save();
    return true;
}
} // namespace Instrument
