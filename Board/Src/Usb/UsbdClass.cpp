#include "Usb/UsbdClass.h"

#include <cstring>

uint8_t USBD_Class_StandardRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req,
                                   USBD_ClassStateTypeDef* state)
{
    const bool configured = pdev->dev_state == UsbdState::Configured;
    auto* reply = reinterpret_cast<uint8_t*>(state->data);
    switch (req->bRequest)
    {
    case UsbReq::GET_STATUS:
        if (!configured)
            return USBD_FAIL;
        reply[0] = reply[1] = 0;
        USBD_CtlSendData(pdev, reply, 2);
        return USBD_OK;
    case UsbReq::GET_INTERFACE:
        if (!configured)
            return USBD_FAIL;
        reply[0] = 0;
        USBD_CtlSendData(pdev, reply, 1);
        return USBD_OK;
    case UsbReq::SET_INTERFACE:
        return configured && req->wValue == 0 ? USBD_OK : USBD_FAIL;
    case UsbReq::CLEAR_FEATURE:
        return USBD_OK;
    default:
        return USBD_FAIL;
    }
}

uint8_t USBD_Class_TransmitPacket(USBD_HandleTypeDef* pdev, USBD_ClassStateTypeDef* state, bool open,
                                  uint8_t inEp)
{
    if (!open)
        return USBD_FAIL;
    if (state->TxState != 0)
        return USBD_BUSY;
    state->TxState = 1;
    if (USBD_LL_Transmit(pdev, inEp, state->TxBuffer, state->TxLength) != USBD_OK)
    {
        state->TxState = 0;
        return USBD_FAIL;
    }
    return USBD_OK;
}

uint8_t USBD_Class_ReceivePacket(USBD_HandleTypeDef* pdev, USBD_ClassStateTypeDef* state, bool open,
                                 uint8_t outEp)
{
    if (!open || !state->RxBuffer)
        return USBD_FAIL;
    return USBD_LL_PrepareReceive(pdev, outEp, state->RxBuffer, kUsbBulkPacketSize);
}

void USBD_Class_DeliverPacket(USBD_HandleTypeDef* pdev, USBD_ClassStateTypeDef* state,
                              const USBD_Class_ItfTypeDef* fops, uint8_t epnum)
{
    state->RxLength = USBD_LL_GetRxDataSize(pdev, epnum);
    if (fops && fops->Receive)
        fops->Receive(state->RxBuffer, &state->RxLength);
}
