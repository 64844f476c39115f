#include "Application/ParseTable.h"

#include "Application/AppDatabase.h"
#include "Application/Observers.h"
#include "Application/UPD.h"
#include "BaseSystem/CMD.h"
#include "BaseSystem/ScpiParser/ByteListParameter.h"
#include "BaseSystem/ScpiParser/Commands.h"
#include "BaseSystem/ScpiParser/DoubleParameter.h"
#include "BaseSystem/ScpiParser/EventParameter.h"
#include "BaseSystem/ScpiParser/IntParameter.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/ScpiParser.h"
#include "BaseSystem/ScpiParser/StringParameter.h"

AppDatabase* ParseTable::m_database = nullptr;
Commands* ParseTable::m_commands = nullptr;

namespace
{
using U = std::vector<unsigned long>;

// --- unit descriptors --------------------------------------------------------------------------
UnitDescriptor udOhm{
    {"OHM", {[](double x) { return x; }, [](double x) { return x; }}},
    {"KOHM", {[](double x) { return x * 1000.0; }, [](double x) { return x * 0.001; }}},
    {"MOHM", {[](double x) { return x * 1000000.0; }, [](double x) { return x * 0.000001; }}},
};
UnitDescriptor udVdc{
    {"V", {[](double x) { return x; }, [](double x) { return x; }}},
    {"MV", {[](double x) { return x * 0.001; }, [](double x) { return x * 1000.0; }}},
};
// Base unit seconds.
UnitDescriptor udSecMin{
    {"S", {[](double x) { return x; }, [](double x) { return x; }}},
    {"MIN", {[](double x) { return x * 60.0; }, [](double x) { return x / 60.0; }}},
};
// Base unit hours.
UnitDescriptor udMinHours{
    {"H", {[](double x) { return x; }, [](double x) { return x; }}},
    {"MIN", {[](double x) { return x / 60.0; }, [](double x) { return x * 60.0; }}},
};

const std::string kQuotes = "\"'";

// --- parameters --------------------------------------------------------------------------------
MnemonicParameter byteorder(ParamId::byteorder, U{1}, &MN::ByteOrder, "NORMal");
MnemonicParameter dataformat(ParamId::dataformat, U{1}, &MN::DataFormat, "ASCii");
EventParameter save(ParamId::save, U{1});
MnemonicParameter autosavestate(ParamId::autosavestate, U{1}, &MN::OnOff, "ON");
EventParameter recall(ParamId::recall, U{1});
EventParameter preset(ParamId::preset, U{1});
StringParameter usbresource(ParamId::usbresource, U{1}, kQuotes, '"', nullptr, "");
IntParameter optionalintpara(ParamId::optionalintpara, U{1}, 0, 0, 0);
IntParameter intpara(ParamId::intpara, U{1}, 0, 0, 0);
StringParameter stringpara(ParamId::stringpara, U{1}, kQuotes, '"', nullptr, "");
EventParameter someevent(ParamId::someevent, U{1});
MnemonicParameter onoff(ParamId::onoff, U{1}, &MN::OnOff, "OFF");
ByteListParameter bytelistpara(ParamId::bytelistpara, U{1}, 0, 0, {});
MnemonicParameter screensaverstate(ParamId::screensaverstate, U{1}, &MN::OnOff, "OFF");
DoubleParameter screensavertime(ParamId::screensavertime, U{1}, 0.05, 10, 0.05, 0.01, &udMinHours, "H");
MnemonicParameter screensavertimeunit(ParamId::screensavertimeunit, U{1}, &MN::TimeUnitMinHours, "H");
MnemonicParameter systsleepenablestate(ParamId::systsleepenablestate, U{1}, &MN::OnOff, "ON");
DoubleParameter systsleeptime(ParamId::systsleeptime, U{1}, 30, 3600, 300, 10, &udSecMin, "S");
MnemonicParameter systsleeptimeunit(ParamId::systsleeptimeunit, U{1}, &MN::TimeUnitSecMin, "S");
EventParameter adjsave(ParamId::adjsave, U{1});
DoubleParameter adjrelayresistance(ParamId::adjrelayresistance, U{1}, 0, 0.1, 0.025, 0.001, &udOhm, "OHM");
MnemonicParameter adjrelayresistanceunit(ParamId::adjrelayresistanceunit, U{1}, &MN::ResistanceUnit, "OHM");
DoubleParameter adjstageresistance(ParamId::adjstageresistance, U{1}, 0, 10000000, 1, 0.001, &udOhm, "OHM");
// The loop resistances live in the adjustment record; DEF must give the record's own defaults.
DoubleParameter adjlongloopresistance(ParamId::adjlongloopresistance, U{1}, 0, 1, 0.582, 0.001, &udOhm,
                                      "OHM");
MnemonicParameter adjlongloopresistanceunit(ParamId::adjlongloopresistanceunit, U{1}, &MN::ResistanceUnit,
                                            "OHM");
DoubleParameter adjshortloopresistance(ParamId::adjshortloopresistance, U{1}, 0, 1, 0.139, 0.001, &udOhm,
                                       "OHM");
MnemonicParameter adjshortloopresistanceunit(ParamId::adjshortloopresistanceunit, U{1}, &MN::ResistanceUnit,
                                             "OHM");
MnemonicParameter adjlongloopclosestate(ParamId::adjlongloopclosestate, U{2}, &MN::OnOff, "OFF");
EventParameter systsleepevent(ParamId::systsleepevent, U{1});
EventParameter systbootloaderevent(ParamId::systbootloaderevent, U{1});
IntParameter adjstage(ParamId::adjstage, U{1}, 0, 499, 0);
IntParameter adjstagecount(ParamId::adjstagecount, U{1}, 0, 100000, 500);
MnemonicParameter adjstagecalstate(ParamId::adjstagecalstate, U{1}, &MN::OnOff, "OFF");
MnemonicParameter adjstagecalenabstate(ParamId::adjstagecalenabstate, U{1}, &MN::OnOff, "ON");
MnemonicParameter servvccstate(ParamId::servvccstate, U{1}, &MN::OnOff, "OFF");
DoubleParameter systvbatt(ParamId::systvbatt, U{1}, 0.1, 10, 1, 0.1, &udVdc, "V");
MnemonicParameter systvbattunit(ParamId::systvbattunit, U{1}, &MN::VoltageUnit, "V");
StringParameter servdecswitch(ParamId::servdecswitch, U{8}, kQuotes, '"',
                              ParseTable::matchdecadeswitchstringpattern, "");
MnemonicParameter servbypass(ParamId::servbypass, U{1}, &MN::OnOff, "OFF");
DoubleParameter sourresistance(ParamId::sourresistance, U{2}, 0, 10000000, 1000, 0.1, &udOhm, "OHM");
MnemonicParameter sourresistanceunit(ParamId::sourresistanceunit, U{1}, &MN::ResistanceUnit, "OHM");
MnemonicParameter sourresistanceopenstate(ParamId::sourresistanceopenstate, U{2}, &MN::OnOff, "OFF");
DoubleParameter sourresistanceact(ParamId::sourresistanceact, U{1}, 0, 10000000, 1000, 0.01, &udOhm, "OHM");
MnemonicParameter sourresistanceactunit(ParamId::sourresistanceactunit, U{1}, &MN::ResistanceUnit, "OHM");
MnemonicParameter sourresistanceswitchingmode(ParamId::sourresistanceswitchingmode, U{1}, &MN::SwitchingMode,
                                              "NORM");
IntParameter sourresistancestage(ParamId::sourresistancestage, U{1}, 0, 9999999, 0);
EventParameter invalidateResAct(ParamId::invalidateResAct, U{1});

// Every parameter of the table, for a fresh start.
Parameter* const allParameters[] = {&byteorder,
                                    &dataformat,
                                    &save,
                                    &autosavestate,
                                    &recall,
                                    &preset,
                                    &usbresource,
                                    &optionalintpara,
                                    &intpara,
                                    &stringpara,
                                    &someevent,
                                    &onoff,
                                    &bytelistpara,
                                    &screensaverstate,
                                    &screensavertime,
                                    &screensavertimeunit,
                                    &systsleepenablestate,
                                    &systsleeptime,
                                    &systsleeptimeunit,
                                    &adjsave,
                                    &adjrelayresistance,
                                    &adjrelayresistanceunit,
                                    &adjstageresistance,
                                    &adjlongloopresistance,
                                    &adjlongloopresistanceunit,
                                    &adjshortloopresistance,
                                    &adjshortloopresistanceunit,
                                    &adjlongloopclosestate,
                                    &systsleepevent,
                                    &systbootloaderevent,
                                    &adjstage,
                                    &adjstagecount,
                                    &adjstagecalstate,
                                    &adjstagecalenabstate,
                                    &servvccstate,
                                    &systvbatt,
                                    &systvbattunit,
                                    &servdecswitch,
                                    &servbypass,
                                    &sourresistance,
                                    &sourresistanceunit,
                                    &sourresistanceopenstate,
                                    &sourresistanceact,
                                    &sourresistanceactunit,
                                    &sourresistanceswitchingmode,
                                    &sourresistancestage,
                                    &invalidateResAct};

// --- argument lists ----------------------------------------------------------------------------
#define ARGLIST(name)                                                                                        \
    Parameter* const name##arglist[] = {&name, nullptr};                                                     \
    const ParameterList name##args(name##arglist)

ARGLIST(someevent);
ARGLIST(intpara);
ARGLIST(optionalintpara);
ARGLIST(stringpara);
ARGLIST(bytelistpara);
ARGLIST(save);
ARGLIST(recall);
ARGLIST(preset);
ARGLIST(systbootloaderevent);
ARGLIST(systsleepevent);
ARGLIST(systsleepenablestate);
ARGLIST(systsleeptime);
ARGLIST(autosavestate);
ARGLIST(systvbatt);
ARGLIST(byteorder);
ARGLIST(dataformat);
ARGLIST(sourresistance);
ARGLIST(sourresistanceopenstate);
ARGLIST(sourresistanceact);
ARGLIST(sourresistanceswitchingmode);
ARGLIST(adjstagecalenabstate);
ARGLIST(adjstagecalstate);
ARGLIST(adjstagecount);
ARGLIST(adjrelayresistance);
ARGLIST(adjlongloopresistance);
ARGLIST(adjshortloopresistance);
ARGLIST(adjlongloopclosestate);
ARGLIST(adjsave);
#undef ARGLIST

Parameter* const sourresistancestagearglist[] = {&onoff, &sourresistancestage, nullptr};
const ParameterList sourresistancestageargs(sourresistancestagearglist);
Parameter* const adjstageresistancearglist[] = {&onoff, &adjstage, &adjstageresistance, nullptr};
const ParameterList adjstageresistanceargs(adjstageresistancearglist);

// --- observers ---------------------------------------------------------------------------------
ScreensaverStateObserver screensaverstateobserver;
ScreensaverTimeObserver screensavertimeobserver;
SystSleepEnableStateObserver systsleepenablestateobserver;
SystSleepTimeObserver systsleeptimeobserver;
SystBootloaderEventObserver systbootloadereventobserver;
SourResistanceObserver sourresistanceobserver;
SourResistanceSwitchingModeObserver sourresistanceswitchingmodeobserver;
SourResistanceOpenStateObserver sourresistanceopenstateobserver;
AdjLongLoopCloseStateObserver adjlongloopclosestateobserver;
AdjStageCalEnabStateObserver adjstagecalenabstateobserver;

// The generic functions, copied from the database when the commands are built.
SetFunction generic()
{
    return AppDatabase::theObject->m_setValueParser;
}
QueryFunction genericQuery()
{
    return AppDatabase::theObject->m_getValueParser;
}

// The help lists the registry that is current when it is asked.
Error::Info helpHeaders(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                        const std::vector<std::any>& args, std::any& result)
{
    return ParseTable::commands().getSystHelpHead(params, suffixes, args, result);
}
} // namespace

Commands& ParseTable::commands()
{
    return *m_commands;
}

bool ParseTable::matchdecadeswitchstringpattern(const std::string& text)
{
    if (text.size() != 6)
        return false;
    for (char c : text)
        if (c != '0' && c != '1' && c != 'X')
            return false;
    return true;
}

// FORMat:DATA and FORMat:BORDer are settings of the channel being served: its parser answers
// them. Outside a parse there is none, and they change nothing.
Error::Info ParseTable::formatSetFunc(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                                      const std::vector<std::any>& args)
{
    ScpiParser* parser = ScpiParser::serving();
    return parser ? parser->setValueParser(params, suffixes, args) : Error::Info{};
}

Error::Info ParseTable::formatGetFunc(const ParameterList* params, const std::vector<unsigned long>& suffixes,
                                      const std::vector<std::any>& args, std::any& result)
{
    ScpiParser* parser = ScpiParser::serving();
    return parser ? parser->getValueParser(params, suffixes, args, result) : Error::Info{};
}

void ParseTable::initCommonCommands()
{
    // *OPC and STATus:PRESet are sent bare by instrument drivers; an argument is still taken.
    optionalintpara.setOptional(true);
    static const Command cmds[] = {
        {"*CLS", someeventargs, CMD::clearStatus, nullptr},
        {"*ESE", intparaargs, CMD::setEse, CMD::readEse},
        {"*ESR", intparaargs, nullptr, CMD::readEsr},
        {"*IDN", stringparaargs, nullptr, CMD::getIdn},
        {"*OPC", optionalintparaargs, CMD::setOpc, CMD::readOpc},
        {"*SAV", saveargs, generic(), nullptr},
        {"*STB", intparaargs, nullptr, CMD::readStb},
        {"*SRE", intparaargs, CMD::setSre, CMD::readSre},
        {"*RCL", recallargs, generic(), nullptr},
        {"*RST", presetargs, generic(), nullptr},
    };
    for (const Command& c : cmds)
        m_commands->add(&c);
}

void ParseTable::initSystemCommands()
{
    static const Command cmds[] = {
        {"SYSTem:BOOTloader", systbootloadereventargs, generic(), nullptr},
        {"SYSTem:ERRor:COUNt", intparaargs, nullptr, CMD::systErrCount},
        {"SYSTem:ERRor:ALL", stringparaargs, nullptr, CMD::systErrAll},
        {"SYSTem:ERRor[:NEXT]", stringparaargs, nullptr, CMD::systErrNext},
        {"SYSTem:HELP:HEADers", bytelistparaargs, nullptr, helpHeaders},
        {"SYSTem:RESTart", someeventargs, CMD::restart, nullptr},
        {"SYSTem:FPReset", someeventargs, AppDatabase::theObject->m_factoryPresetParser, nullptr},
        {"SYSTem:SLEep[:NOW]", systsleepeventargs, UPD::SystemSleep, nullptr},
        {"SYSTem:SLEep:ENABle[:STATe]", systsleepenablestateargs, generic(), genericQuery()},
        {"SYSTem:SLEep:TIME", systsleeptimeargs, generic(), genericQuery()},
        {"SYSTem:ASAVe[:STATe]", autosavestateargs, generic(), genericQuery()},
        {"SYSTem:BATTery:VOLTage", systvbattargs, nullptr, genericQuery()},
    };
    for (const Command& c : cmds)
        m_commands->add(&c);
}

void ParseTable::initStatusCommands()
{
    static const Command cmds[] = {
        {"STATus:PRESet", optionalintparaargs, CMD::statusPreset, nullptr},
        {"STATus:DEVice:CONDition", intparaargs, nullptr, CMD::readDevCond},
        {"STATus:OPERation:CONDition", intparaargs, nullptr, CMD::readOperCond},
        {"STATus:DEVice:EVEnt", intparaargs, nullptr, CMD::readDevEvent},
        {"STATus:OPERation:EVEnt", intparaargs, nullptr, CMD::readOperEvent},
        {"STATus:DEVice:ENAB", intparaargs, CMD::setDevEnable, CMD::readDevEnable},
        {"STATus:OPERation:ENAB", intparaargs, CMD::setOperEnable, CMD::readOperEnable},
        {"STATus:DEVice:NTRansition", intparaargs, CMD::setDevNtr, CMD::readDevNtr},
        {"STATus:OPERation:NTRansition", intparaargs, CMD::setOperNtr, CMD::readOperNtr},
        {"STATus:DEVice:PTRansition", intparaargs, CMD::setDevPtr, CMD::readDevPtr},
        {"STATus:OPERation:PTRansition", intparaargs, CMD::setOperPtr, CMD::readOperPtr},
    };
    for (const Command& c : cmds)
        m_commands->add(&c);
}

void ParseTable::initOtherCommands()
{
    static const Command cmds[] = {
        {"FORMat:BORDer", byteorderargs, ParseTable::formatSetFunc, ParseTable::formatGetFunc},
        {"FORMat:DATA", dataformatargs, ParseTable::formatSetFunc, ParseTable::formatGetFunc},
    };
    for (const Command& c : cmds)
        m_commands->add(&c);
}

void ParseTable::initSourceCommands()
{
    static const Command cmds[] = {
        {"SOURce:RESistance:STAGe", sourresistancestageargs, UPD::updateSourResistanceStage, nullptr},
        {"SOURce:RESistance", sourresistanceargs, generic(), genericQuery()},
        {"SOURce:RESistance:OPEN[:STATe]", sourresistanceopenstateargs, generic(), genericQuery()},
        {"SOURce:RESistance:ACTual", sourresistanceactargs, nullptr, genericQuery()},
        {"SOURce:RESistance:SWITching:MODE", sourresistanceswitchingmodeargs, generic(), genericQuery()},
    };
    for (const Command& c : cmds)
        m_commands->add(&c);
}

void ParseTable::initAdjustmentCommands()
{
    static const Command cmds[] = {
        {"ADJustment:STAGe:CALibration:ENABle[:STATe]", adjstagecalenabstateargs, generic(), genericQuery()},
        {"ADJustment:STAGe:CALibration[:STATe]", adjstagecalstateargs, nullptr, genericQuery()},
        {"ADJustment:STAGe:COUNt", adjstagecountargs, nullptr, genericQuery()},
        {"ADJustment:STAGe:RESistance", adjstageresistanceargs, UPD::setAdjStageResistance,
         UPD::readAdjStageResistance},
        {"ADJustment:RELay:RESistance", adjrelayresistanceargs, generic(), genericQuery()},
        {"ADJustment:LLOop:RESistance", adjlongloopresistanceargs, generic(), genericQuery()},
        {"ADJustment:SLOop:RESistance", adjshortloopresistanceargs, generic(), genericQuery()},
        {"ADJustment:LLOop:CLOSe[:STATe]", adjlongloopclosestateargs, generic(), genericQuery()},
        {"ADJustment:SAVe", adjsaveargs, generic(), nullptr},
    };
    for (const Command& c : cmds)
        m_commands->add(&c);
}

// The service parameters are reached from the calibration screens only.
void ParseTable::initServiceCommands() {}

void ParseTable::initDatabase()
{
    struct Entry
    {
        Parameter* p;
        bool persistent;
        bool resettable;
    };
    const Entry entries[] = {
        {&save, false, false},
        {&autosavestate, true, false},
        {&recall, false, false},
        {&preset, false, false},
        {&usbresource, false, false},
        {&screensaverstate, true, false},
        {&screensavertime, true, false},
        {&screensavertimeunit, true, true},
        {&systsleeptime, true, false},
        {&systsleeptimeunit, true, false},
        {&systsleepenablestate, true, false},
        {&systbootloaderevent, false, false},
        {&sourresistance, true, true},
        {&sourresistanceopenstate, false, true},
        {&sourresistanceact, false, false},
        {&sourresistanceunit, false, false},
        {&sourresistanceactunit, false, false},
        {&systvbatt, false, false},
        {&systvbattunit, false, false},
        {&adjrelayresistance, false, false},
        {&adjrelayresistanceunit, false, false},
        {&adjlongloopresistance, false, false},
        {&adjlongloopresistanceunit, false, false},
        {&adjshortloopresistance, false, false},
        {&adjshortloopresistanceunit, false, false},
        {&servbypass, false, false},
        {&servdecswitch, false, false},
        {&adjlongloopclosestate, false, true},
        {&adjsave, false, false},
        {&sourresistancestage, false, false},
        {&adjstagecount, false, false},
        {&invalidateResAct, false, false},
        {&sourresistanceswitchingmode, true, true},
        {&adjstagecalstate, false, false},
        {&adjstagecalenabstate, false, true},
    };
    for (const Entry& e : entries)
        m_database->add(e.p, e.persistent, e.resettable);
}

void ParseTable::attachObservers()
{
    screensaverstate.addObserver(&screensaverstateobserver);
    screensavertime.addObserver(&screensavertimeobserver);
    systsleepenablestate.addObserver(&systsleepenablestateobserver);
    systsleeptime.addObserver(&systsleeptimeobserver);
    systbootloaderevent.addObserver(&systbootloadereventobserver);
    sourresistance.addObserver(&sourresistanceobserver);
    sourresistanceswitchingmode.addObserver(&sourresistanceswitchingmodeobserver);
    sourresistanceopenstate.addObserver(&sourresistanceopenstateobserver);
    adjlongloopclosestate.addObserver(&adjlongloopclosestateobserver);
    adjstagecalenabstate.addObserver(&adjstagecalenabstateobserver);
}

void ParseTable::assignUpdateAndRetrieveFunctions()
{
    save.setUpdateFunction(UPD::updateSave, m_database);
    recall.setUpdateFunction(UPD::updateRecall, m_database);
    preset.setUpdateFunction(UPD::updatePreset, m_database);
    usbresource.setRetrieveFunction(UPD::retrieveUsbResourceString, nullptr);
    servvccstate.setUpdateFunction(UPD::updateVccState, nullptr);
    servvccstate.setRetrieveFunction(UPD::retrieveVccState, nullptr);
    systvbatt.setRetrieveFunction(UPD::retrieveVbattery, nullptr);
    sourresistanceact.setRetrieveFunction(UPD::retrieveSourResistanceAct, nullptr);
    adjrelayresistance.setUpdateFunction(UPD::updateAdjRelayResistance, nullptr);
    adjrelayresistance.setRetrieveFunction(UPD::retrieveAdjRelayResistance, nullptr);
    adjlongloopresistance.setUpdateFunction(UPD::updateAdjLongLoopResistance, nullptr);
    adjlongloopresistance.setRetrieveFunction(UPD::retrieveAdjLongLoopResistance, nullptr);
    adjshortloopresistance.setUpdateFunction(UPD::updateAdjShortLoopResistance, nullptr);
    adjshortloopresistance.setRetrieveFunction(UPD::retrieveAdjShortLoopResistance, nullptr);
    adjstagecalstate.setRetrieveFunction(UPD::retrieveAdjStageCalState, nullptr);
    adjsave.setUpdateFunction(UPD::updateAdjSave, nullptr);
    servbypass.setUpdateFunction(UPD::updateServBypass, nullptr);
    servbypass.setRetrieveFunction(UPD::retrieveServBypass, nullptr);
    servdecswitch.setUpdateFunction(UPD::updateServDecSwitch, nullptr);
}

Commands& ParseTable::init(AppDatabase* database)
{
    // A second call is a fresh start: values back to their defaults, nothing registered twice.
    if (m_commands)
    {
        delete m_commands;
        m_commands = nullptr;
        for (Parameter* p : allParameters)
            p->reset(SkipNotify);
        if (m_database)
            m_database->clear();
    }
    m_database = database;
    m_commands = new Commands();
    initCommonCommands();
    initSystemCommands();
    initStatusCommands();
    initOtherCommands();
    initSourceCommands();
    initAdjustmentCommands();
    initServiceCommands();
    initDatabase();
    attachObservers();
    assignUpdateAndRetrieveFunctions();
    return *m_commands;
}
