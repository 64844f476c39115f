// The composite class: routes the device core's requests and endpoint events to the USBTMC
// class (interface 0, endpoints 1 and 4) and the CDC class (everything else).
#pragma once

#include "Usb/UsbdClass.h"

inline constexpr uint16_t kUsbConfigDescriptorLength = 105;
inline constexpr uint16_t kUsbQualifierDescriptorLength = 10;

extern const USBD_ClassTypeDef USBD_COMPOSITE;

uint8_t USBD_Composite_RegisterInterfaces(USBD_HandleTypeDef* pdev, const USBD_Class_ItfTypeDef* cdc,
                                          const USBD_Class_ItfTypeDef* usbtmc);
const uint8_t* USBD_Composite_GetFSCfgDesc(uint16_t* length);
const uint8_t* USBD_GetDeviceQualifierDescriptor(uint16_t* length);
