#include "Usb/UsbdCore.h"

#include "BoardMap.h"

#include <algorithm>
#include <cstring>

namespace
{
USBD_HandleTypeDef* deviceOf(PCD_HandleTypeDef* hpcd)
{
    return hpcd ? static_cast<USBD_HandleTypeDef*>(hpcd->pData) : nullptr;
}

USBD_SetupReqTypedef parseSetup(const uint8_t* p)
{
    USBD_SetupReqTypedef req;
    req.bmRequest = p[0];
    req.bRequest = p[1];
    req.wValue = static_cast<uint16_t>(p[2] | p[3] << 8);
    req.wIndex = static_cast<uint16_t>(p[4] | p[5] << 8);
    req.wLength = static_cast<uint16_t>(p[6] | p[7] << 8);
    return req;
}

void closeClass(USBD_HandleTypeDef* pdev)
{
    if (pdev->dev_config && pdev->pClass && pdev->pClass->DeInit)
        pdev->pClass->DeInit(pdev, pdev->dev_config);
    pdev->dev_config = 0;
}

// A class Setup that neither started a data stage nor stalled is finished here: the status stage
// when there is no data stage, a stall otherwise (a host must not wait for data that never comes).
void finishClassSetup(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req, uint8_t result)
{
    if (result != USBD_OK)
    {
        USBD_CtlError(pdev, req);
        return;
    }
    if (pdev->ep0_state != UsbdEp0State::Setup)
        return;
    if (req->wLength == 0)
        USBD_CtlSendStatus(pdev);
    else
        USBD_CtlError(pdev, req);
}

void classSetup(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    if (!pdev->pClass || !pdev->pClass->Setup)
    {
        USBD_CtlError(pdev, req);
        return;
    }
    finishClassSetup(pdev, req, pdev->pClass->Setup(pdev, req));
}

void getDescriptor(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    const uint8_t type = static_cast<uint8_t>(req->wValue >> 8);
    const uint8_t index = static_cast<uint8_t>(req->wValue & 0xFF);
    const USBD_DescriptorsTypeDef* d = pdev->pDesc;
    const uint8_t* data = nullptr;
    uint16_t length = 0;
    using Getter = const uint8_t* (*)(uint16_t*);
    Getter getter = nullptr;
    switch (type)
    {
    case UsbReq::kDescDevice:
        getter = d ? d->GetDeviceDescriptor : nullptr;
        break;
    case UsbReq::kDescConfiguration:
        getter = pdev->pClass ? pdev->pClass->GetFSConfigDescriptor : nullptr;
        break;
    case UsbReq::kDescQualifier:
        getter = pdev->pClass ? pdev->pClass->GetDeviceQualifierDescriptor : nullptr;
        break;
    case UsbReq::kDescString:
        if (!d)
            break;
        switch (index)
        {
        case 0:
            getter = d->GetLangIDStrDescriptor;
            break;
        case 1:
            getter = d->GetManufacturerStrDescriptor;
            break;
        case 2:
            getter = d->GetProductStrDescriptor;
            break;
        case 3:
            getter = d->GetSerialStrDescriptor;
            break;
        case 4:
            getter = d->GetConfigurationStrDescriptor;
            break;
        case 5:
            getter = d->GetInterfaceStrDescriptor;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    if (getter)
        data = getter(&length);
    if (!data || req->wLength == 0)
    {
        USBD_CtlError(pdev, req);
        return;
    }
    USBD_CtlSendData(pdev, data, length);
}

void setAddress(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    if (req->wIndex != 0 || req->wLength != 0 || req->wValue > 127 ||
        pdev->dev_state == UsbdState::Configured)
    {
        USBD_CtlError(pdev, req);
        return;
    }
    // The new address applies after the status stage, which still goes to the old one.
    pdev->dev_address = static_cast<uint8_t>(req->wValue);
    pdev->addressPending = true;
    USBD_CtlSendStatus(pdev);
}

void setConfiguration(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    const uint8_t cfg = static_cast<uint8_t>(req->wValue);
    if (cfg > 1 || pdev->dev_state == UsbdState::Default)
    {
        USBD_CtlError(pdev, req);
        return;
    }
    // Selecting a configuration (again) resets its interfaces and endpoints.
    closeClass(pdev);
    if (cfg == 0)
    {
        pdev->dev_state = UsbdState::Addressed;
        USBD_CtlSendStatus(pdev);
        return;
    }
    if (!pdev->pClass || !pdev->pClass->Init || pdev->pClass->Init(pdev, cfg) != USBD_OK)
    {
        pdev->dev_state = UsbdState::Addressed;
        USBD_CtlError(pdev, req);
        return;
    }
    pdev->dev_config = cfg;
    pdev->dev_state = UsbdState::Configured;
    USBD_CtlSendStatus(pdev);
}

void deviceRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    if ((req->bmRequest & UsbReq::kTypeMask) != UsbReq::kTypeStandard)
    {
        classSetup(pdev, req);
        return;
    }
    switch (req->bRequest)
    {
    case UsbReq::GET_DESCRIPTOR:
        getDescriptor(pdev, req);
        return;
    case UsbReq::SET_ADDRESS:
        setAddress(pdev, req);
        return;
    case UsbReq::SET_CONFIGURATION:
        setConfiguration(pdev, req);
        return;
    case UsbReq::GET_CONFIGURATION:
        if (req->wLength != 1 || pdev->dev_state == UsbdState::Default)
            break;
        pdev->ep0Buffer[0] = pdev->dev_config;
        USBD_CtlSendData(pdev, pdev->ep0Buffer, 1);
        return;
    case UsbReq::GET_STATUS:
        if (req->wLength != 2 || pdev->dev_state == UsbdState::Default)
            break;
        pdev->ep0Buffer[0] = static_cast<uint8_t>(0x01 | (pdev->remoteWakeup ? 0x02 : 0)); // self-powered
        pdev->ep0Buffer[1] = 0;
        USBD_CtlSendData(pdev, pdev->ep0Buffer, 2);
        return;
    case UsbReq::SET_FEATURE:
    case UsbReq::CLEAR_FEATURE:
        if (req->wValue != UsbReq::kFeatureRemoteWakeup)
            break;
        pdev->remoteWakeup = req->bRequest == UsbReq::SET_FEATURE;
        USBD_CtlSendStatus(pdev);
        return;
    default:
        break;
    }
    USBD_CtlError(pdev, req);
}

void interfaceRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    if (pdev->dev_state != UsbdState::Configured)
    {
        USBD_CtlError(pdev, req);
        return;
    }
    classSetup(pdev, req);
}

void endpointRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    const uint8_t ep = static_cast<uint8_t>(req->wIndex & 0xFF);
    if ((req->bmRequest & UsbReq::kTypeMask) != UsbReq::kTypeStandard)
    {
        classSetup(pdev, req);
        return;
    }
    const bool configured = pdev->dev_state == UsbdState::Configured;
    const bool known =
        (ep & 0x7F) < 8 &&
        ((ep & 0x7F) == 0 || (ep & 0x80 ? pdev->ep_in[ep & 0x7F].open : pdev->ep_out[ep & 0x7F].open));
    if (!known || (!configured && (ep & 0x7F) != 0))
    {
        USBD_CtlError(pdev, req);
        return;
    }
    switch (req->bRequest)
    {
    case UsbReq::GET_STATUS:
        if (req->wLength != 2)
            break;
        pdev->ep0Buffer[0] = (ep & 0x7F) && USBD_LL_IsStallEP(pdev, ep) ? 1 : 0;
        pdev->ep0Buffer[1] = 0;
        USBD_CtlSendData(pdev, pdev->ep0Buffer, 2);
        return;
    case UsbReq::SET_FEATURE:
        if (req->wValue != UsbReq::kFeatureEndpointHalt)
            break;
        if (ep & 0x7F)
            USBD_LL_StallEP(pdev, ep);
        USBD_CtlSendStatus(pdev);
        return;
    case UsbReq::CLEAR_FEATURE:
        if (req->wValue != UsbReq::kFeatureEndpointHalt)
            break;
        if (ep & 0x7F)
        {
            USBD_LL_ClearStallEP(pdev, ep);
            // The class learns of it (its endpoint state restarts); the core answers.
            if (pdev->pClass && pdev->pClass->Setup)
                pdev->pClass->Setup(pdev, req);
        }
        if (pdev->ep0_state == UsbdEp0State::Setup)
            USBD_CtlSendStatus(pdev);
        return;
    default:
        break;
    }
    USBD_CtlError(pdev, req);
}
} // namespace

USBD_StatusTypeDef USBD_Init(USBD_HandleTypeDef* pdev, const USBD_DescriptorsTypeDef* desc, uint8_t id,
                             PCD_HandleTypeDef* pcd)
{
    if (!pdev || !desc || !pcd)
        return USBD_FAIL;
    *pdev = USBD_HandleTypeDef{};
    pdev->id = id;
    pdev->pDesc = desc;
    pdev->pData = pcd;
    pcd->Instance = BoardMap::Usb::kController;
    pcd->pData = pdev;
    return HAL_PCD_Init(pcd) == HAL_OK ? USBD_OK : USBD_FAIL;
}

USBD_StatusTypeDef USBD_DeInit(USBD_HandleTypeDef* pdev)
{
    if (!pdev || !pdev->pData)
        return USBD_FAIL;
    closeClass(pdev);
    HAL_PCD_Stop(pdev->pData);
    const bool ok = HAL_PCD_DeInit(pdev->pData) == HAL_OK;
    pdev->dev_state = UsbdState::Default;
    return ok ? USBD_OK : USBD_FAIL;
}

USBD_StatusTypeDef USBD_RegisterClass(USBD_HandleTypeDef* pdev, const USBD_ClassTypeDef* cls)
{
    if (!pdev || !cls)
        return USBD_FAIL;
    pdev->pClass = cls;
    return USBD_OK;
}

USBD_StatusTypeDef USBD_Start(USBD_HandleTypeDef* pdev)
{
    if (!pdev || !pdev->pData)
        return USBD_FAIL;
    return HAL_PCD_Start(pdev->pData) == HAL_OK ? USBD_OK : USBD_FAIL;
}

USBD_StatusTypeDef USBD_Stop(USBD_HandleTypeDef* pdev)
{
    if (!pdev || !pdev->pData)
        return USBD_FAIL;
    closeClass(pdev);
    return HAL_PCD_Stop(pdev->pData) == HAL_OK ? USBD_OK : USBD_FAIL;
}

USBD_StatusTypeDef USBD_LL_OpenEP(USBD_HandleTypeDef* pdev, uint8_t epAddr, PcdEpType type, uint16_t mps)
{
    if ((epAddr & 0x7F) >= 8 || HAL_PCD_EP_Open(pdev->pData, epAddr, mps, type) != HAL_OK)
        return USBD_FAIL;
    UsbdEndpointState& ep = (epAddr & 0x80) ? pdev->ep_in[epAddr & 0x7F] : pdev->ep_out[epAddr & 0x7F];
    ep.open = true;
    ep.maxPacket = mps;
    ep.totalLength = 0;
    return USBD_OK;
}

USBD_StatusTypeDef USBD_LL_CloseEP(USBD_HandleTypeDef* pdev, uint8_t epAddr)
{
    if ((epAddr & 0x7F) >= 8)
        return USBD_FAIL;
    UsbdEndpointState& ep = (epAddr & 0x80) ? pdev->ep_in[epAddr & 0x7F] : pdev->ep_out[epAddr & 0x7F];
    ep = UsbdEndpointState{};
    return HAL_PCD_EP_Close(pdev->pData, epAddr) == HAL_OK ? USBD_OK : USBD_FAIL;
}

USBD_StatusTypeDef USBD_LL_FlushEP(USBD_HandleTypeDef* pdev, uint8_t epAddr)
{
    return HAL_PCD_EP_Flush(pdev->pData, epAddr) == HAL_OK ? USBD_OK : USBD_FAIL;
}

USBD_StatusTypeDef USBD_LL_StallEP(USBD_HandleTypeDef* pdev, uint8_t epAddr)
{
    return HAL_PCD_EP_SetStall(pdev->pData, epAddr) == HAL_OK ? USBD_OK : USBD_FAIL;
}

USBD_StatusTypeDef USBD_LL_ClearStallEP(USBD_HandleTypeDef* pdev, uint8_t epAddr)
{
    return HAL_PCD_EP_ClrStall(pdev->pData, epAddr) == HAL_OK ? USBD_OK : USBD_FAIL;
}

bool USBD_LL_IsStallEP(USBD_HandleTypeDef* pdev, uint8_t epAddr)
{
    return HAL_PCD_EP_IsStalled(pdev->pData, epAddr);
}

USBD_StatusTypeDef USBD_LL_Transmit(USBD_HandleTypeDef* pdev, uint8_t epAddr, const uint8_t* buffer,
                                    uint32_t length)
{
    if ((epAddr & 0x7F) >= 8)
        return USBD_FAIL;
    pdev->ep_in[epAddr & 0x7F].totalLength = length;
    switch (HAL_PCD_EP_Transmit(pdev->pData, epAddr | 0x80, buffer, length))
    {
    case HAL_OK:
        return USBD_OK;
    case HAL_BUSY:
        return USBD_BUSY;
    default:
        return USBD_FAIL;
    }
}

USBD_StatusTypeDef USBD_LL_PrepareReceive(USBD_HandleTypeDef* pdev, uint8_t epAddr, uint8_t* buffer,
                                          uint32_t length)
{
    if ((epAddr & 0x7F) >= 8)
        return USBD_FAIL;
    pdev->ep_out[epAddr & 0x7F].totalLength = length;
    return HAL_PCD_EP_Receive(pdev->pData, epAddr & 0x7F, buffer, length) == HAL_OK ? USBD_OK : USBD_FAIL;
}

uint32_t USBD_LL_GetRxDataSize(USBD_HandleTypeDef* pdev, uint8_t epAddr)
{
    return HAL_PCD_EP_GetRxCount(pdev->pData, epAddr & 0x7F);
}

USBD_StatusTypeDef USBD_CtlSendData(USBD_HandleTypeDef* pdev, const uint8_t* buffer, uint32_t length)
{
    const uint32_t n = std::min<uint32_t>(length, pdev->ep0_requested);
    pdev->ep0_state = UsbdEp0State::DataIn;
    pdev->ep0_txPtr = buffer;
    pdev->ep0_remaining = n;
    // A reply shorter than asked for that fills its last packet is ended by a zero-length packet.
    pdev->ep0_zlpPending = n < pdev->ep0_requested && n % USBD_MAX_EP0_SIZE == 0 && n != 0;
    return USBD_LL_Transmit(pdev, 0x80, buffer, n);
}

USBD_StatusTypeDef USBD_CtlPrepareRx(USBD_HandleTypeDef* pdev, uint8_t* buffer, uint32_t length)
{
    const uint32_t n = std::min<uint32_t>(length, pdev->ep0_requested);
    pdev->ep0_state = UsbdEp0State::DataOut;
    pdev->ep0_rxPtr = buffer;
    pdev->ep0_remaining = n;
    return USBD_LL_PrepareReceive(pdev, 0x00, buffer, n);
}

USBD_StatusTypeDef USBD_CtlSendStatus(USBD_HandleTypeDef* pdev)
{
    pdev->ep0_state = UsbdEp0State::StatusIn;
    return USBD_LL_Transmit(pdev, 0x80, nullptr, 0);
}

void USBD_CtlError(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef*)
{
    pdev->ep0_state = UsbdEp0State::Stall;
    pdev->addressPending = false;
    USBD_LL_StallEP(pdev, 0x80);
    USBD_LL_StallEP(pdev, 0x00);
}

uint16_t USBD_GetString(const char* text, uint8_t* buffer, uint16_t bufferSize)
{
    if (!text || !buffer || bufferSize < 2)
        return 0;
    const size_t chars = std::min<size_t>(std::strlen(text), (std::min<size_t>(bufferSize, 255) - 2) / 2);
    buffer[0] = static_cast<uint8_t>(2 + 2 * chars);
    buffer[1] = UsbReq::kDescString;
    for (size_t i = 0; i < chars; ++i)
    {
        buffer[2 + 2 * i] = static_cast<uint8_t>(text[i]);
        buffer[3 + 2 * i] = 0;
    }
    return buffer[0];
}

// --- events of the controller -------------------------------------------------------------------

void HAL_PCD_ResetCallback(PCD_HandleTypeDef* hpcd)
{
    USBD_HandleTypeDef* pdev = deviceOf(hpcd);
    if (!pdev)
        return;
    closeClass(pdev);
    for (auto& ep : pdev->ep_in)
        ep = UsbdEndpointState{};
    for (auto& ep : pdev->ep_out)
        ep = UsbdEndpointState{};
    USBD_LL_OpenEP(pdev, 0x00, PcdEpType::Control, USBD_MAX_EP0_SIZE);
    USBD_LL_OpenEP(pdev, 0x80, PcdEpType::Control, USBD_MAX_EP0_SIZE);
    pdev->dev_state = UsbdState::Default;
    pdev->dev_address = 0;
    pdev->addressPending = false;
    pdev->remoteWakeup = false;
    pdev->ep0_state = UsbdEp0State::Idle;
}

void HAL_PCD_SetupStageCallback(PCD_HandleTypeDef* hpcd)
{
    USBD_HandleTypeDef* pdev = deviceOf(hpcd);
    if (!pdev)
        return;
    USBD_SetupReqTypedef req = parseSetup(hpcd->Setup);
    pdev->request = req;
    pdev->ep0_state = UsbdEp0State::Setup;
    pdev->ep0_requested = req.wLength;
    pdev->ep0_zlpPending = false;
    pdev->addressPending = false;
    switch (req.bmRequest & UsbReq::kRecipientMask)
    {
    case UsbReq::kRecipientDevice:
        deviceRequest(pdev, &pdev->request);
        break;
    case UsbReq::kRecipientInterface:
        interfaceRequest(pdev, &pdev->request);
        break;
    case UsbReq::kRecipientEndpoint:
        endpointRequest(pdev, &pdev->request);
        break;
    default:
        USBD_CtlError(pdev, &pdev->request);
        break;
    }
}

void HAL_PCD_DataOutStageCallback(PCD_HandleTypeDef* hpcd, uint8_t epNum)
{
    USBD_HandleTypeDef* pdev = deviceOf(hpcd);
    if (!pdev)
        return;
    if (epNum != 0)
    {
        if (pdev->dev_state == UsbdState::Configured && pdev->pClass && pdev->pClass->DataOut)
            pdev->pClass->DataOut(pdev, epNum);
        return;
    }
    if (pdev->ep0_state == UsbdEp0State::DataOut)
    {
        if (pdev->dev_state == UsbdState::Configured && pdev->pClass && pdev->pClass->EP0_RxReady)
            pdev->pClass->EP0_RxReady(pdev);
        USBD_CtlSendStatus(pdev);
    }
    else if (pdev->ep0_state == UsbdEp0State::StatusOut)
    {
        pdev->ep0_state = UsbdEp0State::Idle;
    }
}

void HAL_PCD_DataInStageCallback(PCD_HandleTypeDef* hpcd, uint8_t epNum)
{
    USBD_HandleTypeDef* pdev = deviceOf(hpcd);
    if (!pdev)
        return;
    if (epNum != 0)
    {
        if (pdev->dev_state == UsbdState::Configured && pdev->pClass && pdev->pClass->DataIn)
            pdev->pClass->DataIn(pdev, epNum);
        return;
    }
    switch (pdev->ep0_state)
    {
    case UsbdEp0State::DataIn:
        if (pdev->ep0_zlpPending)
        {
            pdev->ep0_zlpPending = false;
            USBD_LL_Transmit(pdev, 0x80, nullptr, 0);
            return;
        }
        if (pdev->dev_state == UsbdState::Configured && pdev->pClass && pdev->pClass->EP0_TxSent)
            pdev->pClass->EP0_TxSent(pdev);
        pdev->ep0_state = UsbdEp0State::StatusOut;
        USBD_LL_PrepareReceive(pdev, 0x00, nullptr, 0);
        break;
    case UsbdEp0State::StatusIn:
        pdev->ep0_state = UsbdEp0State::Idle;
        if (pdev->addressPending)
        {
            pdev->addressPending = false;
            HAL_PCD_SetAddress(hpcd, pdev->dev_address);
            pdev->dev_state = pdev->dev_address ? UsbdState::Addressed : UsbdState::Default;
        }
        break;
    default:
        break;
    }
}

void HAL_PCD_SuspendCallback(PCD_HandleTypeDef* hpcd)
{
    if (USBD_HandleTypeDef* pdev = deviceOf(hpcd))
    {
        pdev->dev_old_state = pdev->dev_state;
        pdev->dev_state = UsbdState::Suspended;
    }
}

void HAL_PCD_ResumeCallback(PCD_HandleTypeDef* hpcd)
{
    if (USBD_HandleTypeDef* pdev = deviceOf(hpcd); pdev && pdev->dev_state == UsbdState::Suspended)
        pdev->dev_state = pdev->dev_old_state;
}

void HAL_PCD_DisconnectCallback(PCD_HandleTypeDef* hpcd)
{
    if (USBD_HandleTypeDef* pdev = deviceOf(hpcd))
    {
        closeClass(pdev);
        pdev->dev_state = UsbdState::Default;
    }
}
