// Descriptors of the composite device: device, strings, and the callbacks the device core reads
// them through. The configuration descriptor lives with the composite class.
#pragma once

#include "Usb/UsbdCore.h"

#include <cstdint>

extern const USBD_DescriptorsTypeDef FS_Desc;

inline constexpr uint16_t kUsbDeviceDescriptorLength = 18;
inline constexpr uint16_t kUsbSerialDescriptorSize = 26; // bLength, type, twelve UTF-16 code units

const uint8_t* USBD_FS_DeviceDescriptor(uint16_t* length);
const uint8_t* USBD_FS_LangIDStrDescriptor(uint16_t* length);
const uint8_t* USBD_FS_ManufacturerStrDescriptor(uint16_t* length);
const uint8_t* USBD_FS_ProductStrDescriptor(uint16_t* length);
const uint8_t* USBD_FS_SerialStrDescriptor(uint16_t* length);
const uint8_t* USBD_FS_ConfigStrDescriptor(uint16_t* length);
const uint8_t* USBD_FS_InterfaceStrDescriptor(uint16_t* length);
