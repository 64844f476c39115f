// Interface callbacks of the CDC function: what the transport calls to send, and the table the
// class driver calls back through.
#pragma once

#include "Usb/UsbdClass.h"

#include <cstdint>

extern const USBD_Class_ItfTypeDef USBD_Interface_fops_FS;

// Starts a bulk-IN transfer of a copy of the bytes (at most 2048); USBD_BUSY while the previous
// one has not completed.
uint8_t CDC_Transmit_FS(uint8_t* data, uint16_t length);
