// Enumeration, standard requests and control transfers of the device core, seen from the host.
#include "UsbDeviceFixture.h"

#include "BaseSystem/SerialNumber.h"
#include "BaseSystem/UsbIds.h"
#include "SimUsbPort.h"

#include <cstring>

using Sim::UsbStatus::Ok;
using Sim::UsbStatus::Pipe;

namespace
{
std::string utf16Text(const std::vector<uint8_t>& d)
{
    std::string s;
    for (size_t i = 2; i + 1 < d.size() && i < d[0]; i += 2)
        s.push_back(static_cast<char>(d[i]));
    return s;
}
} // namespace

TEST_F(UsbDeviceTest, DeviceDescriptorOnTheDefaultAddressAsLinuxAsksForIt)
{
    m_host.busReset(0); // no address yet
    const auto r = control(0x80, 6, 0x0100, 0, 64);
    ASSERT_EQ(r.status, Ok);
    ASSERT_EQ(r.data.size(), 18u);
    EXPECT_EQ(r.data[0], 18);
    EXPECT_EQ(r.data[1], 1);
    EXPECT_EQ(r.data[2] | r.data[3] << 8, 0x0200); // bcdUSB 2.00: no BOS asked for
    EXPECT_EQ(r.data[7], 64);
    EXPECT_EQ(r.data[8] | r.data[9] << 8, kUsbVendorId);
    EXPECT_EQ(r.data[10] | r.data[11] << 8, kUsbProductId);
    EXPECT_EQ(r.data[12] | r.data[13] << 8, 0x0200);
    EXPECT_EQ(r.data[14], 1);
    EXPECT_EQ(r.data[15], 2);
    EXPECT_EQ(r.data[16], 3);
    EXPECT_EQ(r.data[17], 1);
}

TEST_F(UsbDeviceTest, AddressTakesEffectAfterTheStatusStage)
{
    m_host.busReset(7);
    for (int i = 0; i < 50 && m_host.queued(); ++i)
    {
        m_host.poll();
        serve();
    }
    EXPECT_EQ(Sim::UsbPort::address(), 7);
    // Configuration needs an address: on the default address it is refused.
    m_host.busReset(0);
    EXPECT_EQ(control(0x00, 9, 1, 0, 0).status, Pipe);
}

TEST_F(UsbDeviceTest, ConfigurationDescriptorIsTheWhole105ByteComposite)
{
    enumerate();
    const auto head = control(0x80, 6, 0x0200, 0, 9);
    ASSERT_EQ(head.status, Ok);
    ASSERT_EQ(head.data.size(), 9u);
    EXPECT_EQ(head.data[2] | head.data[3] << 8, 105);
    const auto all = control(0x80, 6, 0x0200, 0, 255);
    ASSERT_EQ(all.status, Ok);
    ASSERT_EQ(all.data.size(), 105u);
    // Walk the descriptors: their lengths add up, interfaces and endpoints as the functions need.
    std::vector<std::pair<uint8_t, uint8_t>> seen; // type, first field
    for (size_t i = 0; i < all.data.size(); i += all.data[i])
    {
        ASSERT_GT(all.data[i], 1);
        seen.emplace_back(all.data[i + 1], all.data[i + 2]);
    }
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {
        {2, 105},  {4, 0},    {5, 0x84}, {5, 0x01}, {5, 0x81}, {0x0B, 1}, {4, 1},    {0x24, 0},
        {0x24, 1}, {0x24, 2}, {0x24, 6}, {5, 0x83}, {4, 2},    {5, 0x02}, {5, 0x82},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(all.data[9 + 5], 0xFE); // interface 0: application specific, USBTMC, USB488
    EXPECT_EQ(all.data[9 + 6], 3);
    EXPECT_EQ(all.data[9 + 7], 1);
    EXPECT_EQ(all.data[7], 0xC0);
    EXPECT_EQ(all.data[8], 250);
}

TEST_F(UsbDeviceTest, StringDescriptors)
{
    enumerate();
    const auto lang = control(0x80, 6, 0x0300, 0, 254);
    ASSERT_EQ(lang.status, Ok);
    EXPECT_EQ(lang.data, (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    const std::pair<uint8_t, const char*> texts[] = {
        {1, "Tarnwick"}, {2, "VELIR"}, {4, "Standard Config"}, {5, "USBTMC Interface"}};
    for (const auto& [index, text] : texts)
    {
        const auto r = control(0x80, 6, static_cast<uint16_t>(0x0300 | index), 0x0409, 254);
        ASSERT_EQ(r.status, Ok) << int(index);
        EXPECT_EQ(r.data.size(), r.data[0]);
        EXPECT_EQ(utf16Text(r.data), text);
    }
    EXPECT_EQ(control(0x80, 6, 0x0306, 0x0409, 254).status, Pipe);
}

TEST_F(UsbDeviceTest, SerialStringCarriesOnlyTheSerialNumberCharacters)
{
    enumerate();
    char serial[kSerialNoLength + 1];
    GetSerialNo(serial);
    const auto r = control(0x80, 6, 0x0303, 0x0409, 254);
    ASSERT_EQ(r.status, Ok);
    EXPECT_EQ(r.data.size(), 2 + 2 * std::strlen(serial));
    EXPECT_EQ(r.data[0], r.data.size());
    EXPECT_EQ(utf16Text(r.data), serial);
}

TEST_F(UsbDeviceTest, QualifierAndStandardDeviceRequests)
{
    enumerate();
    const auto q = control(0x80, 6, 0x0600, 0, 10);
    ASSERT_EQ(q.status, Ok);
    EXPECT_EQ(q.data, (std::vector<uint8_t>{10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0}));
    EXPECT_EQ(control(0x80, 8, 0, 0, 1).data, std::vector<uint8_t>{1});      // GET_CONFIGURATION
    EXPECT_EQ(control(0x80, 0, 0, 0, 2).data, (std::vector<uint8_t>{1, 0})); // self-powered
    EXPECT_EQ(control(0x00, 9, 2, 0, 0).status, Pipe);                       // no configuration 2
    EXPECT_EQ(control(0x80, 8, 0, 0, 1).data, std::vector<uint8_t>{1});      // stall cleared by SETUP
    EXPECT_EQ(control(0x80, 6, 0x0700, 0, 9).status, Pipe);                  // other-speed: none
    EXPECT_EQ(control(0x81, 10, 0, 1, 1).data, std::vector<uint8_t>{0});     // GET_INTERFACE
    EXPECT_EQ(control(0x01, 11, 0, 0, 0).status, Ok);                        // SET_INTERFACE alt 0
    EXPECT_EQ(control(0x01, 11, 1, 0, 0).status, Pipe);                      // no alternate 1
}

TEST_F(UsbDeviceTest, InterfaceRequestsNeedAConfiguration)
{
    m_host.busReset(1);
    EXPECT_EQ(control(0xA1, 7, 0, 0, 0x18).status, Pipe);
    EXPECT_TRUE(g_usb.usbtmcRequests.empty());
}

TEST_F(UsbDeviceTest, ControlReadOfAMultipleOf64EndsWithAZeroLengthPacket)
{
    enumerate();
    g_usb.classReply.assign(64, 0x5A);
    const auto r = control(0xA1, 0x40, 0, 0, 200);
    ASSERT_EQ(r.status, Ok);
    EXPECT_EQ(r.data.size(), 64u);
    g_usb.classReply.assign(130, 0x11);
    EXPECT_EQ(control(0xA1, 0x40, 0, 0, 100).data.size(), 100u); // cut to wLength
}

TEST_F(UsbDeviceTest, ClassRequestWithADataStageNobodyAnswersStalls)
{
    enumerate();
    g_usb.classReply.clear();
    EXPECT_EQ(control(0xA1, 0xA0, 1, 0, 1).status, Pipe);
    EXPECT_EQ(control(0xA1, 0xA0, 1, 0, 0).status, Ok);
}

TEST_F(UsbDeviceTest, EndpointHaltSetAndClearedByTheHost)
{
    enumerate();
    EXPECT_EQ(control(0x02, 3, 0, 0x81, 0).status, Ok); // SET_FEATURE(ENDPOINT_HALT)
    EXPECT_EQ(control(0x82, 0, 0, 0x81, 2).data, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(bulkIn(0x81, 64).status, Pipe);
    EXPECT_EQ(control(0x02, 1, 0, 0x81, 0).status, Ok); // CLEAR_FEATURE
    EXPECT_EQ(control(0x82, 0, 0, 0x81, 2).data, (std::vector<uint8_t>{0, 0}));
    // Clearing a halt that is not set is fine too (hosts do it after a clear).
    EXPECT_EQ(control(0x02, 1, 0, 0x84, 0).status, Ok);
    EXPECT_EQ(control(0x02, 1, 0, 0x02, 0).status, Ok);
    EXPECT_EQ(control(0x02, 1, 0, 0x05, 0).status, Pipe); // no such endpoint
}
