#include "Usb/UsbdCdc.h"

#include "BaseSystem/PowerOnState.h"

#include <algorithm>
#include <cstring>

namespace
{
USBD_ClassStateTypeDef g_state;
const USBD_Class_ItfTypeDef* g_fops = nullptr;
bool g_open = false;
constexpr uint16_t kMaxRequestIn = 7;   // a line coding
constexpr uint16_t kMaxRequestOut = 64; // one packet

// Not configured and no line coding yet, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Transport, "UsbdCdc",
                                     []
                                     {
                                         g_state = {};
                                         g_fops = nullptr;
                                         g_open = false;
                                     });
} // namespace

void USBD_CDC_RegisterInterface(const USBD_Class_ItfTypeDef* fops)
{
    g_fops = fops;
}

USBD_ClassStateTypeDef* USBD_CDC_State()
{
    return &g_state;
}

uint8_t USBD_CDC_Init(USBD_HandleTypeDef* pdev, uint8_t)
{
    // The request buffer keeps the last line coding across re-configurations.
    g_state.CmdOpCode = 0xFF;
    g_state.RxBuffer = nullptr;
    g_state.TxBuffer = nullptr;
    if (USBD_LL_OpenEP(pdev, CDC_IN_EP, PcdEpType::Bulk, kUsbBulkPacketSize) != USBD_OK ||
        USBD_LL_OpenEP(pdev, CDC_OUT_EP, PcdEpType::Bulk, kUsbBulkPacketSize) != USBD_OK ||
        USBD_LL_OpenEP(pdev, CDC_CMD_EP, PcdEpType::Interrupt, CDC_CMD_PACKET_SIZE) != USBD_OK)
        return USBD_FAIL;
    if (g_fops && g_fops->Init)
        g_fops->Init();
    g_state.TxState = 0;
    g_state.RxState = 0;
    if (!g_state.RxBuffer)
        return USBD_FAIL;
    g_open = true;
    return USBD_LL_PrepareReceive(pdev, CDC_OUT_EP, g_state.RxBuffer, kUsbBulkPacketSize);
}

uint8_t USBD_CDC_DeInit(USBD_HandleTypeDef* pdev, uint8_t)
{
    USBD_LL_CloseEP(pdev, CDC_IN_EP);
    USBD_LL_CloseEP(pdev, CDC_OUT_EP);
    USBD_LL_CloseEP(pdev, CDC_CMD_EP);
    if (g_open && g_fops && g_fops->DeInit)
        g_fops->DeInit();
    g_open = false;
    g_state.TxState = 0;
    return USBD_OK;
}

uint8_t USBD_CDC_Setup(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    auto* buffer = reinterpret_cast<uint8_t*>(g_state.data);
    switch (req->bmRequest & UsbReq::kTypeMask)
    {
    case UsbReq::kTypeClass:
        if (req->wLength == 0)
        {
            if (g_fops && g_fops->Control)
                g_fops->Control(req->bRequest, reinterpret_cast<uint8_t*>(req), 0);
            return USBD_OK;
        }
        if (req->bmRequest & UsbReq::kDirIn)
        {
            const uint16_t n = std::min(req->wLength, kMaxRequestIn);
            if (g_fops && g_fops->Control)
                g_fops->Control(req->bRequest, buffer, n);
            USBD_CtlSendData(pdev, buffer, n);
            return USBD_OK;
        }
        if (req->wLength > kMaxRequestOut)
            return USBD_FAIL;
        g_state.CmdOpCode = req->bRequest;
        g_state.CmdLength = static_cast<uint8_t>(req->wLength);
        USBD_CtlPrepareRx(pdev, buffer, req->wLength);
        return USBD_OK;
    case UsbReq::kTypeStandard:
        return USBD_Class_StandardRequest(pdev, req, &g_state);
    default:
        return USBD_FAIL;
    }
}

uint8_t USBD_CDC_EP0_RxReady(USBD_HandleTypeDef*)
{
    if (g_state.CmdOpCode != 0xFF && g_fops && g_fops->Control)
        g_fops->Control(g_state.CmdOpCode, reinterpret_cast<uint8_t*>(g_state.data), g_state.CmdLength);
    g_state.CmdOpCode = 0xFF;
    return USBD_OK;
}

uint8_t USBD_CDC_DataIn(USBD_HandleTypeDef* pdev, uint8_t epnum)
{
    if (epnum != (CDC_IN_EP & 0x7F))
        return USBD_OK;
    UsbdEndpointState& ep = pdev->ep_in[epnum];
    if (ep.totalLength > 0 && ep.totalLength % kUsbBulkPacketSize == 0)
    {
        ep.totalLength = 0;
        USBD_LL_Transmit(pdev, epnum, nullptr, 0);
        return USBD_OK;
    }
    g_state.TxState = 0;
    if (g_fops && g_fops->TransmitCplt)
        g_fops->TransmitCplt(g_state.TxBuffer, &g_state.TxLength, epnum);
    return USBD_OK;
}

uint8_t USBD_CDC_DataOut(USBD_HandleTypeDef* pdev, uint8_t epnum)
{
    if (epnum != CDC_OUT_EP)
        return USBD_OK;
    USBD_Class_DeliverPacket(pdev, &g_state, g_fops, epnum);
    return USBD_OK;
}

uint8_t USBD_CDC_SetTxBuffer(USBD_HandleTypeDef*, uint8_t* buffer, uint32_t length)
{
    g_state.TxBuffer = buffer;
    g_state.TxLength = length;
    return USBD_OK;
}

uint8_t USBD_CDC_SetRxBuffer(USBD_HandleTypeDef*, uint8_t* buffer)
{
    g_state.RxBuffer = buffer;
    return USBD_OK;
}

uint8_t USBD_CDC_TransmitPacket(USBD_HandleTypeDef* pdev)
{
    return USBD_Class_TransmitPacket(pdev, &g_state, g_open, CDC_IN_EP);
}

uint8_t USBD_CDC_ReceivePacket(USBD_HandleTypeDef* pdev)
{
    return USBD_Class_ReceivePacket(pdev, &g_state, g_open, CDC_OUT_EP);
}
