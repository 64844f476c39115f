// Masking of the USB interrupt. Belongs to the USB transport; it moves there when that lands.
#include "BaseSystem/Usb.h"

#include "HalCortex.h"

void Usb::EnableIRQ() { HAL_NVIC_EnableIRQ(OTG_FS_IRQn); }

void Usb::DisableIRQ()
{
    HAL_NVIC_DisableIRQ(OTG_FS_IRQn);
    Hal::syncBarriers(); // no USB interrupt may run after this returns
}
