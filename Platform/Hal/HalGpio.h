// General-purpose I/O and its external interrupt lines.
#pragma once

#include "HalDef.h"

enum class GpioPort : uint8_t
{
    A,
    B,
    C,
    D,
    E,
    H,
};
inline constexpr GpioPort GPIOA = GpioPort::A;
inline constexpr GpioPort GPIOB = GpioPort::B;
inline constexpr GpioPort GPIOC = GpioPort::C;
inline constexpr GpioPort GPIOD = GpioPort::D;
inline constexpr GpioPort GPIOE = GpioPort::E;
inline constexpr GpioPort GPIOH = GpioPort::H;

inline constexpr uint16_t gpioPin(unsigned n)
{
    return static_cast<uint16_t>(1u << n);
}
inline constexpr uint16_t GPIO_PIN_0 = gpioPin(0), GPIO_PIN_1 = gpioPin(1), GPIO_PIN_2 = gpioPin(2),
                          GPIO_PIN_3 = gpioPin(3), GPIO_PIN_4 = gpioPin(4), GPIO_PIN_5 = gpioPin(5),
                          GPIO_PIN_6 = gpioPin(6), GPIO_PIN_7 = gpioPin(7), GPIO_PIN_8 = gpioPin(8),
                          GPIO_PIN_9 = gpioPin(9), GPIO_PIN_10 = gpioPin(10), GPIO_PIN_11 = gpioPin(11),
                          GPIO_PIN_12 = gpioPin(12), GPIO_PIN_13 = gpioPin(13), GPIO_PIN_14 = gpioPin(14),
                          GPIO_PIN_15 = gpioPin(15);

enum GPIO_PinState : uint8_t
{
    GPIO_PIN_RESET = 0,
    GPIO_PIN_SET = 1,
};

enum class GpioMode : uint8_t
{
    Input,
    OutputPushPull,
    OutputOpenDrain,
    Alternate,
    Analog,
    InterruptRising,
    InterruptFalling,
    InterruptRisingFalling,
};

enum class GpioPull : uint8_t
{
    None,
    Up,
    Down,
};

struct GPIO_InitTypeDef
{
    uint16_t Pin = 0;
    GpioMode Mode = GpioMode::Input;
    GpioPull Pull = GpioPull::None;
    uint32_t Speed = 0;
    uint32_t Alternate = 0;
};

void HAL_GPIO_Init(GpioPort port, const GPIO_InitTypeDef* init);
void HAL_GPIO_WritePin(GpioPort port, uint16_t pins, GPIO_PinState state);
GPIO_PinState HAL_GPIO_ReadPin(GpioPort port, uint16_t pin);
// Called by the interrupt vector of an external line; calls HAL_GPIO_EXTI_Callback for each
// pending pin of the mask.
void HAL_GPIO_EXTI_IRQHandler(uint16_t pins);

// Provided by the firmware.
void HAL_GPIO_EXTI_Callback(uint16_t pin);
