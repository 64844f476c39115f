#include "BaseSystem/Startup.h"

#include "Application/HwSettings.h"
#include "Application/InitGui.h"
#include "Application/Instrument.h"
#include "BaseSystem/BoardServicesStart.h"
#include "BaseSystem/GUI/Touchscreen.h"
#include "BaseSystem/MainLoop.h"
#include "BaseSystem/System.h"
#include "BaseSystem/Usb.h"
#include "BaseSystem/WatchdogTimer.h"
#include "HalTick.h"
#include "Usb/UsbDevice.h"
#include "VELIRRle.h"

void startInstrument()
{
    StartBoardServices();

    APPLICATION::initHw();
    Touchscreen::init();
    APPLICATION::drawSplashscreen();
    HAL_Delay(1000);

    MX_USB_DEVICE_Init_COMPOSITE();
    createChannels();

    // The database with version 11, the command table, the initial broadcast of every default to
    // the hardware and the recall of the stored settings; the GUI adds its parameters before the
    // broadcast.
    useCommands(Instrument::build(INITGUI::AddParameters));
    // No command reaches a half-built table: the USB interrupt waits until here.
    Usb::EnableIRQ();
    INITGUI::InitializeScreens();

    APPLICATION::startHw();
    SYSTEM::init(APPLICATION::sleepStart, APPLICATION::sleepStop);
    WatchdogPetTimer::init(5.0);
}

void Start()
{
    startInstrument();
    for (;;)
    {
        mainLoopPass();
        Hal::waitForNextTick();
    }
}

namespace APPLICATION
{
// Thin forwarders into the instrument. (The battery check of loopfunctions lives with it.)
void initHw()
{
    HWSETTINGS::initialize();
}
void startHw()
{
    HWSETTINGS::start();
}
void sleepStart()
{
    HWSETTINGS::start();
}
void sleepStop()
{
    HWSETTINGS::stop();
    // However the sleep came (the sleep timer, SYSTem:SLEep), the unit wakes to the screensaver,
    // so the touch that wakes it does not act on the screen below.
    INITGUI::showScreensaverNext();
}
void drawSplashscreen()
{
    LCD_DrawRleImage(0, 0, static_cast<uint16_t>(RlePicture.columns), static_cast<uint16_t>(RlePicture.rows),
                     RlePicture);
}
} // namespace APPLICATION
