// A USB host for tests of the started firmware: enumerates the device the way the built-in host
// does and carries the CDC function's bytes, all on the test thread. While it is attached, every
// wait of the firmware lets the host take packets, as a PC keeps polling a real device.
#pragma once

#include "SimBoard.h"
#include "SimUsbHost.h"

#include <cstdint>
#include <string>
#include <vector>

class UsbTestHost
{
public:
    // pumpNs: how often the host polls the bus while the firmware runs.
    explicit UsbTestHost(uint64_t pumpNs = 100'000) : m_pumpNs(pumpNs) {}

    // Enumerates and configures the device (the firmware must have started it).
    bool attach();
    void detach();
    ~UsbTestHost() { detach(); }

    // What the device sent on the CDC function since the last call.
    std::string takeCdc();
    // Sends bytes on the CDC function (bulk OUT 0x02) and runs the bus until they are taken.
    bool sendCdc(const std::string& bytes);
    // One round of the bus and the firmware's interrupts.
    void pump();

    Sim::UsbHostController& controller() { return m_host; }

private:
    void submitCdcReader();
    void schedulePump();

    Sim::UsbHostController m_host;
    std::string m_cdc;
    uint64_t m_pumpNs;
    Sim::EventId m_pump = 0;
    bool m_attached = false;
};

// A USBTMC bulk header: MsgID, bTag and its inverse, TransferSize, bmTransferAttributes, TermChar.
std::vector<uint8_t> usbtmcBulkHeader(uint8_t msgId, uint8_t tag, uint32_t size, uint8_t attributes = 1,
                                      uint8_t termChar = 0);
