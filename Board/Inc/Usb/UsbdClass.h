// What the USBTMC and the CDC class drivers share: the interface callback table through which the
// transport receives and sends, and the state each class keeps.
#pragma once

#include "Usb/UsbdCore.h"

#include <cstdint>

// Interface callbacks of one function. Receive gets every bulk-OUT packet; ClassRequest (USBTMC
// only) gets the class requests of the interface.
struct USBD_Class_ItfTypeDef
{
    int8_t (*Init)();
    int8_t (*DeInit)();
    int8_t (*Control)(uint8_t cmd, uint8_t* pbuf, uint16_t length);
    int8_t (*Receive)(uint8_t* buf, uint32_t* len);
    int8_t (*TransmitCplt)(uint8_t* buf, uint32_t* len, uint8_t epnum);
    uint8_t (*ClassRequest)(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req);
};

inline constexpr uint16_t kUsbBulkPacketSize = 64;
inline constexpr uint32_t kUsbClassBufferSize = 2048;

struct USBD_ClassStateTypeDef
{
    uint32_t data[128]; // class request data stage
    uint8_t CmdOpCode;
    uint8_t CmdLength;
    uint8_t* RxBuffer;
    uint8_t* TxBuffer;
    uint32_t RxLength;
    uint32_t TxLength;
    volatile uint32_t TxState; // non-zero while a bulk-IN transfer runs
    volatile uint32_t RxState;
};

// The standard requests a class answers for its interface (and the endpoint requests the core
// passes on): GET_STATUS, GET_INTERFACE, SET_INTERFACE (alternate setting 0), CLEAR_FEATURE.
uint8_t USBD_Class_StandardRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req,
                                   USBD_ClassStateTypeDef* state);

// The bulk pipes of a class, which both classes offer under their own names: a transfer of the
// transmit buffer on inEp, a packet into the receive buffer on outEp, the received packet handed
// to the interface's Receive.
uint8_t USBD_Class_TransmitPacket(USBD_HandleTypeDef* pdev, USBD_ClassStateTypeDef* state, bool open,
                                  uint8_t inEp);
uint8_t USBD_Class_ReceivePacket(USBD_HandleTypeDef* pdev, USBD_ClassStateTypeDef* state, bool open,
                                 uint8_t outEp);
void USBD_Class_DeliverPacket(USBD_HandleTypeDef* pdev, USBD_ClassStateTypeDef* state,
                              const USBD_Class_ItfTypeDef* fops, uint8_t epnum);
