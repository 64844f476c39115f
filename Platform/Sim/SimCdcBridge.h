// Connects the serial port to the USB device's CDC function through the built-in USB host.
#pragma once

namespace Sim::CdcBridge
{
// Attaches the serial port (inherited master side); -1: the serial port stays unconnected.
void start(int serialMasterFd);
} // namespace Sim::CdcBridge
