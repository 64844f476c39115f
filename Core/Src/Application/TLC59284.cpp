#include "Application/TLC59284.h"

#include "HalTick.h"

namespace
{
constexpr uint32_t kTransmitTimeoutMs = 255;
constexpr uint32_t kLatchMs = 10;

void configureOutputLow(GpioPort port, uint16_t pin)
{
    HAL_GPIO_WritePin(port, pin, GPIO_PIN_RESET);
    GPIO_InitTypeDef init;
    init.Pin = pin;
    init.Mode = GpioMode::OutputPushPull;
    HAL_GPIO_Init(port, &init);
    HAL_GPIO_WritePin(port, pin, GPIO_PIN_RESET);
}
} // namespace

TLC59284::TLC59284(const SPI_HandleTypeDef& spi, GpioPort blankPort, uint16_t blankPin, GpioPort latchPort,
                   uint16_t latchPin)
    : m_spi(spi), m_blankPort(blankPort), m_blankPin(blankPin), m_latchPort(latchPort), m_latchPin(latchPin)
{
    configureOutputLow(m_latchPort, m_latchPin);
    configureOutputLow(m_blankPort, m_blankPin);
}

void TLC59284::transmitpattern(uint16_t word)
{
    // Transmit errors are ignored: the next switching drives the relays again.
    (void)HAL_SPI_Transmit(&m_spi, reinterpret_cast<const uint8_t*>(&word), 1, kTransmitTimeoutMs);
}

void TLC59284::latchData()
{
    HAL_GPIO_WritePin(m_latchPort, m_latchPin, GPIO_PIN_SET);
    HAL_Delay(kLatchMs);
    HAL_GPIO_WritePin(m_latchPort, m_latchPin, GPIO_PIN_RESET);
}

void TLC59284::pulseBlank() {}
