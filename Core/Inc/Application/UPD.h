// Update and retrieve functions that tie parameters to the relays, the adjustment data and the
// board services, and the application's own command functions.
#pragma once

#include "BaseSystem/ScpiParser/CommandFunction.h"

#include <any>
#include <vector>

class Parameter;

namespace UPD
{
using Suffixes = std::vector<unsigned long>;
using Args = std::vector<std::any>;

// Written into the applied index of the resistance to force the next request to switch.
inline constexpr double kMarkerLoopChanged = 0.13579;
inline constexpr double kMarkerBypassChanged = 0.123456;
// An applied value equal to a marker never counts as applied, so a request equal to a marker
// still switches.
bool isMarker(double applied);

// Update functions: true when the value was taken over.
bool updateSave(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateRecall(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updatePreset(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateVccState(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateAdjRelayResistance(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateAdjLongLoopResistance(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateAdjShortLoopResistance(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateAdjSave(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateServBypass(Parameter* p, std::any v, Suffixes suffixes, void* context);
bool updateServDecSwitch(Parameter* p, std::any v, Suffixes suffixes, void* context);

// Retrieve functions: true, with the value in result.
bool retrieveUsbResourceString(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveVccState(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveVbattery(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveSourResistanceAct(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveAdjRelayResistance(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveAdjLongLoopResistance(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveAdjShortLoopResistance(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveAdjStageCalState(Parameter* p, Suffixes suffixes, void* context, std::any& result);
bool retrieveServBypass(Parameter* p, Suffixes suffixes, void* context, std::any& result);

// Command functions.
Error::Info updateSourResistanceStage(const ParameterList* params, const Suffixes& suffixes,
                                      const Args& args);
Error::Info setAdjStageResistance(const ParameterList* params, const Suffixes& suffixes, const Args& args);
Error::Info readAdjStageResistance(const ParameterList* params, const Suffixes& suffixes, const Args& args,
                                   std::any& result);
Error::Info SystemSleep(const ParameterList* params, const Suffixes& suffixes, const Args& args);
} // namespace UPD
