#include "Application/Instrument.h"

#include "Application/AppDatabase.h"
#include "Application/ParseTable.h"
#include "Application/UPD.h"
#include "HalTick.h"

namespace
{
constexpr uint32_t kAutosaveDelayMs = 5000;
bool built = false;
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
    // Without a stored record nothing says where the latching relays are: switch them to the
    // requested resistance instead of only claiming it.
    if (!db.recordLoaded())
    {
        DbUtil::setDoubleParameter(ParamDesc{ParamId::sourresistance, {kApplied}}, UPD::kMarkerLoopChanged,
                                   SkipNotify);
        if (Parameter* p = db.lookup(ParamId::sourresistance))
            p->notifyObservers();
    }
    built = true;
    return commands;
}

bool autosave()
{
    if (!built)
        return false;
    AppDatabase& db = database();
    const uint32_t last = db.getLastChange();
    if (last == 0 || DbUtil::getMnemonicParameterValue(ParamId::autosavestate) == 0)
        return false;
    if (HAL_GetTick() - last <= kAutosaveDelayMs)
        return false;
    db.save();
    return true;
}
} // namespace Instrument
