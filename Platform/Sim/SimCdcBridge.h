// Carries the serial port's bytes to the firmware's CDC transport and back, in place of the USB
// device: received bytes arrive as 64-byte packets in the USB interrupt (UsbHandleReceiveCdc),
// and CDC_Transmit_FS writes to the serial port. The USB device replaces this module with the
// real CDC function between the two.
#pragma once

namespace Sim::CdcBridge
{
// Attaches the serial port (inherited master side) to the firmware's CDC path.
void start(int serialMasterFd);
} // namespace Sim::CdcBridge
