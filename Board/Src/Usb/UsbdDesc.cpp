#include "Usb/UsbdDesc.h"

#include "BaseSystem/SerialNumber.h"
#include "BaseSystem/UsbIds.h"

#include <cstring>

namespace
{
constexpr uint8_t lo(uint16_t v)
{
    return static_cast<uint8_t>(v & 0xFF);
}
constexpr uint8_t hi(uint16_t v)
{
    return static_cast<uint8_t>(v >> 8);
}

// clang-format off
const uint8_t kDeviceDescriptor[kUsbDeviceDescriptorLength] = {
    18, UsbReq::kDescDevice, 0x00, 0x02, // bcdUSB 2.00
    0x00, 0x00, 0x00,                    // class in the interfaces
    64,                                  // bMaxPacketSize0
    lo(kUsbVendorId), hi(kUsbVendorId), lo(kUsbProductId), hi(kUsbProductId),
    0x00, 0x02, // bcdDevice 2.00
    1, 2, 3,    // manufacturer, product, serial number strings
    1,          // bNumConfigurations
};
// clang-format on

// clang-format off
const uint8_t kLangIdDescriptor[4] = {4, UsbReq::kDescString, 0x09, 0x04};

// Room for the longest text below.
uint8_t g_stringBuffer[64];
uint8_t g_serialDescriptor[kUsbSerialDescriptorSize];

const uint8_t* stringOf(const char* text, uint16_t* length)
{
    *length = USBD_GetString(text, g_stringBuffer, sizeof g_stringBuffer);
    return g_stringBuffer;
}
} // namespace

const uint8_t* USBD_FS_DeviceDescriptor(uint16_t* length)
{
    *length = sizeof kDeviceDescriptor;
    return kDeviceDescriptor;
}

const uint8_t* USBD_FS_LangIDStrDescriptor(uint16_t* length)
{
    *length = sizeof kLangIdDescriptor;
    return kLangIdDescriptor;
}

const uint8_t* USBD_FS_ManufacturerStrDescriptor(uint16_t* length) { return stringOf("Tarnwick", length); }
const uint8_t* USBD_FS_ProductStrDescriptor(uint16_t* length) { return stringOf("VELIR", length); }
const uint8_t* USBD_FS_ConfigStrDescriptor(uint16_t* length) { return stringOf("Standard Config", length); }
const uint8_t* USBD_FS_InterfaceStrDescriptor(uint16_t* length) { return stringOf("USBTMC Interface", length); }

// The serial number sits in a fixed 26-byte descriptor. bLength counts only the code units the
// serial number fills: hosts that do not stop at a NUL code unit (pyusb, and with it every
// VISA resource match on the serial) would otherwise see six trailing NULs in the text.
const uint8_t* USBD_FS_SerialStrDescriptor(uint16_t* length)
{
    char serial[kSerialNoLength + 1] = {};
    GetSerialNo(serial);
    std::memset(g_serialDescriptor, 0, sizeof g_serialDescriptor);
    size_t chars = std::strlen(serial);
    if (chars > (kUsbSerialDescriptorSize - 2) / 2)
        chars = (kUsbSerialDescriptorSize - 2) / 2;
    for (size_t i = 0; i < chars; ++i)
        g_serialDescriptor[2 + 2 * i] = static_cast<uint8_t>(serial[i]);
    g_serialDescriptor[0] = static_cast<uint8_t>(2 + 2 * chars);
    g_serialDescriptor[1] = UsbReq::kDescString;
    *length = g_serialDescriptor[0];
    return g_serialDescriptor;
}

const USBD_DescriptorsTypeDef FS_Desc = {
    USBD_FS_DeviceDescriptor,       USBD_FS_LangIDStrDescriptor,  USBD_FS_ManufacturerStrDescriptor,
    USBD_FS_ProductStrDescriptor,   USBD_FS_SerialStrDescriptor,  USBD_FS_ConfigStrDescriptor,
    USBD_FS_InterfaceStrDescriptor,
};
// clang-format on
