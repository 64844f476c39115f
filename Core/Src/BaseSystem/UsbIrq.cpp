// Masking of the USB interrupt. While it is masked the controller keeps what the host sends and
// answers further packets with NAK, so both USB functions wait for the main loop.
#include "BaseSystem/Usb.h"

#include "HalCortex.h"

void Usb::EnableIRQ()
{
    HAL_NVIC_EnableIRQ(OTG_FS_IRQn);
}

void Usb::DisableIRQ()
{
    HAL_NVIC_DisableIRQ(OTG_FS_IRQn);
    Hal::syncBarriers(); // no USB interrupt may run after this returns
}
