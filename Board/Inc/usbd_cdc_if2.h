// Interface callbacks of the CDC function: what the transport calls to send.
#pragma once

#include <cstdint>

enum UsbdStatus : uint8_t
{
    USBD_OK = 0,
    USBD_BUSY = 1,
    USBD_FAIL = 3,
};

// Starts a bulk-IN transfer of the bytes; USBD_BUSY while the previous one has not completed.
uint8_t CDC_Transmit_FS(uint8_t* data, uint16_t length);
