// I2C1 master: device probe and register transfers with 8- or 16-bit register addresses. Every
// step of a transaction is bounded by the caller's time-out; a failed step releases the bus.
#include "HalI2c.h"

#include "../Registers/Bus.h"
#include "../Registers/Rcc.h"
#include "../Target.h"

namespace
{
using namespace Reg::I2cBits;

bool valid(const I2C_HandleTypeDef* hi2c)
{
    return hi2c && hi2c->Instance == Peripheral::I2C1;
}

// Waits for an SR1 event; an acknowledge failure or a lost bus ends the wait at once.
HAL_StatusTypeDef waitEvent(uint32_t flag, Target::Deadline& deadline)
{
    Reg::I2c& i2c = Reg::i2c1();
    for (;;)
    {
        const uint32_t sr1 = i2c.SR1;
        if (sr1 & flag)
            return HAL_OK;
        if (sr1 & (kAckFailure | kArbitrationLost | kBusError))
        {
            i2c.SR1 = ~(kAckFailure | kArbitrationLost | kBusError) & 0xFFFFu;
            return HAL_ERROR;
        }
        if (deadline.expired())
            return HAL_TIMEOUT;
    }
}

void stop()
{
    Reg::i2c1().CR1 = Reg::i2c1().CR1 | kStop;
}

HAL_StatusTypeDef fail(HAL_StatusTypeDef status)
{
    stop();
    return status;
}

// START and address byte; HAL_OK once the device acknowledged its address. A read of one byte
// must not acknowledge it, which has to be set before the address phase ends.
HAL_StatusTypeDef start(uint16_t address8, bool read, Target::Deadline& deadline, bool singleByteRead = false)
{
    Reg::I2c& i2c = Reg::i2c1();
    i2c.CR1 = i2c.CR1 | kStart;
    if (const auto s = waitEvent(kStartSent, deadline); s != HAL_OK)
        return s;
    i2c.DR = (address8 & 0xFEu) | (read ? 1u : 0u);
    if (const auto s = waitEvent(kAddressSent, deadline); s != HAL_OK)
        return s;
    if (singleByteRead)
        i2c.CR1 = i2c.CR1 & ~kAck;
    (void)i2c.SR1;
    (void)i2c.SR2; // reading both clears the address flag
    return HAL_OK;
}

HAL_StatusTypeDef sendByte(uint8_t byte, Target::Deadline& deadline)
{
    if (const auto s = waitEvent(kTxEmpty, deadline); s != HAL_OK)
        return s;
    Reg::i2c1().DR = byte;
    return HAL_OK;
}

HAL_StatusTypeDef startWithRegister(uint16_t dev, uint16_t mem, uint16_t memSize, Target::Deadline& deadline)
{
    if (Reg::i2c1().SR2 & kBusBusy)
    {
        // A transaction that was cut short (a reset mid-transfer) can leave the bus busy.
        while (Reg::i2c1().SR2 & kBusBusy)
            if (deadline.expired())
                return HAL_BUSY;
    }
    if (const auto s = start(dev, false, deadline); s != HAL_OK)
        return s;
    if (memSize == I2C_MEMADD_SIZE_16BIT)
        if (const auto s = sendByte(static_cast<uint8_t>(mem >> 8), deadline); s != HAL_OK)
            return s;
    return sendByte(static_cast<uint8_t>(mem), deadline);
}
} // namespace

HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef* hi2c)
{
    if (!valid(hi2c))
        return HAL_ERROR;
    const auto timing = ClockTree::i2cTiming(Target::clocks().pclk1, hi2c->Init.ClockSpeed);
    if (!timing)
        return HAL_ERROR;
    Reg::rcc().APB1ENR = Reg::rcc().APB1ENR | Reg::RccBits::kI2c1;
    (void)Reg::rcc().APB1ENR;
    Target::routePin(BoardMap::I2cBus::kScl, true, true);
    Target::routePin(BoardMap::I2cBus::kSda, true, true);
    Reg::I2c& i2c = Reg::i2c1();
    i2c.CR1 = kReset;
    i2c.CR1 = 0;
    i2c.CR2 = timing->freqMhz;
    i2c.CCR = timing->ccr;
    i2c.TRISE = timing->trise;
    i2c.CR1 = kEnable;
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint32_t trials,
                                        uint32_t timeoutMs)
{
    if (!valid(hi2c))
        return HAL_ERROR;
    for (uint32_t t = 0; t < trials; ++t)
    {
        Target::Deadline deadline(timeoutMs);
        const HAL_StatusTypeDef s = start(devAddress, false, deadline);
        stop();
        if (s == HAL_OK)
            return HAL_OK;
        if (s == HAL_TIMEOUT)
            return HAL_TIMEOUT;
    }
    return HAL_ERROR;
}

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint16_t memAddress,
                                    uint16_t memAddSize, const uint8_t* data, uint16_t size,
                                    uint32_t timeoutMs)
{
    if (!valid(hi2c) || (!data && size))
        return HAL_ERROR;
    Target::Deadline deadline(timeoutMs);
    if (const auto s = startWithRegister(devAddress, memAddress, memAddSize, deadline); s != HAL_OK)
        return fail(s);
    for (uint16_t i = 0; i < size; ++i)
        if (const auto s = sendByte(data[i], deadline); s != HAL_OK)
            return fail(s);
    if (const auto s = waitEvent(kByteDone, deadline); s != HAL_OK)
        return fail(s);
    stop();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef* hi2c, uint16_t devAddress, uint16_t memAddress,
                                   uint16_t memAddSize, uint8_t* data, uint16_t size, uint32_t timeoutMs)
{
    if (!valid(hi2c) || (!data && size) || size == 0)
        return HAL_ERROR;
    Target::Deadline deadline(timeoutMs);
    if (const auto s = startWithRegister(devAddress, memAddress, memAddSize, deadline); s != HAL_OK)
        return fail(s);
    if (const auto s = waitEvent(kByteDone, deadline); s != HAL_OK)
        return fail(s);
    Reg::I2c& i2c = Reg::i2c1();
    i2c.CR1 = i2c.CR1 | kAck;
    // Repeated start in read direction; the last byte is not acknowledged and followed by STOP.
    if (const auto s = start(devAddress, true, deadline, size == 1); s != HAL_OK)
        return fail(s);
    for (uint16_t i = 0; i < size; ++i)
    {
        if (i + 1 == size)
        {
            i2c.CR1 = i2c.CR1 & ~kAck;
            stop();
        }
        if (const auto s = waitEvent(kRxNotEmpty, deadline); s != HAL_OK)
            return fail(s);
        data[i] = static_cast<uint8_t>(i2c.DR);
    }
    return HAL_OK;
}
