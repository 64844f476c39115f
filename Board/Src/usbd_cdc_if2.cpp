#include "usbd_cdc_if2.h"

#include "BaseSystem/Usb.h"
#include "Usb/UsbDevice.h"
#include "Usb/UsbdCdc.h"

#include <cstring>

namespace
{
uint8_t UserRxBufferFS[kUsbClassBufferSize];
uint8_t UserTxBufferFS[kUsbClassBufferSize];

int8_t CDC_Init_FS()
{
    USBD_CDC_SetTxBuffer(&hUsbDeviceFS, UserTxBufferFS, 0);
    USBD_CDC_SetRxBuffer(&hUsbDeviceFS, UserRxBufferFS);
    return USBD_OK;
}

int8_t CDC_DeInit_FS()
{
    return USBD_OK;
}

// Line coding and control line state have no effect on the data path.
int8_t CDC_Control_FS(uint8_t, uint8_t*, uint16_t)
{
    return USBD_OK;
}

int8_t CDC_Receive_FS(uint8_t* buf, uint32_t* len)
{
    USBD_CDC_SetRxBuffer(&hUsbDeviceFS, buf);
    USBD_CDC_ReceivePacket(&hUsbDeviceFS);
    UsbHandleReceiveCdc(reinterpret_cast<char*>(buf), static_cast<int>(*len));
    return USBD_OK;
}

int8_t CDC_TransmitCplt_FS(uint8_t*, uint32_t*, uint8_t)
{
    return USBD_OK;
}
} // namespace

const USBD_Class_ItfTypeDef USBD_Interface_fops_FS = {
    CDC_Init_FS, CDC_DeInit_FS, CDC_Control_FS, CDC_Receive_FS, CDC_TransmitCplt_FS, nullptr,
};

uint8_t CDC_Transmit_FS(uint8_t* data, uint16_t length)
{
    if (USBD_CDC_State()->TxState != 0)
        return USBD_BUSY;
    if (length > sizeof UserTxBufferFS || (!data && length))
        return USBD_FAIL;
    // The caller's bytes (the channel's FIFO) may be refilled as soon as this returns.
    if (length)
        std::memcpy(UserTxBufferFS, data, length);
    USBD_CDC_SetTxBuffer(&hUsbDeviceFS, UserTxBufferFS, length);
    return USBD_CDC_TransmitPacket(&hUsbDeviceFS);
}
