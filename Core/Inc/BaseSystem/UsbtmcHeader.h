// The 12-byte USBTMC bulk headers (little-endian, as on the wire).
#pragma once

#include <cstdint>
#include <cstring>

struct UsbtmcBulkHeader
{
    uint8_t MsgID;
    uint8_t bTag;
    uint8_t bTagInverse;
    uint8_t reserved;
    uint32_t TransferSize;
    uint8_t bmTransferAttributes;
    uint8_t TermChar;
    uint8_t reserved2[2];

    static UsbtmcBulkHeader from(const uint8_t* bytes)
    {
        UsbtmcBulkHeader h;
        std::memcpy(&h, bytes, sizeof h);
        return h;
    }
    bool tagValid() const { return static_cast<uint8_t>(~bTag) == bTagInverse; }
};
static_assert(sizeof(UsbtmcBulkHeader) == 12);

using UsbtmcBulkOutHeader = UsbtmcBulkHeader;
using UsbtmcBulkInHeader = UsbtmcBulkHeader;

namespace Usbtmc
{
inline constexpr uint8_t DEV_DEP_MSG_OUT = 1;
inline constexpr uint8_t REQUEST_DEV_DEP_MSG_IN = 2;
inline constexpr uint8_t DEV_DEP_MSG_IN = 2;
inline constexpr uint8_t kEom = 0x01;
inline constexpr uint8_t kTermCharEnabled = 0x02;
inline constexpr uint32_t kHeaderSize = 12;
} // namespace Usbtmc
