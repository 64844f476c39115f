#include "SimCdcBridge.h"

#include "SimSerialPort.h"
#include "SimUsbBridge.h"

namespace Sim::CdcBridge
{
// The built-in USB host carries the bytes over the CDC function in both directions.
void start(int serialMasterFd)
{
    if (serialMasterFd >= 0)
        Sim::SerialPort::attach(serialMasterFd, Sim::UsbBridge::cdcReceive);
}
} // namespace Sim::CdcBridge
