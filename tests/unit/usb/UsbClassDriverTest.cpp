// The composite, USBTMC and CDC class drivers: routing, endpoint data, zero-length packets,
// notifications and the controller's flow control, through the simulated controller.
#include "UsbDeviceFixture.h"

#include "HalCortex.h"
#include "SimUsbPort.h"
#include "Usb/UsbDevice.h"
#include "Usb/UsbdCdc.h"
#include "Usb/UsbdUsbtmc.h"

using Sim::UsbStatus::Ok;
using Sim::UsbStatus::Pipe;
using Sim::UsbStatus::TimedOut;

namespace
{
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

uint8_t g_txBuffer[kUsbClassBufferSize];
} // namespace

TEST_F(UsbDeviceTest, BulkOutArrivesOnePacketPerCallbackOnEitherFunction)
{
    enumerate();
    const auto data = pattern(150);
    ASSERT_EQ(bulkOut(0x01, data), Ok);
    ASSERT_EQ(g_usb.usbtmcPackets.size(), 3u);
    EXPECT_EQ(g_usb.usbtmcPackets[0].size(), 64u);
    EXPECT_EQ(g_usb.usbtmcPackets[1].size(), 64u);
    EXPECT_EQ(g_usb.usbtmcPackets[2].size(), 22u);
    std::vector<uint8_t> joined;
    for (const auto& p : g_usb.usbtmcPackets)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, data);

    ASSERT_EQ(bulkOut(0x02, bytes("*IDN?\r\n")), Ok);
    ASSERT_EQ(g_usb.cdcPackets.size(), 1u);
    EXPECT_EQ(g_usb.cdcPackets[0], bytes("*IDN?\r\n"));
    EXPECT_EQ(g_usb.usbtmcPackets.size(), 3u);
}

TEST_F(UsbDeviceTest, PacketsWaitWhileTheInterruptIsMaskedAndNoneIsLost)
{
    enumerate();
    HAL_NVIC_DisableIRQ(OTG_FS_IRQn);
    const auto data = pattern(64 * 3 + 5);
    Sim::UsbTransfer t;
    t.endpoint = 0x01;
    t.data = data;
    EXPECT_EQ(m_host.runSync(t, serve, 50), TimedOut); // the host sees NAK
    EXPECT_TRUE(g_usb.usbtmcPackets.empty());
    // The packet the controller took before the mask stays; the host resends the rest.
    HAL_NVIC_EnableIRQ(OTG_FS_IRQn);
    std::vector<uint8_t> rest(data.begin() + 64, data.end());
    ASSERT_EQ(bulkOut(0x01, rest), Ok);
    std::vector<uint8_t> joined;
    for (const auto& p : g_usb.usbtmcPackets)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, data);
}

TEST_F(UsbDeviceTest, BulkInTransferOfAPacketMultipleEndsWithAZeroLengthPacket)
{
    enumerate();
    const auto data = pattern(128);
    std::copy(data.begin(), data.end(), g_txBuffer);
    struct Case
    {
        uint8_t ep;
        uint8_t (*set)(USBD_HandleTypeDef*, uint8_t*, uint32_t);
        uint8_t (*send)(USBD_HandleTypeDef*);
        USBD_ClassStateTypeDef* (*state)();
    };
    const Case cases[] = {
        {0x81, USBD_USBTMC_SetTxBuffer, USBD_USBTMC_TransmitPacket, USBD_USBTMC_State},
        {0x82, USBD_CDC_SetTxBuffer, USBD_CDC_TransmitPacket, USBD_CDC_State},
    };
    for (const Case& c : cases)
    {
        for (uint32_t length : {64u, 128u, 65u, 3u})
        {
            c.set(&hUsbDeviceFS, g_txBuffer, length);
            ASSERT_EQ(c.send(&hUsbDeviceFS), USBD_OK);
            EXPECT_EQ(c.send(&hUsbDeviceFS), USBD_BUSY);
            EXPECT_NE(c.state()->TxState, 0u);
            // A host URB larger than the transfer completes only on a short packet.
            const auto r = bulkIn(c.ep, 1024);
            ASSERT_EQ(r.status, Ok) << int(c.ep) << " " << length;
            EXPECT_EQ(r.data, std::vector<uint8_t>(data.begin(), data.begin() + length));
            serve();
            EXPECT_EQ(c.state()->TxState, 0u);
        }
    }
    // Nothing more follows: the next URB stays pending.
    EXPECT_EQ(bulkIn(0x81, 1024, 30).status, TimedOut);
}

TEST_F(UsbDeviceTest, LineCodingRoundTripAndControlLineState)
{
    enumerate();
    EXPECT_EQ(control(0xA1, CDC_GET_LINE_CODING, 0, 1, 7).data, std::vector<uint8_t>(7, 0));
    const std::vector<uint8_t> coding = {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08}; // 115200 8N1
    ASSERT_EQ(control(0x21, CDC_SET_LINE_CODING, 0, 1, 7, coding).status, Ok);
    EXPECT_EQ(control(0xA1, CDC_GET_LINE_CODING, 0, 1, 7).data, coding);
    EXPECT_EQ(control(0x21, CDC_SET_CONTROL_LINE_STATE, 3, 1, 0).status, Ok);
    EXPECT_EQ(g_usb.cdcControlCodes, (std::vector<uint8_t>{CDC_GET_LINE_CODING, CDC_SET_LINE_CODING,
                                                           CDC_GET_LINE_CODING, CDC_SET_CONTROL_LINE_STATE}));
    EXPECT_EQ(control(0x21, CDC_SET_LINE_CODING, 0, 1, 65, std::vector<uint8_t>(65)).status, Pipe);
    // Data still flows.
    ASSERT_EQ(bulkOut(0x02, bytes("x\n")), Ok);
    EXPECT_EQ(g_usb.cdcPackets.size(), 1u);
}

TEST_F(UsbDeviceTest, ClassRequestsAreRoutedByInterfaceAndEndpoint)
{
    enumerate();
    g_usb.classReply = {1, 2, 3};
    // 0xA1/0x21 is GET_LINE_CODING on interface 1 and an unknown USBTMC request on interface 0.
    control(0xA1, 0x21, 0, 0, 3);
    control(0xA1, 0x21, 0, 1, 7);
    control(0xA1, 0x21, 0, 2, 7);
    control(0xA2, 0x03, 5, 0x81, 2); // endpoint recipient, endpoint 1
    control(0xA2, 0x03, 5, 0x02, 2); // endpoint 2: the CDC function's
    ASSERT_EQ(g_usb.usbtmcRequests.size(), 2u);
    EXPECT_EQ(g_usb.usbtmcRequests[0][0], 0xA1);
    EXPECT_EQ(g_usb.usbtmcRequests[1][0], 0xA2);
    EXPECT_EQ(g_usb.usbtmcRequests[1][4], 0x81);
    EXPECT_EQ(g_usb.cdcControlCodes, (std::vector<uint8_t>{0x21, 0x21, 0x03}));
}

TEST_F(UsbDeviceTest, NotificationsAreQueuedAndLeaveInOrderWithoutTouchingTheCdcFunction)
{
    enumerate();
    std::copy_n(pattern(10).begin(), 10, g_txBuffer);
    USBD_CDC_SetTxBuffer(&hUsbDeviceFS, g_txBuffer, 10);
    ASSERT_EQ(USBD_CDC_TransmitPacket(&hUsbDeviceFS), USBD_OK);

    uint8_t first[2] = {0x85, 0x10};
    uint8_t second[2] = {0x81, 0x50};
    ASSERT_EQ(USBD_USBTMC_TransmitInterrupt(&hUsbDeviceFS, first, 2), USBD_OK);
    ASSERT_EQ(USBD_USBTMC_TransmitInterrupt(&hUsbDeviceFS, second, 2), USBD_OK);
    first[0] = second[0] = 0; // copied: the caller's bytes may change at once
    EXPECT_EQ(bulkIn(0x84, 2).data, (std::vector<uint8_t>{0x85, 0x10}));
    EXPECT_EQ(bulkIn(0x84, 2).data, (std::vector<uint8_t>{0x81, 0x50}));
    EXPECT_EQ(bulkIn(0x84, 2, 20).status, TimedOut);
    EXPECT_NE(USBD_CDC_State()->TxState, 0u); // still sending; its completion is its own
    EXPECT_EQ(bulkIn(0x82, 64).data.size(), 10u);
}

TEST_F(UsbDeviceTest, BusResetEndsATransferAndTheNextEnumerationStartsClean)
{
    enumerate();
    USBD_USBTMC_SetTxBuffer(&hUsbDeviceFS, g_txBuffer, 100);
    ASSERT_EQ(USBD_USBTMC_TransmitPacket(&hUsbDeviceFS), USBD_OK);
    enumerate();
    EXPECT_EQ(USBD_USBTMC_State()->TxState, 0u);
    EXPECT_EQ(bulkIn(0x81, 512, 20).status, TimedOut); // the old transfer is gone
    USBD_USBTMC_SetTxBuffer(&hUsbDeviceFS, g_txBuffer, 5);
    ASSERT_EQ(USBD_USBTMC_TransmitPacket(&hUsbDeviceFS), USBD_OK);
    EXPECT_EQ(bulkIn(0x81, 512).data.size(), 5u);
}
