#include "Application/ScreenInfo.h"

#include "Application/ParseTable.h"
#include "BaseSystem/Identity.h"
#include "BaseSystem/ScpiParser/Database.h"
#include "BaseSystem/SerialNumber.h"

#include <string>

void PresenterAbout::setup(tCallArg, const ScreenCallArgs&)
{
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    view()->setCaption("About");
    view()->setMessage(std::string(getDeviceName()) + "\nSerial: " + serial + "\nFW: " + getFWVersion());
}

void PresenterUsb::setup(tCallArg, const ScreenCallArgs&)
{
    view()->setCaption("USB");
    view()->setMessage(DbUtil::getStringParameter(ParamId::usbresource, {0}));
}
