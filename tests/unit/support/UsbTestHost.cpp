#include "UsbTestHost.h"

#include "SimUsbPort.h"

#include <memory>

namespace
{
int runControl(Sim::UsbHostController& host, uint8_t bm, uint8_t request, uint16_t value, uint16_t index,
               std::vector<uint8_t> data = {})
{
    Sim::UsbTransfer t;
    t.type = Sim::UsbTransferType::Control;
    t.setup = Sim::usbSetupPacket(bm, request, value, index, static_cast<uint16_t>(data.size()));
    t.data = std::move(data);
    return host.runSync(
        t, [] { Sim::serviceInterrupts(); }, 500);
}
} // namespace

bool UsbTestHost::attach()
{
    if (!Sim::UsbPort::attached())
        return false;
    m_host.busReset(1);
    if (runControl(m_host, 0x00, 9, 1, 0) != Sim::UsbStatus::Ok)
        return false;
    runControl(m_host, 0x21, 0x20, 0, 1, {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08});
    runControl(m_host, 0x21, 0x22, 3, 1);
    m_attached = true;
    for (int i = 0; i < 4; ++i)
        submitCdcReader();
    schedulePump();
    return true;
}

void UsbTestHost::detach()
{
    if (!m_attached)
        return;
    m_attached = false;
    Sim::cancel(m_pump);
    m_host.cancelAll();
}

void UsbTestHost::submitCdcReader()
{
    auto t = std::make_unique<Sim::UsbTransfer>();
    t->endpoint = 0x82;
    t->length = 512;
    t->onComplete = [this](Sim::UsbTransfer& done)
    {
        m_cdc.append(done.data.begin(), done.data.end());
        if (m_attached && done.status == Sim::UsbStatus::Ok)
            submitCdcReader();
    };
    m_host.submit(std::move(t));
}

void UsbTestHost::schedulePump()
{
    m_pump = Sim::schedule(Sim::nowNs() + m_pumpNs,
                           [this]
                           {
                               if (!m_attached)
                                   return;
                               m_host.poll();
                               schedulePump();
                           });
}

void UsbTestHost::pump()
{
    m_host.poll();
    Sim::serviceInterrupts();
    m_host.poll();
}

std::string UsbTestHost::takeCdc()
{
    for (int i = 0; i < 8; ++i)
        pump();
    std::string out;
    out.swap(m_cdc);
    return out;
}

bool UsbTestHost::sendCdc(const std::string& bytes)
{
    Sim::UsbTransfer t;
    t.endpoint = 0x02;
    t.data.assign(bytes.begin(), bytes.end());
    return m_host.runSync(
               t, [] { Sim::serviceInterrupts(); }, 2000) == Sim::UsbStatus::Ok;
}

std::vector<uint8_t> usbtmcBulkHeader(uint8_t msgId, uint8_t tag, uint32_t size, uint8_t attributes,
                                      uint8_t termChar)
{
    std::vector<uint8_t> h = {msgId, tag, static_cast<uint8_t>(~tag), 0};
    for (int i = 0; i < 4; ++i)
        h.push_back(static_cast<uint8_t>(size >> (8 * i)));
    h.push_back(attributes);
    h.push_back(termChar);
    h.resize(12, 0);
    return h;
}
