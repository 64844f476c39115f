#include "Usb/UsbdUsbtmc.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/Trace.h"
#include "HalCortex.h"

#include <cstring>

namespace
{
USBD_ClassStateTypeDef g_state;
const USBD_Class_ItfTypeDef* g_fops = nullptr;

// Notifications wait here until their interrupt-IN transfer has completed.
struct Notification
{
    uint8_t bytes[USBTMC_INT_PACKET_SIZE];
    uint16_t length;
};
constexpr unsigned kNotificationSlots = 8;
Notification g_notifications[kNotificationSlots];
unsigned g_notifyHead = 0;  // the one being sent (when g_notifyBusy)
unsigned g_notifyCount = 0; // queued, including the one being sent
bool g_notifyBusy = false;
bool g_open = false;

// Not configured, no interface and nothing queued, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::Transport, "UsbdUsbtmc",
                                     []
                                     {
                                         g_state = {};
                                         g_fops = nullptr;
                                         g_notifyHead = g_notifyCount = 0;
                                         g_notifyBusy = false;
                                         g_open = false;
                                     });

void startNotification(USBD_HandleTypeDef* pdev)
{
    if (g_notifyBusy || g_notifyCount == 0)
        return;
    const Notification& n = g_notifications[g_notifyHead];
    if (USBD_LL_Transmit(pdev, USBTMC_INT_EP, n.bytes, n.length) == USBD_OK)
        g_notifyBusy = true;
}
} // namespace

void USBD_USBTMC_RegisterInterface(const USBD_Class_ItfTypeDef* fops)
{
    g_fops = fops;
}

USBD_ClassStateTypeDef* USBD_USBTMC_State()
{
    return &g_state;
}

uint8_t USBD_USBTMC_Init(USBD_HandleTypeDef* pdev, uint8_t)
{
    std::memset(&g_state, 0, sizeof g_state);
    g_state.CmdOpCode = 0xFF;
    g_notifyHead = g_notifyCount = 0;
    g_notifyBusy = false;
    if (USBD_LL_OpenEP(pdev, USBTMC_IN_EP, PcdEpType::Bulk, kUsbBulkPacketSize) != USBD_OK ||
        USBD_LL_OpenEP(pdev, USBTMC_OUT_EP, PcdEpType::Bulk, kUsbBulkPacketSize) != USBD_OK ||
        USBD_LL_OpenEP(pdev, USBTMC_INT_EP, PcdEpType::Interrupt, USBTMC_INT_PACKET_SIZE) != USBD_OK)
        return USBD_FAIL;
    if (g_fops && g_fops->Init)
        g_fops->Init();
    g_state.TxState = 0;
    g_state.RxState = 0;
    if (!g_state.RxBuffer)
        return USBD_FAIL;
    g_open = true;
    return USBD_LL_PrepareReceive(pdev, USBTMC_OUT_EP, g_state.RxBuffer, kUsbBulkPacketSize);
}

uint8_t USBD_USBTMC_DeInit(USBD_HandleTypeDef* pdev, uint8_t)
{
    USBD_LL_CloseEP(pdev, USBTMC_IN_EP);
    USBD_LL_CloseEP(pdev, USBTMC_OUT_EP);
    USBD_LL_CloseEP(pdev, USBTMC_INT_EP);
    if (g_open && g_fops && g_fops->DeInit)
        g_fops->DeInit();
    g_open = false;
    g_state.TxState = 0;
    g_notifyHead = g_notifyCount = 0;
    g_notifyBusy = false;
    return USBD_OK;
}

uint8_t USBD_USBTMC_Setup(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    switch (req->bmRequest & UsbReq::kTypeMask)
    {
    case UsbReq::kTypeClass:
        TraceTrace(6, "USBD_Usbtmc_Setup class request: %d length %d", req->bRequest, req->wLength);
        if (!g_fops || !g_fops->ClassRequest)
            return USBD_FAIL;
        return g_fops->ClassRequest(pdev, req);
    case UsbReq::kTypeStandard:
        return USBD_Class_StandardRequest(pdev, req, &g_state);
    default:
        return USBD_FAIL;
    }
}

uint8_t USBD_USBTMC_DataIn(USBD_HandleTypeDef* pdev, uint8_t epnum)
{
    if (epnum == (USBTMC_INT_EP & 0x7F))
    {
        if (g_notifyBusy)
        {
            g_notifyBusy = false;
            g_notifyHead = (g_notifyHead + 1) % kNotificationSlots;
            --g_notifyCount;
        }
        startNotification(pdev);
        return USBD_OK;
    }
    UsbdEndpointState& ep = pdev->ep_in[epnum & 0x7F];
    if (ep.totalLength > 0 && ep.totalLength % kUsbBulkPacketSize == 0)
    {
        // A transfer that filled its last packet is ended by a zero-length packet.
        ep.totalLength = 0;
        USBD_LL_Transmit(pdev, epnum, nullptr, 0);
        return USBD_OK;
    }
    g_state.TxState = 0;
    if (g_fops && g_fops->TransmitCplt)
        g_fops->TransmitCplt(g_state.TxBuffer, &g_state.TxLength, epnum);
    return USBD_OK;
}

uint8_t USBD_USBTMC_DataOut(USBD_HandleTypeDef* pdev, uint8_t epnum)
{
    USBD_Class_DeliverPacket(pdev, &g_state, g_fops, epnum);
    return USBD_OK;
}

uint8_t USBD_USBTMC_SetTxBuffer(USBD_HandleTypeDef*, uint8_t* buffer, uint32_t length)
{
    g_state.TxBuffer = buffer;
    g_state.TxLength = length;
    return USBD_OK;
}

uint8_t USBD_USBTMC_SetRxBuffer(USBD_HandleTypeDef*, uint8_t* buffer)
{
    g_state.RxBuffer = buffer;
    return USBD_OK;
}

uint8_t USBD_USBTMC_TransmitPacket(USBD_HandleTypeDef* pdev)
{
    return USBD_Class_TransmitPacket(pdev, &g_state, g_open, USBTMC_IN_EP);
}

uint8_t USBD_USBTMC_ReceivePacket(USBD_HandleTypeDef* pdev)
{
    return USBD_Class_ReceivePacket(pdev, &g_state, g_open, USBTMC_OUT_EP);
}

uint8_t USBD_USBTMC_TransmitInterrupt(USBD_HandleTypeDef* pdev, const uint8_t* data, uint16_t length)
{
    if (!data || length == 0 || length > USBTMC_INT_PACKET_SIZE)
        return USBD_FAIL;
    // The main loop (service requests) and the interrupt (status byte reads) both queue.
    Hal::InterruptLock lock;
    if (!g_open)
        return USBD_FAIL;
    if (g_notifyCount == kNotificationSlots)
        return USBD_BUSY;
    Notification& n = g_notifications[(g_notifyHead + g_notifyCount) % kNotificationSlots];
    std::memcpy(n.bytes, data, length);
    n.length = length;
    ++g_notifyCount;
    startNotification(pdev);
    return USBD_OK;
}
