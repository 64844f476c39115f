#include "usbd_usbtmc_if.h"

#include "BaseSystem/Usb.h"
#include "Usb/UsbDevice.h"
#include "Usb/UsbdUsbtmc.h"

namespace
{
uint8_t UserRxBufferFS[kUsbClassBufferSize];
uint8_t UserTxBufferFS[kUsbClassBufferSize];

int8_t USBTMC_Init_FS()
{
    USBD_USBTMC_SetTxBuffer(&hUsbDeviceFS, UserTxBufferFS, 0);
    USBD_USBTMC_SetRxBuffer(&hUsbDeviceFS, UserRxBufferFS);
    return USBD_OK;
}

// The configuration went away (bus reset, a new SET_CONFIGURATION, a host that left): whatever
// the last host had under way is dropped, so the next one starts clean.
int8_t USBTMC_DeInit_FS()
{
    Usb::handleUsbtmcReset();
    return USBD_OK;
}

int8_t USBTMC_Control_FS(uint8_t, uint8_t*, uint16_t)
{
    return USBD_OK;
}

int8_t USBTMC_Receive_FS(uint8_t* buf, uint32_t* len)
{
    // Armed again at once with the same buffer: the packet is processed before the next can land.
    USBD_USBTMC_SetRxBuffer(&hUsbDeviceFS, buf);
    USBD_USBTMC_ReceivePacket(&hUsbDeviceFS);
    UsbHandleReceiveUsbtmc(buf, *len);
    return USBD_OK;
}

int8_t USBTMC_TransmitCplt_FS(uint8_t*, uint32_t*, uint8_t)
{
    Usb::handleUsbtmcTransmitComplete();
    return USBD_OK;
}

uint8_t USBTMC_ClassRequest_FS(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    return UsbHandleUsbtmcClassRequest(pdev, req);
}
} // namespace

const USBD_Class_ItfTypeDef USBD_Usbtmc_fops_FS = {
    USBTMC_Init_FS,    USBTMC_DeInit_FS,       USBTMC_Control_FS,
    USBTMC_Receive_FS, USBTMC_TransmitCplt_FS, USBTMC_ClassRequest_FS,
};

uint8_t USBTMC_Transmit_FS(uint8_t* data, uint32_t length)
{
    if (USBD_USBTMC_State()->TxState != 0)
        return USBD_BUSY;
    USBD_USBTMC_SetTxBuffer(&hUsbDeviceFS, data, length);
    return USBD_USBTMC_TransmitPacket(&hUsbDeviceFS);
}

uint8_t Usbtmc_Transmit_GetState()
{
    return USBD_USBTMC_State()->TxState != 0 ? 1 : 0;
}

uint8_t Usbtmc_Transmit_IRQ(const uint8_t* data, uint16_t length)
{
    return USBD_USBTMC_TransmitInterrupt(&hUsbDeviceFS, data, length);
}
