#include "Usb/UsbDevice.h"

#include "BaseSystem/StmAssert.h"
#include "Usb/UsbdComposite.h"
#include "Usb/UsbdDesc.h"
#include "usbd_cdc_if2.h"
#include "usbd_usbtmc_if.h"

void MX_USB_DEVICE_Init_COMPOSITE()
{
    if (USBD_Init(&hUsbDeviceFS, &FS_Desc, 0, &hpcd_USB_OTG_FS) != USBD_OK)
        Error_Handler();
    if (USBD_RegisterClass(&hUsbDeviceFS, &USBD_COMPOSITE) != USBD_OK)
        Error_Handler();
    if (USBD_Composite_RegisterInterfaces(&hUsbDeviceFS, &USBD_Interface_fops_FS, &USBD_Usbtmc_fops_FS) !=
        USBD_OK)
        Error_Handler();
    if (USBD_Start(&hUsbDeviceFS) != USBD_OK)
        Error_Handler();
}
