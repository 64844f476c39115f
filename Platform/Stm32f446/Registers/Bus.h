// Serial buses and DMA: SPI, I2C, USART, DMA controllers.
#pragma once

#include "Reg.h"

namespace Reg
{
struct Spi
{
    Word CR1, CR2, SR, DR, CRCPR, RXCRCR, TXCRCR, I2SCFGR, I2SPR;
};
VELIR_REG_OFFSET(Spi, DR, 0x0C);
VELIR_REG_OFFSET(Spi, I2SCFGR, 0x1C);
namespace SpiBits
{
inline constexpr uint32_t kCpha = 1u << 0, kCpol = 1u << 1, kMaster = 1u << 2, kEnable = 1u << 6,
                          kLsbFirst = 1u << 7, kSsi = 1u << 8, kSsm = 1u << 9, kDff16 = 1u << 11;
inline constexpr unsigned kBaudShift = 3;
inline constexpr uint32_t kTxDmaEnable = 1u << 1;                                  // CR2
inline constexpr uint32_t kTxEmpty = 1u << 1, kBusy = 1u << 7, kOverrun = 1u << 6; // SR
} // namespace SpiBits

struct I2c
{
    Word CR1, CR2, OAR1, OAR2, DR, SR1, SR2, CCR, TRISE, FLTR;
};
VELIR_REG_OFFSET(I2c, SR1, 0x14);
VELIR_REG_OFFSET(I2c, TRISE, 0x20);
namespace I2cBits
{
inline constexpr uint32_t kEnable = 1u << 0, kStart = 1u << 8, kStop = 1u << 9, kAck = 1u << 10,
                          kReset = 1u << 15; // CR1
inline constexpr uint32_t kStartSent = 1u << 0, kAddressSent = 1u << 1, kByteDone = 1u << 2,
                          kRxNotEmpty = 1u << 6, kTxEmpty = 1u << 7, kBusError = 1u << 8,
                          kArbitrationLost = 1u << 9, kAckFailure = 1u << 10; // SR1
inline constexpr uint32_t kBusBusy = 1u << 1;                                 // SR2
inline constexpr uint32_t kFastMode = 1u << 15;                               // CCR
} // namespace I2cBits

struct Usart
{
    Word SR, DR, BRR, CR1, CR2, CR3, GTPR;
};
VELIR_REG_OFFSET(Usart, BRR, 0x08);
VELIR_REG_OFFSET(Usart, GTPR, 0x18);
namespace UsartBits
{
inline constexpr uint32_t kTxEmpty = 1u << 7, kTxComplete = 1u << 6;                    // SR
inline constexpr uint32_t kRxEnable = 1u << 2, kTxEnable = 1u << 3, kEnable = 1u << 13; // CR1
} // namespace UsartBits

struct DmaStreamRegs
{
    Word CR, NDTR, PAR, M0AR, M1AR, FCR;
};
struct Dma
{
    Word LISR, HISR, LIFCR, HIFCR;
    DmaStreamRegs S[8];
};
VELIR_REG_OFFSET(Dma, S, 0x10);
static_assert(sizeof(DmaStreamRegs) == 0x18);
namespace DmaBits
{
inline constexpr uint32_t kEnable = 1u << 0, kTransferErrorIe = 1u << 2, kCompleteIe = 1u << 4,
                          kMemToPeriph = 1u << 6, kCircular = 1u << 8, kPeriphInc = 1u << 9,
                          kMemInc = 1u << 10;
inline constexpr unsigned kPsizeShift = 11, kMsizeShift = 13, kPriorityShift = 16, kChannelShift = 25;
// Flags of one stream in its status register, before the stream's shift.
inline constexpr uint32_t kFlagTransferError = 1u << 3, kFlagComplete = 1u << 5, kFlagsAll = 0x3Du;
} // namespace DmaBits

inline Spi& spi1()
{
    return at<Spi>(0x40013000);
}
inline Spi& spi2()
{
    return at<Spi>(0x40003800);
}
inline I2c& i2c1()
{
    return at<I2c>(0x40005400);
}
inline Usart& usart3()
{
    return at<Usart>(0x40004800);
}
inline Dma& dma(unsigned controller) // 1 or 2
{
    return at<Dma>(controller == 1 ? 0x40026000u : 0x40026400u);
}
} // namespace Reg
