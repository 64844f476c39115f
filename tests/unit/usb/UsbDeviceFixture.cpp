#include "UsbDeviceFixture.h"

#include "HalCortex.h"
#include "SimUsbPort.h"
#include "Usb/UsbDevice.h"
#include "Usb/UsbdCdc.h"
#include "Usb/UsbdComposite.h"
#include "Usb/UsbdDesc.h"
#include "Usb/UsbdUsbtmc.h"

UsbRecorder g_usb;

namespace
{
uint8_t g_tmcRx[kUsbClassBufferSize], g_cdcRx[kUsbClassBufferSize];

int8_t tmcInit()
{
    USBD_USBTMC_SetRxBuffer(&hUsbDeviceFS, g_tmcRx);
    return 0;
}
int8_t cdcInit()
{
    USBD_CDC_SetRxBuffer(&hUsbDeviceFS, g_cdcRx);
    return 0;
}
int8_t none()
{
    return 0;
}
int8_t tmcReceive(uint8_t* buf, uint32_t* len)
{
    USBD_USBTMC_ReceivePacket(&hUsbDeviceFS);
    g_usb.usbtmcPackets.emplace_back(buf, buf + *len);
    return 0;
}
int8_t cdcReceive(uint8_t* buf, uint32_t* len)
{
    USBD_CDC_ReceivePacket(&hUsbDeviceFS);
    g_usb.cdcPackets.emplace_back(buf, buf + *len);
    return 0;
}
int8_t cdcControl(uint8_t cmd, uint8_t*, uint16_t)
{
    g_usb.cdcControlCodes.push_back(cmd);
    return 0;
}
uint8_t tmcClassRequest(USBD_HandleTypeDef* pdev, USBD_SetupReqTypedef* req)
{
    g_usb.usbtmcRequests.push_back({req->bmRequest, req->bRequest, static_cast<uint8_t>(req->wValue),
                                    static_cast<uint8_t>(req->wValue >> 8), static_cast<uint8_t>(req->wIndex),
                                    static_cast<uint8_t>(req->wIndex >> 8)});
    if (!g_usb.classReply.empty())
        USBD_CtlSendData(pdev, g_usb.classReply.data(), static_cast<uint32_t>(g_usb.classReply.size()));
    return USBD_OK;
}

const USBD_Class_ItfTypeDef kTmcItf = {tmcInit, none, nullptr, tmcReceive, nullptr, tmcClassRequest};
const USBD_Class_ItfTypeDef kCdcItf = {cdcInit, none, cdcControl, cdcReceive, nullptr, nullptr};
} // namespace

void UsbDeviceTest::SetUp()
{
    FirmwareTest::SetUp();
    g_usb = UsbRecorder{};
    Sim::UsbPort::resetModel();
    ASSERT_EQ(USBD_Init(&hUsbDeviceFS, &FS_Desc, 0, &hpcd_USB_OTG_FS), USBD_OK);
    ASSERT_EQ(USBD_RegisterClass(&hUsbDeviceFS, &USBD_COMPOSITE), USBD_OK);
    ASSERT_EQ(USBD_Composite_RegisterInterfaces(&hUsbDeviceFS, &kCdcItf, &kTmcItf), USBD_OK);
    ASSERT_EQ(USBD_Start(&hUsbDeviceFS), USBD_OK);
    HAL_NVIC_EnableIRQ(OTG_FS_IRQn);
}

void UsbDeviceTest::TearDown()
{
    m_host.cancelAll();
    HAL_NVIC_DisableIRQ(OTG_FS_IRQn);
    USBD_DeInit(&hUsbDeviceFS);
    Sim::UsbPort::resetModel();
    FirmwareTest::TearDown();
}

void UsbDeviceTest::serve()
{
    Sim::serviceInterrupts();
}

UsbDeviceTest::Result UsbDeviceTest::control(uint8_t bm, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                             uint16_t wLength, std::vector<uint8_t> out)
{
    Sim::UsbTransfer t;
    t.type = Sim::UsbTransferType::Control;
    t.setup = Sim::usbSetupPacket(bm, bRequest, wValue, wIndex, wLength);
    out.resize(bm & 0x80 ? 0 : wLength);
    t.data = std::move(out);
    m_host.runSync(t, serve, 200);
    return {t.status, t.data};
}

UsbDeviceTest::Result UsbDeviceTest::bulkIn(uint8_t ep, uint32_t length, unsigned rounds)
{
    Sim::UsbTransfer t;
    t.endpoint = ep;
    t.length = length;
    m_host.runSync(t, serve, rounds);
    return {t.status, t.data};
}

int UsbDeviceTest::bulkOut(uint8_t ep, std::vector<uint8_t> data, bool zeroPacket, unsigned rounds)
{
    Sim::UsbTransfer t;
    t.endpoint = ep;
    t.data = std::move(data);
    t.zeroPacket = zeroPacket;
    return m_host.runSync(t, serve, rounds);
}

void UsbDeviceTest::enumerate()
{
    m_host.busReset(1);
    for (int i = 0; i < 100 && m_host.queued(); ++i)
    {
        m_host.poll();
        serve();
    }
    ASSERT_EQ(Sim::UsbPort::address(), 1);
    ASSERT_EQ(control(0x00, 9, 1, 0, 0).status, 0);
}
