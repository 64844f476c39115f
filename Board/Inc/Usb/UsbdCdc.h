// The CDC ACM class driver: communication interface 1 with an interrupt IN (notification)
// endpoint, data interface 2 with a bulk OUT and a bulk IN endpoint.
#pragma once

#include "BoardMap.h"
#include "Usb/UsbdClass.h"

inline constexpr uint8_t CDC_OUT_EP = BoardMap::Usb::kCdcOutEp;
inline constexpr uint8_t CDC_IN_EP = BoardMap::Usb::kCdcInEp;
inline constexpr uint8_t CDC_CMD_EP = BoardMap::Usb::kCdcNotificationEp;
inline constexpr uint16_t CDC_CMD_PACKET_SIZE = 8;

// Class requests.
inline constexpr uint8_t CDC_SET_LINE_CODING = 0x20;
inline constexpr uint8_t CDC_GET_LINE_CODING = 0x21;
inline constexpr uint8_t CDC_SET_CONTROL_LINE_STATE = 0x22;

uint8_t USBD_CDC_Init(USBD_HandleTypeDef* pdev, uint8_t cfgidx);
uint8_t USBD_CDC_DeInit(USBD_HandleTypeDef* pdev, uint8_t cfgidx);
uint8_t USBD_CDC_Setup(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req);
uint8_t USBD_CDC_EP0_RxReady(USBD_HandleTypeDef* pdev);
uint8_t USBD_CDC_DataIn(USBD_HandleTypeDef* pdev, uint8_t epnum);
uint8_t USBD_CDC_DataOut(USBD_HandleTypeDef* pdev, uint8_t epnum);

void USBD_CDC_RegisterInterface(const USBD_Class_ItfTypeDef* fops);
uint8_t USBD_CDC_SetTxBuffer(USBD_HandleTypeDef* pdev, uint8_t* buffer, uint32_t length);
uint8_t USBD_CDC_SetRxBuffer(USBD_HandleTypeDef* pdev, uint8_t* buffer);
uint8_t USBD_CDC_TransmitPacket(USBD_HandleTypeDef* pdev);
uint8_t USBD_CDC_ReceivePacket(USBD_HandleTypeDef* pdev);
USBD_ClassStateTypeDef* USBD_CDC_State();
