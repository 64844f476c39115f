// Our USB device core: enumeration, the standard requests, the stages of control transfers on
// endpoint 0, and the endpoint operations the class drivers use. It sits on the device controller
// (HalPcd.h) and calls one class driver (a composite one routes further).
#pragma once

#include "HalPcd.h"

#include <cstdint>

enum USBD_StatusTypeDef : uint8_t
{
    USBD_OK = 0,
    USBD_BUSY = 1,
    USBD_FAIL = 3,
};

enum class UsbdState : uint8_t
{
    Default,
    Addressed,
    Configured,
    Suspended,
};

enum class UsbdEp0State : uint8_t
{
    Idle,
    Setup,
    DataIn,
    DataOut,
    StatusIn,
    StatusOut,
    Stall,
};

// bmRequestType fields.
namespace UsbReq
{
inline constexpr uint8_t kDirIn = 0x80;
inline constexpr uint8_t kTypeMask = 0x60;
inline constexpr uint8_t kTypeStandard = 0x00;
inline constexpr uint8_t kTypeClass = 0x20;
inline constexpr uint8_t kTypeVendor = 0x40;
inline constexpr uint8_t kRecipientMask = 0x1F;
inline constexpr uint8_t kRecipientDevice = 0;
inline constexpr uint8_t kRecipientInterface = 1;
inline constexpr uint8_t kRecipientEndpoint = 2;

inline constexpr uint8_t GET_STATUS = 0;
inline constexpr uint8_t CLEAR_FEATURE = 1;
inline constexpr uint8_t SET_FEATURE = 3;
inline constexpr uint8_t SET_ADDRESS = 5;
inline constexpr uint8_t GET_DESCRIPTOR = 6;
inline constexpr uint8_t SET_DESCRIPTOR = 7;
inline constexpr uint8_t GET_CONFIGURATION = 8;
inline constexpr uint8_t SET_CONFIGURATION = 9;
inline constexpr uint8_t GET_INTERFACE = 10;
inline constexpr uint8_t SET_INTERFACE = 11;

inline constexpr uint16_t kFeatureEndpointHalt = 0;
inline constexpr uint16_t kFeatureRemoteWakeup = 1;

inline constexpr uint8_t kDescDevice = 1;
inline constexpr uint8_t kDescConfiguration = 2;
inline constexpr uint8_t kDescString = 3;
inline constexpr uint8_t kDescInterface = 4;
inline constexpr uint8_t kDescEndpoint = 5;
inline constexpr uint8_t kDescQualifier = 6;
} // namespace UsbReq

struct USBD_SetupReqTypedef
{
    uint8_t bmRequest = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
};

struct USBD_HandleTypeDef;

// A class driver. Every callback may be null. Return USBD_OK when handled; a Setup that returns
// anything else stalls the control transfer.
struct USBD_ClassTypeDef
{
    uint8_t (*Init)(USBD_HandleTypeDef* pdev, uint8_t cfgidx);
    uint8_t (*DeInit)(USBD_HandleTypeDef* pdev, uint8_t cfgidx);
    uint8_t (*Setup)(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req);
    uint8_t (*EP0_TxSent)(USBD_HandleTypeDef* pdev);
    uint8_t (*EP0_RxReady)(USBD_HandleTypeDef* pdev);
    uint8_t (*DataIn)(USBD_HandleTypeDef* pdev, uint8_t epnum);
    uint8_t (*DataOut)(USBD_HandleTypeDef* pdev, uint8_t epnum);
    const uint8_t* (*GetFSConfigDescriptor)(uint16_t* length);
    const uint8_t* (*GetDeviceQualifierDescriptor)(uint16_t* length);
};

// The descriptors of the device; each returns the bytes and their length.
struct USBD_DescriptorsTypeDef
{
    const uint8_t* (*GetDeviceDescriptor)(uint16_t* length);
    const uint8_t* (*GetLangIDStrDescriptor)(uint16_t* length);
    const uint8_t* (*GetManufacturerStrDescriptor)(uint16_t* length);
    const uint8_t* (*GetProductStrDescriptor)(uint16_t* length);
    const uint8_t* (*GetSerialStrDescriptor)(uint16_t* length);
    const uint8_t* (*GetConfigurationStrDescriptor)(uint16_t* length);
    const uint8_t* (*GetInterfaceStrDescriptor)(uint16_t* length);
};

struct UsbdEndpointState
{
    bool open = false;
    uint16_t maxPacket = 0;
    uint32_t totalLength = 0; // of the transfer last started
};

struct USBD_HandleTypeDef
{
    uint8_t id = 0;
    UsbdState dev_state = UsbdState::Default;
    UsbdState dev_old_state = UsbdState::Default;
    uint8_t dev_address = 0;
    uint8_t dev_config = 0;
    bool remoteWakeup = false;

    UsbdEp0State ep0_state = UsbdEp0State::Idle;
    uint32_t ep0_remaining = 0; // bytes still to send / receive in the data stage
    uint32_t ep0_requested = 0; // wLength of the request
    const uint8_t* ep0_txPtr = nullptr;
    uint8_t* ep0_rxPtr = nullptr;
    bool ep0_zlpPending = false;
    bool addressPending = false;
    USBD_SetupReqTypedef request;
    uint8_t ep0Buffer[8] = {}; // small replies of the core (status, configuration)

    UsbdEndpointState ep_in[8];
    UsbdEndpointState ep_out[8];

    const USBD_DescriptorsTypeDef* pDesc = nullptr;
    const USBD_ClassTypeDef* pClass = nullptr;
    void* pClassData = nullptr;
    void* pUserData = nullptr;
    PCD_HandleTypeDef* pData = nullptr;
};

inline constexpr uint8_t USBD_MAX_EP0_SIZE = 64;

// --- set-up ----------------------------------------------------------------------------------
USBD_StatusTypeDef USBD_Init(USBD_HandleTypeDef* pdev, const USBD_DescriptorsTypeDef* desc, uint8_t id,
                             PCD_HandleTypeDef* pcd);
USBD_StatusTypeDef USBD_DeInit(USBD_HandleTypeDef* pdev);
USBD_StatusTypeDef USBD_RegisterClass(USBD_HandleTypeDef* pdev, const USBD_ClassTypeDef* cls);
USBD_StatusTypeDef USBD_Start(USBD_HandleTypeDef* pdev);
USBD_StatusTypeDef USBD_Stop(USBD_HandleTypeDef* pdev);

// --- endpoints, for class drivers ---------------------------------------------------------------
USBD_StatusTypeDef USBD_LL_OpenEP(USBD_HandleTypeDef* pdev, uint8_t epAddr, PcdEpType type, uint16_t mps);
USBD_StatusTypeDef USBD_LL_CloseEP(USBD_HandleTypeDef* pdev, uint8_t epAddr);
USBD_StatusTypeDef USBD_LL_StallEP(USBD_HandleTypeDef* pdev, uint8_t epAddr);
// Drops an OUT packet the controller holds for the endpoint and has not delivered yet.
USBD_StatusTypeDef USBD_LL_FlushEP(USBD_HandleTypeDef* pdev, uint8_t epAddr);
USBD_StatusTypeDef USBD_LL_ClearStallEP(USBD_HandleTypeDef* pdev, uint8_t epAddr);
bool USBD_LL_IsStallEP(USBD_HandleTypeDef* pdev, uint8_t epAddr);
USBD_StatusTypeDef USBD_LL_Transmit(USBD_HandleTypeDef* pdev, uint8_t epAddr, const uint8_t* buffer,
                                    uint32_t length);
USBD_StatusTypeDef USBD_LL_PrepareReceive(USBD_HandleTypeDef* pdev, uint8_t epAddr, uint8_t* buffer,
                                          uint32_t length);
uint32_t USBD_LL_GetRxDataSize(USBD_HandleTypeDef* pdev, uint8_t epAddr);

// --- control transfers, for the Setup callbacks ---------------------------------------------------
// Starts the IN data stage with at most wLength of the bytes (which must stay valid until sent).
USBD_StatusTypeDef USBD_CtlSendData(USBD_HandleTypeDef* pdev, const uint8_t* buffer, uint32_t length);
// Starts the OUT data stage; EP0_RxReady runs when length bytes have arrived.
USBD_StatusTypeDef USBD_CtlPrepareRx(USBD_HandleTypeDef* pdev, uint8_t* buffer, uint32_t length);
// Status stage of a request without data stage.
USBD_StatusTypeDef USBD_CtlSendStatus(USBD_HandleTypeDef* pdev);
// Request error: stalls endpoint 0 until the next SETUP.
void USBD_CtlError(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req);

// Builds a string descriptor (UTF-16LE) from an ASCII text into buffer; returns its length.
uint16_t USBD_GetString(const char* text, uint8_t* buffer, uint16_t bufferSize);
