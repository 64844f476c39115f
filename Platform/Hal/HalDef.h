// Common definitions of the platform seam: status codes and the peripheral instances the
// firmware names in its handles. Only the fields and values the firmware uses are declared.
#pragma once

#include <cstdint>

enum HAL_StatusTypeDef : uint8_t
{
    HAL_OK = 0,
    HAL_ERROR = 1,
    HAL_BUSY = 2,
    HAL_TIMEOUT = 3,
};

inline constexpr uint32_t HAL_MAX_DELAY = 0xFFFFFFFFu;

// The peripheral instances of the board. A handle's Instance names one of them.
enum class Peripheral : uint8_t
{
    None,
    USART3,
    RTC,
    IWDG,
    TIM3,
    TIM5,
    TIM6,
    TIM13,
    SPI1,
    SPI2,
    I2C1,
    ADC1,
    DMA2_Stream0,
    DMA1_Stream4,
    USB_OTG_FS,
};
