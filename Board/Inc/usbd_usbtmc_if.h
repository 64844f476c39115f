// Interface callbacks of the USBTMC function: what the transport calls to send, and the table the
// class driver calls back through.
#pragma once

#include "Usb/UsbdClass.h"

#include <cstdint>

extern const USBD_Class_ItfTypeDef USBD_Usbtmc_fops_FS;

// Starts a bulk-IN transfer of the bytes (which must stay unchanged until it completes);
// USBD_BUSY while the previous one runs.
uint8_t USBTMC_Transmit_FS(uint8_t* data, uint32_t length);
// Non-zero while a bulk-IN transfer runs.
uint8_t Usbtmc_Transmit_GetState();
// Sends a notification on the interrupt-IN endpoint; the bytes are copied.
uint8_t Usbtmc_Transmit_IRQ(const uint8_t* data, uint16_t length);
