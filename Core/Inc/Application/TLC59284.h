// One daisy chain of TLC59284 constant-current sink drivers on SPI: words are shifted in with
// blocking transfers, taken over by the latch line, and drive the outputs while blank is low.
#pragma once

#include "HalGpio.h"
#include "HalSpi.h"

#include <cstdint>

class TLC59284
{
public:
    TLC59284(const SPI_HandleTypeDef& spi, GpioPort blankPort, uint16_t blankPin, GpioPort latchPort,
             uint16_t latchPin);

    // One 16-bit frame; the first word sent ends up in the last driver of the chain.
    void transmitpattern(uint16_t word);
    // Latch high for 10 ms, then low.
    void latchData();
    // The blank line stays low so the outputs follow the latched data.
    void pulseBlank();

private:
    SPI_HandleTypeDef m_spi;
    GpioPort m_blankPort;
    uint16_t m_blankPin;
    GpioPort m_latchPort;
    uint16_t m_latchPin;
};
