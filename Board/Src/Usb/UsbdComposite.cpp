#include "Usb/UsbdComposite.h"

#include "Usb/UsbdCdc.h"
#include "Usb/UsbdUsbtmc.h"

namespace
{
constexpr uint8_t kInterface = UsbReq::kDescInterface;
constexpr uint8_t kEndpoint = UsbReq::kDescEndpoint;
constexpr uint8_t kCsInterface = 0x24;
constexpr uint8_t kIad = 0x0B;
constexpr uint8_t kBulk = 0x02, kInterrupt = 0x03;

// clang-format off
const uint8_t kConfigDescriptor[kUsbConfigDescriptorLength] = {
    // configuration: 105 bytes, 3 interfaces, value 1, string 4, self-powered, 500 mA
    9, UsbReq::kDescConfiguration, kUsbConfigDescriptorLength, 0, 3, 1, 4, 0xC0, 250,
    // interface 0: USBTMC, USB488
    9, kInterface, 0, 0, 3, 0xFE, 0x03, 0x01, 0,
    7, kEndpoint, USBTMC_INT_EP, kInterrupt, USBTMC_INT_PACKET_SIZE, 0, 1,
    7, kEndpoint, USBTMC_OUT_EP, kBulk, kUsbBulkPacketSize, 0, 0,
    7, kEndpoint, USBTMC_IN_EP, kBulk, kUsbBulkPacketSize, 0, 0,
    // interface association: CDC ACM on interfaces 1 and 2
    8, kIad, 1, 2, 0x02, 0x02, 0x01, 0,
    // interface 1: communications, ACM, AT commands
    9, kInterface, 1, 0, 1, 0x02, 0x02, 0x01, 0,
    5, kCsInterface, 0x00, 0x10, 0x01, // header, CDC 1.10
    5, kCsInterface, 0x01, 0x00, 2,    // call management, data interface 2
    4, kCsInterface, 0x02, 0x02,       // ACM: line coding and serial state
    5, kCsInterface, 0x06, 1, 2,       // union: master 1, slave 2
    7, kEndpoint, CDC_CMD_EP, kInterrupt, CDC_CMD_PACKET_SIZE, 0, 16,
    // interface 2: CDC data
    9, kInterface, 2, 0, 2, 0x0A, 0x00, 0x00, 0,
    7, kEndpoint, CDC_OUT_EP, kBulk, kUsbBulkPacketSize, 0, 0,
    7, kEndpoint, CDC_IN_EP, kBulk, kUsbBulkPacketSize, 0, 0,
};
// clang-format on
static_assert(sizeof kConfigDescriptor == 105);

// clang-format off
const uint8_t kQualifierDescriptor[kUsbQualifierDescriptorLength] = {
    10, UsbReq::kDescQualifier, 0x00, 0x02, 0x00, 0x00, 0x00, 64, 1, 0,
};
// clang-format on

bool toUsbtmc(const USBD_SetupReqTypedef* req)
{
    switch (req->bmRequest & UsbReq::kRecipientMask)
    {
    case UsbReq::kRecipientInterface:
        return (req->wIndex & 0xFF) == 0;
    case UsbReq::kRecipientEndpoint:
    {
        const unsigned ep = req->wIndex & 0x7F;
        return ep == 1 || ep == 4;
    }
    default:
        return false;
    }
}

uint8_t compositeInit(USBD_HandleTypeDef* pdev, uint8_t cfgidx)
{
    if (USBD_USBTMC_Init(pdev, cfgidx) != USBD_OK)
        return USBD_FAIL;
    if (USBD_CDC_Init(pdev, cfgidx) != USBD_OK)
    {
        USBD_USBTMC_DeInit(pdev, cfgidx);
        return USBD_FAIL;
    }
    return USBD_OK;
}

uint8_t compositeDeInit(USBD_HandleTypeDef* pdev, uint8_t cfgidx)
{
    USBD_USBTMC_DeInit(pdev, cfgidx);
    USBD_CDC_DeInit(pdev, cfgidx);
    return USBD_OK;
}

uint8_t compositeSetup(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    return toUsbtmc(req) ? USBD_USBTMC_Setup(pdev, req) : USBD_CDC_Setup(pdev, req);
}

// Endpoint 4 (the USBTMC notifications) goes with endpoint 1: its completion frees the
// notification buffer and must never touch the CDC function's busy flag.
uint8_t compositeDataIn(USBD_HandleTypeDef* pdev, uint8_t epnum)
{
    return epnum == 1 || epnum == 4 ? USBD_USBTMC_DataIn(pdev, epnum) : USBD_CDC_DataIn(pdev, epnum);
}

uint8_t compositeDataOut(USBD_HandleTypeDef* pdev, uint8_t epnum)
{
    return epnum == 1 ? USBD_USBTMC_DataOut(pdev, epnum) : USBD_CDC_DataOut(pdev, epnum);
}

uint8_t compositeRxReady(USBD_HandleTypeDef* pdev)
{
    return USBD_CDC_EP0_RxReady(pdev);
}
} // namespace

const USBD_ClassTypeDef USBD_COMPOSITE = {
    compositeInit,
    compositeDeInit,
    compositeSetup,
    nullptr,
    compositeRxReady,
    compositeDataIn,
    compositeDataOut,
    USBD_Composite_GetFSCfgDesc,
    USBD_GetDeviceQualifierDescriptor,
};

uint8_t USBD_Composite_RegisterInterfaces(USBD_HandleTypeDef* pdev, const USBD_Class_ItfTypeDef* cdc,
                                          const USBD_Class_ItfTypeDef* usbtmc)
{
    if (!pdev || !cdc || !usbtmc)
        return USBD_FAIL;
    USBD_CDC_RegisterInterface(cdc);
    USBD_USBTMC_RegisterInterface(usbtmc);
    return USBD_OK;
}

const uint8_t* USBD_Composite_GetFSCfgDesc(uint16_t* length)
{
    *length = sizeof kConfigDescriptor;
    return kConfigDescriptor;
}

const uint8_t* USBD_GetDeviceQualifierDescriptor(uint16_t* length)
{
    *length = sizeof kQualifierDescriptor;
    return kQualifierDescriptor;
}
