// USB device controller (full-speed OTG peripheral in device mode): the operations the device
// core needs and the events it receives.
//
// Endpoint addresses carry the direction in bit 7 (0x81 = endpoint 1 IN). A transfer started with
// HAL_PCD_EP_Transmit or HAL_PCD_EP_Receive runs in packets of the endpoint's maximum packet size;
// its buffer belongs to the controller until the matching DataIn/DataOut callback, which runs in
// the controller's interrupt (OTG_FS_IRQHandler -> HAL_PCD_IRQHandler).
#pragma once

#include "HalDef.h"

enum class PcdEpType : uint8_t
{
    Control = 0,
    Isochronous = 1,
    Bulk = 2,
    Interrupt = 3,
};

struct PCD_HandleTypeDef
{
    Peripheral Instance = Peripheral::None;
    uint8_t Setup[8] = {}; // the last SETUP packet, valid in HAL_PCD_SetupStageCallback
    void* pData = nullptr; // the device core that owns the controller
};

HAL_StatusTypeDef HAL_PCD_Init(PCD_HandleTypeDef* hpcd);
HAL_StatusTypeDef HAL_PCD_DeInit(PCD_HandleTypeDef* hpcd);
// Start connects the pull-up (the host sees the device); Stop disconnects it.
HAL_StatusTypeDef HAL_PCD_Start(PCD_HandleTypeDef* hpcd);
HAL_StatusTypeDef HAL_PCD_Stop(PCD_HandleTypeDef* hpcd);
HAL_StatusTypeDef HAL_PCD_SetAddress(PCD_HandleTypeDef* hpcd, uint8_t address);

HAL_StatusTypeDef HAL_PCD_EP_Open(PCD_HandleTypeDef* hpcd, uint8_t epAddr, uint16_t maxPacketSize,
                                  PcdEpType type);
HAL_StatusTypeDef HAL_PCD_EP_Close(PCD_HandleTypeDef* hpcd, uint8_t epAddr);
// A stalled endpoint answers every token with STALL until cleared (endpoint 0: until the next SETUP).
HAL_StatusTypeDef HAL_PCD_EP_SetStall(PCD_HandleTypeDef* hpcd, uint8_t epAddr);
HAL_StatusTypeDef HAL_PCD_EP_ClrStall(PCD_HandleTypeDef* hpcd, uint8_t epAddr);
bool HAL_PCD_EP_IsStalled(PCD_HandleTypeDef* hpcd, uint8_t epAddr);
// IN: sends length bytes (length 0: one zero-length packet). Gives HAL_BUSY while a transfer runs.
HAL_StatusTypeDef HAL_PCD_EP_Transmit(PCD_HandleTypeDef* hpcd, uint8_t epAddr, const uint8_t* buffer,
                                      uint32_t length);
// OUT: accepts packets into buffer until a short packet arrives or length bytes are stored.
HAL_StatusTypeDef HAL_PCD_EP_Receive(PCD_HandleTypeDef* hpcd, uint8_t epAddr, uint8_t* buffer,
                                     uint32_t length);
// OUT: drops a packet the controller has taken but not yet handed to the firmware; the endpoint
// stays armed. (IN endpoints: HAL_ERROR.)
HAL_StatusTypeDef HAL_PCD_EP_Flush(PCD_HandleTypeDef* hpcd, uint8_t epAddr);
// Bytes stored by the last completed OUT transfer of the endpoint.
uint32_t HAL_PCD_EP_GetRxCount(PCD_HandleTypeDef* hpcd, uint8_t epAddr);

// Serves the controller's pending events; called by the interrupt vector.
void HAL_PCD_IRQHandler(PCD_HandleTypeDef* hpcd);

// Provided by the device core; called from HAL_PCD_IRQHandler.
void HAL_PCD_ResetCallback(PCD_HandleTypeDef* hpcd);
void HAL_PCD_SetupStageCallback(PCD_HandleTypeDef* hpcd);
void HAL_PCD_DataOutStageCallback(PCD_HandleTypeDef* hpcd, uint8_t epNum);
void HAL_PCD_DataInStageCallback(PCD_HandleTypeDef* hpcd, uint8_t epNum);
void HAL_PCD_SuspendCallback(PCD_HandleTypeDef* hpcd);
void HAL_PCD_ResumeCallback(PCD_HandleTypeDef* hpcd);
void HAL_PCD_DisconnectCallback(PCD_HandleTypeDef* hpcd);
