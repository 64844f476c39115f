// The USB transport of the remote channels (the CDC half; the USBTMC half joins it with the USB
// device).
#pragma once

#include <cstdint>

class RemoteChannel;

class Usb
{
public:
    static constexpr int kCdcPacketSize = 64;

    // One received CDC packet (USB interrupt).
    static void handleReceiveCdc(char* data, int length);
    // Sends the unsent bytes of the CDC channel (main loop).
    static void handleTransmitCdc();
    // Mask and unmask the USB interrupt.
    static void EnableIRQ();
    static void DisableIRQ();
};

// Entry from the CDC interface callback.
void UsbHandleReceiveCdc(char* data, int length);
