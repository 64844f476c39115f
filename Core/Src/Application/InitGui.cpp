#include "Application/InitGui.h"

#include "Application/AppDatabase.h"
#include "Application/ScreenCalibrate.h"
#include "Application/ScreenInfo.h"
#include "Application/ScreenMain.h"
#include "Application/ScreenSettings.h"
#include "BaseSystem/GUI/EnumSelect.h"
#include "BaseSystem/GUI/ErrorButton.h"
#include "BaseSystem/GUI/ListEdit.h"
#include "BaseSystem/GUI/MessageScreen.h"
#include "BaseSystem/GUI/NumberEdit.h"
#include "BaseSystem/GUI/ScreenMgr.h"
#include "BaseSystem/GUI/Screensaver.h"
#include "BaseSystem/GUI/TextEdit.h"
#include "BaseSystem/GUI/TouchMonitor.h"
#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/ScpiParser/MnemonicParameter.h"
#include "BaseSystem/ScpiParser/StringParameter.h"

#include <vector>

namespace
{
// The main-menu entries: value = the first screen of the level to open.
constexpr MnemonicEntry kMainMenu[] = {{ScreenId::system, "SYSTem", "System"},
                                       {ScreenId::saveRecall, "SAVerecall", "Save/Recall/Preset"},
                                       {ScreenId::usb, "USB", "USB"},
                                       {ScreenId::about, "ABOut", "About"},
                                       {ScreenId::calibrate, "CALibrate", "Calibrate"}};
constinit const Mnemonic MainMenu(kMainMenu, sizeof kMainMenu / sizeof kMainMenu[0]);

using U = std::vector<unsigned long>;
StringParameter message(GuiParamId::message, U{1}, "", 0, nullptr, "");
StringParameter helpstring(GuiParamId::helpstring, U{100}, "", 0, nullptr, "");
MnemonicParameter mainmenu(GuiParamId::mainmenu, U{1}, &MainMenu, "SYSTem");

// Every screen of the instrument with its level. A level holds the screens added to it in this
// order and is opened by the id of its first screen; the first screen shown is the main level's.
struct Gui
{
    Screenset enumselectlevel;
    Screenset messagelevel;
    Screenset levelAbout;
    Screenset screensaverlevel;
    Screenset levelUsb;
    Screenset levelMainMenu;
    Screenset levelMain;
    Screenset textEditLevel;
    Screenset binaryEditLevel;
    Screenset doubleEditLevel;
    Screenset integerEditLevel;
    Screenset doubleListEditLevel;
    Screenset doubleListPairEditLevel;
    Screenset integerListEditLevel;
    // System, System2, then the screensaver settings: they have no entry of their own in the menu.
    Screenset levelSystem;
    Screenset levelSaveRecall;
    Screenset levelCalibrate;

    AppScreen<EnumSelectPresenter, EnumSelectView> enumSelectScreen{&enumselectlevel, ScreenId::enumSelect};
    AppScreen<MessagePresenter, MessageView> messageScreen{&messagelevel, ScreenId::message};
    AppScreen<PresenterAbout, ViewAbout> aboutScreen{&levelAbout, ScreenId::about};
    AppScreen<ScreensaverPresenter, ScreensaverView> screensaverScreen{&screensaverlevel,
                                                                       ScreenId::screensaver};
    AppScreen<PresenterUsb, ViewUsb> screenUsb{&levelUsb, ScreenId::usb};
    AppScreen<MainMenuPresenter, MainMenuView> mainMenuScreen{&levelMainMenu, ScreenId::mainMenu};
    AppScreen<PresenterMain, ViewMain> screenMain{&levelMain, ScreenId::main};
    AppScreen<PresenterMain2, ViewMain2> screenMain2{&levelMain, ScreenId::main2};
    // Editors of string parameters; no screen of the instrument opens them.
    AppScreen<TextEditPresenter, TextEditView> textEditScreen{&textEditLevel, EditorScreen::Text};
    AppScreen<BinaryEditPresenter, BinaryEditView> binaryEditScreen{&binaryEditLevel, EditorScreen::Binary};
    AppScreen<DoubleEditPresenter, DoubleEditView> doubleEditScreen{&doubleEditLevel, EditorScreen::Double};
    AppScreen<NumberEditPresenter<long>, NumberEditView<long>> integerEditScreen{&integerEditLevel,
                                                                                 EditorScreen::Integer};
    // Editors of list parameters; no screen of the instrument opens them either.
    AppScreen<DoubleListEditPresenter, DoubleListEditView> doubleListEditScreen{&doubleListEditLevel,
                                                                                EditorScreen::DoubleList};
    AppScreen<DoubleListPairEditPresenter, DoubleListPairEditView> doubleListPairEditScreen{
        &doubleListPairEditLevel, EditorScreen::DoubleListPair};
    AppScreen<IntegerListEditPresenter, IntegerListEditView> integerListEditScreen{&integerListEditLevel,
                                                                                   EditorScreen::IntegerList};
    AppScreen<PresenterSystem, ViewSystem> screenSystem{&levelSystem, ScreenId::system};
    AppScreen<PresenterSystem2, ViewSystem2> screenSystem2{&levelSystem, ScreenId::system2};
    AppScreen<PresenterScreen, ViewScreen> screenScreen{&levelSystem, ScreenId::screen};
    AppScreen<PresenterSaveRecall, ViewSaveRecall> screenSaveRecall{&levelSaveRecall, ScreenId::saveRecall};
    AppScreen<PresenterCalibrate, ViewCalibrate> screenCalibrate{&levelCalibrate, ScreenId::calibrate};
    AppScreen<PresenterCalibrate2, ViewCalibrate2> screenCalibrate2{&levelCalibrate, 7};
    AppScreen<PresenterCalibrate3, ViewCalibrate3> screenCalibrate3{&levelCalibrate, 8};
    AppScreen<PresenterCalibrate4, ViewCalibrate4> screenCalibrate4{&levelCalibrate, 9};

    ScreenMgr screenManager;

    // Every screen above, once.
    std::vector<Screen*> all()
    {
        return {&enumSelectScreen,
                &messageScreen,
                &aboutScreen,
                &screensaverScreen,
                &screenUsb,
                &mainMenuScreen,
                &screenMain,
                &screenMain2,
                &textEditScreen,
                &binaryEditScreen,
                &doubleEditScreen,
                &integerEditScreen,
                &doubleListEditScreen,
                &doubleListPairEditScreen,
                &integerListEditScreen,
                &screenSystem,
                &screenSystem2,
                &screenScreen,
                &screenSaveRecall,
                &screenCalibrate,
                &screenCalibrate2,
                &screenCalibrate3,
                &screenCalibrate4};
    }

    Gui()
    {
        for (Screen* s : all())
            screenManager.addScreen(s);
    }
    ~Gui()
    {
        // Views go before the indicator buttons that call back into the main view.
        for (Screen* s : all())
            s->destroy();
    }
};

// Made by InitializeScreens and kept for the whole run (a fresh start in tests makes it anew).
Gui* g_gui = nullptr;

PowerOnState::Registration g_powerOn(PowerOnState::Stage::Gui, "Screens", [] { INITGUI::resetState(); });
} // namespace

namespace INITGUI
{
void AddParameters(AppDatabase& database)
{
    for (Parameter* p : std::initializer_list<Parameter*>{&message, &helpstring, &mainmenu})
    {
        p->reset(SkipNotify); // a fresh start in tests begins from the defaults
        database.add(p, false, false);
    }
    Parameter::m_Names[GuiParamId::mainmenu] = "Main";
}

ScreenMgr& InitializeScreens()
{
    resetState();
    g_gui = new Gui;
    g_gui->screenManager.open(&g_gui->levelMain, 0, ScreenCallArgs{});
    return g_gui->screenManager;
}

ScreenMgr* screenManager()
{
    return g_gui ? &g_gui->screenManager : nullptr;
}

void showScreensaverNext()
{
    NavigationRequest r;
    r.kind = NavigationRequest::OpenLevel;
    r.screen = ScreenId::screensaver;
    TouchMonitor::forceNavigate(r);
}

void resetState()
{
    delete g_gui;
    g_gui = nullptr;
    ErrorButton::resetState();
}
} // namespace INITGUI
