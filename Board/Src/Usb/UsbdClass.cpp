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
