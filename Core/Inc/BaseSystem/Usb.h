// The USB transport of the remote channels: the USBTMC message layer (bulk headers, replies,
// class requests, USB488 notifications) and the raw bytes of the CDC function.
#pragma once

#include <cstdint>

class RemoteChannel;
class RemoteChannelUsbtmc;
struct USBD_HandleTypeDef;
struct USBD_SetupReqTypedef;

class Usb
{
public:
    static constexpr int kCdcPacketSize = 64;
    static constexpr uint32_t kResponseSize = 24;

    // One received CDC packet (USB interrupt).
    static void handleReceiveCdc(char* data, int length);
    // Sends the unsent bytes of the CDC channel (main loop).
    static void handleTransmitCdc();
    // Sends the next DEV_DEP_MSG_IN transfer of the USBTMC channel when the host asked for one
    // (main loop).
    static void handleTransmitUsbtmc();
    // A class request on the USBTMC interface (USB interrupt).
    static uint8_t handleUsbtmcClassRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req);
    // The bulk-IN transfer of the USBTMC function has completed (USB interrupt).
    static void handleUsbtmcTransmitComplete();
    // The USBTMC function lost its configuration: drop what the host had under way.
    static void handleUsbtmcReset();
    // Delivers a packet held back while the command queue was full; false while it still waits.
    static bool releaseHeldUsbtmc();
    // Mask and unmask the USB interrupt.
    static void EnableIRQ();
    static void DisableIRQ();

    // Bulk-OUT assembly of the message being received (zero while none is).
    static uint32_t m_nBytesExpected;
    static uint32_t m_nBytesReceived;
    // Class request replies are sent from here.
    static uint8_t response[kResponseSize];
};

// Entries from the interface callbacks.
void UsbHandleReceiveCdc(char* data, int length);
int UsbHandleReceiveUsbtmc(uint8_t* packet, uint32_t length);
uint8_t UsbHandleUsbtmcClassRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req);
