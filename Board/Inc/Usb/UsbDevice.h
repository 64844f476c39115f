// The instrument's USB device: the controller handle, the device core's handle and start-up.
#pragma once

#include "Usb/UsbdCore.h"

extern PCD_HandleTypeDef hpcd_USB_OTG_FS;
extern USBD_HandleTypeDef hUsbDeviceFS;

// Initialises the device core with the descriptors, registers the composite class and the
// interface callbacks (CDC, then USBTMC) and connects the device. Stops in Error_Handler on
// failure. The USB interrupt stays masked until the firmware unmasks it.
void MX_USB_DEVICE_Init_COMPOSITE();
