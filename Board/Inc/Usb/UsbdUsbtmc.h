// The USBTMC/USB488 class driver: interface 0 with a bulk OUT, a bulk IN and an interrupt IN
// (notification) endpoint.
#pragma once

#include "BoardMap.h"
#include "Usb/UsbdClass.h"

inline constexpr uint8_t USBTMC_OUT_EP = BoardMap::Usb::kUsbtmcOutEp;
inline constexpr uint8_t USBTMC_IN_EP = BoardMap::Usb::kUsbtmcInEp;
inline constexpr uint8_t USBTMC_INT_EP = BoardMap::Usb::kUsbtmcInterruptEp;
inline constexpr uint16_t USBTMC_INT_PACKET_SIZE = 2;

uint8_t USBD_USBTMC_Init(USBD_HandleTypeDef* pdev, uint8_t cfgidx);
uint8_t USBD_USBTMC_DeInit(USBD_HandleTypeDef* pdev, uint8_t cfgidx);
uint8_t USBD_USBTMC_Setup(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req);
uint8_t USBD_USBTMC_DataIn(USBD_HandleTypeDef* pdev, uint8_t epnum);
uint8_t USBD_USBTMC_DataOut(USBD_HandleTypeDef* pdev, uint8_t epnum);

void USBD_USBTMC_RegisterInterface(const USBD_Class_ItfTypeDef* fops);
uint8_t USBD_USBTMC_SetTxBuffer(USBD_HandleTypeDef* pdev, uint8_t* buffer, uint32_t length);
uint8_t USBD_USBTMC_SetRxBuffer(USBD_HandleTypeDef* pdev, uint8_t* buffer);
// Starts the bulk-IN transfer of the transmit buffer; USBD_BUSY while one runs.
uint8_t USBD_USBTMC_TransmitPacket(USBD_HandleTypeDef* pdev);
// Arms the bulk-OUT endpoint for one packet into the receive buffer.
uint8_t USBD_USBTMC_ReceivePacket(USBD_HandleTypeDef* pdev);
// Queues a notification (at most 2 bytes, copied) for the interrupt-IN endpoint; USBD_BUSY when
// the queue is full.
uint8_t USBD_USBTMC_TransmitInterrupt(USBD_HandleTypeDef* pdev, const uint8_t* data, uint16_t length);
// The class state (busy flag of the bulk-IN endpoint and the buffers).
USBD_ClassStateTypeDef* USBD_USBTMC_State();
