// The screen table of the instrument and the GUI's own parameters. A new screen is one entry in
// the table of InitGui.cpp: its id, its level and its view/presenter pair.
#pragma once

#include "BaseSystem/GUI/NavigationRequest.h"

class AppDatabase;
class ScreenMgr;

namespace GuiParamId
{
inline constexpr long message = 49;    // the text the message screen shows
inline constexpr long helpstring = 50; // 100 texts, kept for help screens
inline constexpr long mainmenu = 51;   // the main-menu choice: the screen id of the level to open
} // namespace GuiParamId

namespace ScreenId
{
inline constexpr tScreenId saveRecall = 2;
inline constexpr tScreenId usb = 3;
inline constexpr tScreenId about = 4;
inline constexpr tScreenId screen = 5;
inline constexpr tScreenId calibrate = 6;
inline constexpr tScreenId enumSelect = 18;
inline constexpr tScreenId message = 19;
inline constexpr tScreenId mainMenu = 20;
inline constexpr tScreenId main = 21;
inline constexpr tScreenId main2 = 22;
inline constexpr tScreenId system = 23;
inline constexpr tScreenId system2 = 24;
inline constexpr tScreenId screensaver = 999;
} // namespace ScreenId

namespace INITGUI
{
// Adds the GUI parameters to the database (start-up, after the command table).
void AddParameters(AppDatabase& database);
// Builds every screen and opens the main level; called again it starts from scratch.
ScreenMgr& InitializeScreens();
// The screen manager (none before InitializeScreens).
ScreenMgr* screenManager();
// The next GUI pass shows the screensaver (the system goes to sleep).
void showScreensaverNext();
// Leaves every screen and forgets the screen manager (a fresh start).
void resetState();
} // namespace INITGUI
