// The instrument's vocabulary: every parameter with its id, kind, range, default and unit, the unit
// descriptors, the argument lists and the SCPI commands in their order, which parameters the
// database holds, and which observers and update/retrieve functions are attached.
#pragma once

#include "BaseSystem/ScpiParser/CommandFunction.h"

#include <string>

class AppDatabase;
class Commands;

// Parameter ids; the GUI and the observers address parameters through the database by these.
namespace ParamId
{
inline constexpr long byteorder = 0;
inline constexpr long dataformat = 1;
inline constexpr long save = 3;
inline constexpr long autosavestate = 4;
inline constexpr long recall = 5;
inline constexpr long preset = 6;
inline constexpr long usbresource = 7;
inline constexpr long optionalintpara = 8;
inline constexpr long intpara = 9;
inline constexpr long stringpara = 9;
inline constexpr long someevent = 10;
inline constexpr long onoff = 11;
inline constexpr long bytelistpara = 12;
inline constexpr long screensaverstate = 13;
inline constexpr long screensavertime = 14;
inline constexpr long screensavertimeunit = 15;
inline constexpr long systsleepenablestate = 16;
inline constexpr long systsleeptime = 17;
inline constexpr long systsleeptimeunit = 18;
inline constexpr long adjsave = 20;
inline constexpr long adjrelayresistance = 22;
inline constexpr long adjrelayresistanceunit = 23;
inline constexpr long adjstageresistance = 24;
inline constexpr long adjlongloopresistance = 25;
inline constexpr long adjlongloopresistanceunit = 26;
inline constexpr long adjshortloopresistance = 27;
inline constexpr long adjshortloopresistanceunit = 28;
inline constexpr long adjlongloopclosestate = 29;
inline constexpr long systsleepevent = 30;
inline constexpr long systbootloaderevent = 31;
inline constexpr long adjstage = 32;
inline constexpr long adjstagecount = 33;
inline constexpr long adjstagecalstate = 34;
inline constexpr long adjstagecalenabstate = 35;
inline constexpr long servvccstate = 36;
inline constexpr long systvbatt = 37;
inline constexpr long systvbattunit = 38;
inline constexpr long servdecswitch = 39;
inline constexpr long servbypass = 40;
inline constexpr long sourresistance = 41;
inline constexpr long sourresistanceunit = 42;
inline constexpr long sourresistanceopenstate = 43;
inline constexpr long sourresistanceact = 44;
inline constexpr long sourresistanceactunit = 45;
inline constexpr long sourresistanceswitchingmode = 46;
inline constexpr long sourresistancestage = 47;
inline constexpr long invalidateResAct = 48;
} // namespace ParamId

// Indices of the requested/applied pairs.
inline constexpr unsigned long kRequested = 0;
inline constexpr unsigned long kApplied = 1;

class ParseTable
{
public:
    // Builds parameters, commands, database entries, observers and functions; returns the command
    // registry. Called again it starts from scratch: every parameter back to its default and a new
    // registry (a fresh start in tests).
    static Commands& init(AppDatabase* database);
    static Commands& commands();

    // FORMat:DATA and FORMat:BORDer: set and query the settings of the channel being served (its
    // parser, ScpiParser::serving()).
    static Error::Info formatSetFunc(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                                     const std::vector<std::any>& args);
    static Error::Info formatGetFunc(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                                     const std::vector<std::any>& args, std::any& result);

    // Six characters, each one of "01X".
    static bool matchdecadeswitchstringpattern(const std::string& text);

private:
    static void initCommonCommands();
    static void initSystemCommands();
    static void initStatusCommands();
    static void initOtherCommands();
    static void initSourceCommands();
    static void initAdjustmentCommands();
    static void initServiceCommands();
    static void initDatabase();
    static void attachObservers();
    static void assignUpdateAndRetrieveFunctions();

    static AppDatabase* m_database;
    static Commands* m_commands;
};
