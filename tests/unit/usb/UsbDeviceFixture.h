// The composite device on the simulated controller, with a host controller driven from the test
// thread and interface callbacks that record what the class drivers hand over.
#pragma once

#include "FirmwareTest.h"
#include "SimUsbHost.h"

#include <cstdint>
#include <string>
#include <vector>

struct UsbRecorder
{
    std::vector<std::vector<uint8_t>> usbtmcPackets;
    std::vector<std::vector<uint8_t>> cdcPackets;
    std::vector<std::vector<uint8_t>> usbtmcRequests; // SETUP bytes of USBTMC class requests
    std::vector<uint8_t> cdcControlCodes;
    std::vector<uint8_t> classReply; // what the USBTMC class-request stub answers (empty: none)
};
extern UsbRecorder g_usb;

class UsbDeviceTest : public FirmwareTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves the firmware's pending USB interrupt (the seam call a running firmware would make).
    static void serve();
    struct Result
    {
        int status;
        std::vector<uint8_t> data;
    };
    Result control(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                   uint16_t wLength, std::vector<uint8_t> out = {});
    Result bulkIn(uint8_t ep, uint32_t length, unsigned rounds = 200);
    int bulkOut(uint8_t ep, std::vector<uint8_t> data, bool zeroPacket = false, unsigned rounds = 200);
    // Reset, address 1 and configuration 1.
    void enumerate();
    static std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

    Sim::UsbHostController m_host;
};
